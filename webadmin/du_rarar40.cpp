// The C interface of du-rarar40 over the library's parts. The process serves
// one request, so the posted form and the configuration are process-wide.
#include "webadmin/du_rarar40.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/host_name.h"
#include "webadmin/cgi_response.h"
#include "webadmin/form_data.h"
#include "webadmin/html_template.h"
#include "webadmin/html_text.h"
#include "webadmin/port_number.h"
#include "webadmin/request_origin.h"
#include "webadmin/response_headers.h"

using namespace carvel::webadmin;

// Created by open_html_file and deleted by next_html_line once the template runs out. A caller
// that stops reading earlier never frees it.
struct du_html_file {
    explicit du_html_file(std::FILE* file) : html(file) {}
    HtmlTemplate html;
};

namespace {

// This must be a writable array because the interface hands out char**. Its first character, "1",
// makes parse_line keep the full documentation.
char documentation_mode[] = "1";
// The list ends with nullptr, and get_mult_adm_config returns it for every argument.
char* admin_config[] = {documentation_mode, nullptr};

std::string posted_body;  // the decoded form; posted_fields point into it
std::vector<FormField> posted_fields;
// Holds the text that get_mag_var returns. That pointer stays valid until the next call.
std::string server_name;

[[noreturn]] void bad_request(const std::string& message) {
    respond_error(400, "Bad Request", message);
}

// A post is taken only from this server's own pages: another site's page
// could otherwise make a visitor's browser submit the form. Only the
// administration's own URL names those pages: the request's Host header is
// whatever name the browser used, which a rebound DNS name makes the
// attacker's own.
void refuse_other_origins() {
    // A missing SERVER_URL gives a 403 and an unparsable one gives a 500. Each respond_error
    // exits, so no case below falls through into the next.
    const char* server_url = std::getenv("SERVER_URL");
    if (server_url == nullptr || *server_url == '\0') {
        respond_error(403, "Forbidden", kServerUrlMissing);
    }
    std::optional<Origin> served = origin_of_url(server_url);
    if (!served) {
        respond_error(500, "Configuration error", kBadServerUrl);
    }
    switch (post_source(*served, std::getenv("HTTP_ORIGIN"), std::getenv("HTTP_REFERER"))) {
        case PostSource::same_origin:
            return;
        case PostSource::unnamed:
            respond_error(403, "Forbidden",
                          "The form was posted without an Origin or Referer header, so it cannot "
                          "be told from a post by another site. Submit it from its page at " +
                              origin_text(*served) + ". Nothing was created.");
        case PostSource::other_origin:
            respond_error(403, "Forbidden",
                          "The form was posted from a page that is not one of this server's (" +
                              origin_text(*served) + "). Nothing was created.");
    }
}

}  // namespace

char** get_mult_adm_config(int) {
    return admin_config;
}

// WENDREL_ROOT must be set, and a null name reads as empty. Every failure ends the process with a
// 500 page.
du_html_file* open_html_file(const char* name) {
    const char* root = std::getenv("WENDREL_ROOT");
    if (root == nullptr || *root == '\0') {
        respond_error(500, "Configuration error",
                      "The web server does not set WENDREL_ROOT, the server root of the "
                      "product, so the page template cannot be found.");
    }
    std::string path = std::string(root) + "/" + kHtmlTemplateDir + "/" + (name ? name : "");
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        respond_error(500, "Missing page template",
                      "The page template " + path + " cannot be opened: " + std::strerror(errno));
    }
    auto* handle = new du_html_file(file);
    // Every page opens the response, whether or not its template says so.
    std::fputs(kHtmlResponseHeaders, stdout);
    if (handle->html.next_line() && !is_directive(handle->html.line(), kResponseHeaderDirective)) {
        handle->html.push_back();
    }
    return handle;
}

// Returns 1 with line pointing into the template's buffer, which is valid until the next call. At
// the end it deletes the handle and returns 0, after which the handle must not be used. A null
// handle returns 0.
int next_html_line(du_html_file* file, char** line) {
    if (file == nullptr) {
        return 0;
    }
    if (!file->html.next_line()) {
        delete file;
        return 0;
    }
    *line = file->html.line().data();
    return 1;
}

