// The command-line parser's errors in the user's language: its English texts
// of the common mistakes in German when the locale is German.
#pragma once

#include <string>

namespace carvel::cli {

// `english` as the parser words it; German when the locale is German and the
// form is known, else unchanged.
std::string parse_error_text(const std::string& english);

}  // namespace carvel::cli
