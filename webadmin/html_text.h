// HTML escaping of text that comes from a request, a message or the machine,
// so that it always shows as text.
#pragma once

#include <string>
#include <string_view>

namespace carvel::webadmin {

// &, <, >, " and ' replaced by their character references.
std::string html_escape(std::string_view text);

// A URL for an attribute or a script string: every byte outside letters,
// digits and - . _ ~ : / @ % + , ; = ? # becomes %XX, so no quote, blank or
// markup character is left.
std::string url_escape(std::string_view url);

}  // namespace carvel::webadmin