int parse_line(char* line, char** config) {
    if (line == nullptr) {
        return 0;
    }
    // A null config, an empty config, or a first entry not starting with '0' all select the full
    // documentation.
    bool full_docs = config == nullptr || config[0] == nullptr || config[0][0] != '0';
    std::string text(line);
    // Returns 0 when keep_line drops the line. Otherwise the line is rewritten in place.
    if (!keep_line(text, full_docs)) {
        return 0;
    }
    // The mark only ever shortens the line, so it fits where it was.
    std::memcpy(line, text.c_str(), text.size() + 1);
    return 1;
}

int directive_is(const char* line, const char* name) {
    return line != nullptr && name != nullptr && is_directive(line, name) ? 1 : 0;
}

// Type, name and value are escaped, and a null one reads as empty. extra is written unescaped,
// after a single space.
void output_input(const char* type, const char* name, const char* value, const char* extra) {
    std::string element = "<input type=\"" + html_escape(type ? type : "") + "\" name=\"" +
                          html_escape(name ? name : "") + "\" value=\"" +
                          html_escape(value ? value : "") + "\"";
    if (extra != nullptr && *extra != '\0') {
        element += ' ';
        element += extra;
    }
    element += ">\n";
    std::fputs(element.c_str(), stdout);
}

// Only "ServerName" is answered; any other name gives nullptr. SERVER_NAME is preferred, then the
// host name, then "localhost".
const char* get_mag_var(const char* name) {
    if (name == nullptr || std::strcmp(name, "ServerName") != 0) {
        return nullptr;
    }
    const char* requested = std::getenv("SERVER_NAME");
    if (requested != nullptr && *requested != '\0') {
        server_name = requested;
    } else {
        server_name = carvel::host_name();
        if (server_name.empty()) {
            server_name = "localhost";
        }
    }
    return server_name.c_str();
}

// The steps run in order: origin, content type, length, body, then parsing. Each failure ends the
// process with an error page, so a return means posted_fields holds the form.
void post_begin(FILE* in) {
    refuse_other_origins();
    if (!is_urlencoded_type(std::getenv("CONTENT_TYPE"))) {
        respond_error(415, "Unsupported Media Type",
                      "The form must be posted as application/x-www-form-urlencoded.");
    }
    const char* declared = std::getenv("CONTENT_LENGTH");
    std::optional<size_t> length;
    if (declared != nullptr && *declared != '\0') {
        size_t value = 0;
        if (!parse_content_length(declared, value)) {
            bad_request("The request's CONTENT_LENGTH is not a byte count.");
        }
        length = value;
    }
    switch (read_body(in, length, kMaxFormBodySize, posted_body)) {
        case BodyRead::too_large:
            // The limit is shown in KiB, rounded down.
            respond_error(413, "Content Too Large",
                          "The posted form is larger than " +
                              std::to_string(kMaxFormBodySize / 1024) +
                              " KiB, far more than this form ever sends. Nothing was created.");
        case BodyRead::ended_early:
            bad_request("The request body ended after " + std::to_string(posted_body.size()) +
                        " of the " + std::to_string(*length) + " bytes its length announced.");
        case BodyRead::complete:
            break;
    }
    std::string error;
    if (!parse_form(posted_body, posted_fields, error)) {
        bad_request(error);
    }
}

// The lookup is exact and case-sensitive, and with duplicate names the first field wins. The two
// trailing arguments are ignored. A name not posted gives nullptr.
const char* get_cgi_var(const char* name, const char*, const char*) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const FormField& field : posted_fields) {
        if (field.name == name) {
            return field.value.data();  // followed by a NUL in the body
        }
    }
    return nullptr;
}

// An invalid port ends the process with a 400, so 1 is the only value ever returned.
int ValidatePort(const char* port) {
    if (!is_valid_port(port)) {
        respond_error(400, "Server Port",
                      "The port must be a decimal number from 1 to 65535, without leading zeros.");
    }
    return 1;
}

// The code is turned into a status by status_of_code. A null title reads "Error" and a null
// message reads as empty.
void report_error(int code, const char* title, const char* message) {
    respond_error(status_of_code(code), title ? title : "Error", message ? message : "");
}

// The copy comes from malloc, so the caller releases it with free. A null input or a failed
// allocation gives nullptr.
char* INTsystem_strdup(const char* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy != nullptr) {
        std::memcpy(copy, text, size);
    }
    return copy;
}
