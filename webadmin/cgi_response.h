// Complete CGI responses of the library: one header block (Status, a UTF-8
// Content-type and the framing and sniffing guards) and the page.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "webadmin/response_headers.h"

namespace carvel::webadmin {

// "400 Bad Request" and the like; an unknown status reads "<n> Error".
std::string status_text(int status);

// The HTTP status of a report_error code: 3 → 400, 8 → 409, otherwise 500.
int status_of_code(int code);

// The whole error response: headers, blank line, the page with the escaped
// title and message.
std::string error_response(int status, std::string_view title, std::string_view message);

// Writes the error response to stdout and ends the program with status 0
// (the web server has its answer).
[[noreturn]] void respond_error(int status, std::string_view title, std::string_view message);

}  // namespace carvel::webadmin
