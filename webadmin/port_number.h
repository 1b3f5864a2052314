// The port test of the administration forms.
#pragma once

namespace carvel::webadmin {

// A decimal number from 1 to 65535 written without sign, blanks or leading
// zeros (a leading zero reads as octal elsewhere).
bool is_valid_port(const char* text);

}  // namespace carvel::webadmin
