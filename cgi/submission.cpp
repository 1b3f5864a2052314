#include "cgi/submission.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/instance_creation.h"
#include "provisioning/creation_checks.h"
#include "provisioning/instance_spec.h"
#include "support/catalog_scope.h"
#include "support/message_catalog.h"
#include "support/unicode_text.h"
#include "webadmin/du_rarar40.h"
#include "webadmin/html_text.h"
#include "webadmin/response_headers.h"

namespace carvel::newinst {
namespace {

constexpr const char* kCreditsName = "Stgetrc Fji Xztdue Zgrt";
constexpr const char* kControlCharacter =
    " cannot contain a control character, such as a line break or a tab.";

bool is_blank_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (std::strchr(" \t\n\v\f\r", *p) == nullptr) {
            return false;
        }
    }
    return true;
}

bool has_control_character(const char* text) {
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x20 || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

// A mistake in a typed field: status 400 under the form's title of the field.
[[noreturn]] void refuse_field(const char* title, const std::string& sentence) {
    report_error(3, title, sentence.c_str());
}

// The field's words in the installation's language: the creation's messages
// speak it too. The catalogue stays open until the request ends here.
[[noreturn]] void refuse_field_by_key(const char* server_root, const char* title, const char* key) {
    CatalogScope catalog(provisioning_catalog, server_root, "httpconf");
    ErrorMessage text = provisioning_error(key, {title});
    refuse_field(title, std::string(text.text()));
}

// A typed field goes into file names, a service name and line-based files:
// neither a control character nor bytes that are no UTF-8 text belong there.
void refuse_bad_text(const char* server_root, const char* title, const char* value) {
    if (has_control_character(value)) {
        refuse_field(title, std::string(title) + kControlCharacter);
    }
    if (value != nullptr && !is_utf8(value)) {
        refuse_field_by_key(server_root, title, "ERR_NOT_UTF8");
    }
}

[[noreturn]] void redirect_to_credits() {
    const char* server_url = std::getenv("SERVER_URL");  // checked at the start
    std::string target =
        std::string(server_url ? server_url : "") + "/https-admserv/bin/index?wisp";
    std::printf("Status: 302 Found\nLocation: %s\n%s\n<a href=\"%s\">%s</a>\n", target.c_str(),
                webadmin::kHtmlResponseHeaders, webadmin::url_escape(target).c_str(),
                webadmin::html_escape(target).c_str());
    std::fflush(stdout);
    std::exit(0);
}

// The identifier names a directory under the server root and a service.
// Its shape is tested before anything is looked up under its name, so that
// no name can reach a path outside the server root.
void check_identifier_shape(const char* server_root, const char* id) {
    constexpr const char* kTitle = "Server Identifier";
    refuse_bad_text(server_root, kTitle, id);
    if (char bad = forbidden_server_id_character(id)) {
        refuse_field(kTitle, std::string("Server Identifier cannot contain \"") + bad +
                                 "\": it names a directory and a service, where slashes, blanks, "
                                 "quotes and shell special characters do not belong.");
    }
    if (is_reserved_server_id(id)) {
        refuse_field(kTitle,
                     "Server Identifier cannot be \".\" or \"..\": it needs a directory "
                     "of its own.");
    }
    if (id[std::strlen(id) - 1] == '.') {
        refuse_field(kTitle,
                     "Server Identifier cannot end in a dot, which Windows drops from "
                     "directory names.");
    }
    if (is_windows_device_name(id)) {
        refuse_field(kTitle,
                     "Server Identifier cannot be a name Windows keeps for a device (CON, "
                     "PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with an extension).");
    }
    if (std::strlen(id) > kMaxServerIdLength) {
        refuse_field(kTitle, "Server Identifier can be at most " +
                                 std::to_string(kMaxServerIdLength) + " characters long.");
    }
}

// Only a path from the file system's root names the same directory for every
// program; anything else would be taken from the web server's working
// directory. On Windows that root is a drive letter's or a network share's:
// "/docs" alone lies on whatever drive the web server runs from.
bool is_absolute_path(const std::string& path) {
#if defined(_WIN32)
    const bool drive = path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) &&
                       path[1] == ':' && path[2] == '/';
    const bool share = path.size() > 2 && path[0] == '/' && path[1] == '/' && path[2] != '/';
    return drive || share;
#else
    return !path.empty() && path[0] == '/';
#endif
}

