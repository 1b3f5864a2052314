/*
 * Builds CGI error responses. It turns statuses into status lines and report_error codes into
 * statuses, then puts a shared header block before a minimal HTML page with the title and message
 * escaped. respond_error writes the response and ends the process.
 */
#include "webadmin/cgi_response.h"

#include <cstdlib>

#include "webadmin/html_text.h"

namespace carvel::webadmin {

// A status not listed gives, for example, "404 Error".
std::string status_text(int status) {
    switch (status) {
        case 400:
            return "400 Bad Request";
        case 403:
            return "403 Forbidden";
        case 409:
            return "409 Conflict";
        case 413:
            return "413 Content Too Large";
        case 415:
            return "415 Unsupported Media Type";
        case 500:
            return "500 Internal Server Error";
        default:
            return std::to_string(status) + " Error";
    }
}

// Every other code, including 0 and negative codes, becomes 500.
int status_of_code(int code) {
    switch (code) {
        case 3:
            return 400;
        case 8:
            return 409;
        default:
            return 500;
    }
}

std::string error_response(int status, std::string_view title, std::string_view message) {
    // The title is escaped once and used both in <title> and in <h1>. The lone newline after the
    // shared headers ends the header block.
    std::string shown_title = html_escape(title);
    return "Status: " + status_text(status) + "\n" + kHtmlResponseHeaders +
           "\n"
           "<!DOCTYPE html>\n"
           "<html><head><meta charset=\"utf-8\"><title>" +
           shown_title +
           "</title></head>\n"
           "<body>\n"
           "<h1>" +
           shown_title +
           "</h1>\n"
           "<p class=\"error-message\">" +
           html_escape(message) +
           "</p>\n"
           "<p>Go back and correct the form, or ask the administrator of this server.</p>\n"
           "</body></html>\n";
}

// Never returns: the response is written and flushed, then the process exits through std::exit.
void respond_error(int status, std::string_view title, std::string_view message) {
    std::string response = error_response(status, title, message);
    std::fwrite(response.data(), 1, response.size(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace carvel::webadmin
