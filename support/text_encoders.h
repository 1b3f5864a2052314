// The two encodings of the directory-switch file: URL escaping of the base DN
// and base64 of the bind password.
#pragma once

#include <string>
#include <string_view>

namespace carvel {

// Appends text to destination, every byte outside the safe set ('-' to '9',
// '@' to 'Z', '_', 'a' to 'z') written as '%' and two capital hex digits.
// A null text appends nothing.
void url_escape_append(std::string& destination, const char* text);

// Standard base64 (A-Z a-z 0-9 + /) with '=' padding and no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace carvel