#if defined(_WIN32)
constexpr const char* kAbsoluteDocRootText =
    "The document root must be an absolute path, starting with a drive letter (for example "
    "C:\\Korrin Docs).";
#else
constexpr const char* kAbsoluteDocRootText =
    "The document root must be an absolute path, starting with \"/\" (for example "
    "/var/www/docs).";
#endif

}  // namespace

void run_submission(const char* server_root, char** config) {
    InstanceSpec spec;
    const char* server_name = get_cgi_var("servname", nullptr, nullptr);
    if (server_name == nullptr) {
        refuse_field("Server Name", "Please give a hostname for your server.");
    }
    if (std::strcmp(server_name, kCreditsName) == 0) {
        redirect_to_credits();
    }
    refuse_bad_text(server_root, "Server Name", server_name);
    apply_instance_defaults(server_root, server_name, spec);

    spec.port = get_cgi_var("servport", nullptr, nullptr);
    if (spec.port == nullptr) {
        refuse_field("Server Port", "Please give a port number to run on.");
    }
    ValidatePort(spec.port);

    spec.server_id = get_cgi_var("servid", nullptr, nullptr);
    // A form always posts the field; left empty it is as good as missing, and
    // an empty identifier would name the domain root itself.
    if (spec.server_id == nullptr || *spec.server_id == '\0') {
        refuse_field("Server Identifier", "Please give your server a short identifier.");
    }
    if (std::isdigit(static_cast<unsigned char>(spec.server_id[0]))) {
        refuse_field("Server Identifier", "Server Identifier cannot start with a digit.");
    }
    check_identifier_shape(server_root, spec.server_id);
    // Tested here for the order of the messages, and again under the lock
    // right before the creation.
    if (instance_exists(spec)) {
        report_error(8, "Server Identifier", kIdentifierInUse);
    }

    spec.mail_host = get_cgi_var("mtahost", nullptr, nullptr);
    if (spec.mail_host == nullptr || is_blank_text(spec.mail_host)) {
        spec.mail_host = nullptr;
    }
    refuse_bad_text(server_root, "Mail Server", spec.mail_host);
    spec.dns_mode = get_cgi_var("dns", nullptr, nullptr);
    if (spec.dns_mode == nullptr) {
        refuse_field("DNS level",
                     "Please choose how often you want hostname resolutions to take place.");
    }
    // The value goes into init.conf as it is: only the form's three choices.
    if (std::strcmp(spec.dns_mode, "on") != 0 && std::strcmp(spec.dns_mode, "nolog") != 0 &&
        std::strcmp(spec.dns_mode, "off") != 0) {
        refuse_field("DNS level",
                     "Please choose one of the three settings of hostname "
                     "resolution: on, on but not for the access log, or off.");
    }
    const char* posted_doc_root = get_cgi_var("docroot", nullptr, nullptr);
    if (posted_doc_root == nullptr) {
        refuse_field("Document Root", "Please specify a directory to contain your documents.");
    }
    refuse_bad_text(server_root, "Document Root", posted_doc_root);
    std::string doc_root = posted_doc_root;
    for (char& c : doc_root) {
        if (c == '\\') {
            c = '/';
        }
    }
    if (!is_absolute_path(doc_root)) {
        refuse_field("Document Root", kAbsoluteDocRootText);
    }
    spec.doc_root = doc_root.c_str();
    spec.create_server_flag = 1;
    create_and_show_result(spec, config);
}

}  // namespace carvel::newinst
