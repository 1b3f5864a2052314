#include "cgi/submission.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cgi/instance_creation.h"
#include "provisioning/instance_spec.h"
#include "webadmin/du_rarar40.h"

namespace carvel::newinst {
namespace {

constexpr const char* kCreditsName = "Stgetrc Fji Xztdue Zgrt";

bool is_blank_text(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (std::strchr(" \t\n\v\f\r", *p) == nullptr) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void redirect_to_credits() {
    const char* server_url = std::getenv("SERVER_URL");
    std::printf("Location: %s/https-admserv/bin/index?wisp\n\n", server_url ? server_url : "");
    std::fflush(stdout);
    std::exit(0);
}

}  // namespace

void run_submission(const char* server_root, char** config) {
    post_begin(stdin);
    InstanceSpec spec;
    const char* server_name = get_cgi_var("servname", nullptr, nullptr);
    if (server_name == nullptr) {
        report_error(3, "Server Name", "Please give a hostname for your server.");
    }
    if (std::strcmp(server_name, kCreditsName) == 0) {
        redirect_to_credits();
    }
    apply_instance_defaults(server_root, server_name, spec);

    spec.port = get_cgi_var("servport", nullptr, nullptr);
    if (spec.port == nullptr) {
        report_error(3, "Server Port", "Please give a port number to run on.");
    }
    ValidatePort(spec.port);

    spec.server_id = get_cgi_var("servid", nullptr, nullptr);
    // A form always posts the field; left empty it is as good as missing, and
    // an empty identifier would name the domain root itself.
    if (spec.server_id == nullptr || *spec.server_id == '\0') {
        report_error(3, "Server Identifier", "Please give your server a short identifier.");
    }
    if (std::isdigit(static_cast<unsigned char>(spec.server_id[0]))) {
        report_error(3, "Server Identifier", "Server Identifier cannot start with a digit.");
    }
    // Tested here for the order of the messages, and again under the lock
    // right before the creation.
    if (instance_exists(spec)) {
        report_error(8, "Server Identifier", kIdentifierInUse);
    }

    spec.mail_host = get_cgi_var("mtahost", nullptr, nullptr);
    if (spec.mail_host == nullptr || is_blank_text(spec.mail_host)) {
        spec.mail_host = nullptr;
    }
    spec.dns_mode = get_cgi_var("dns", nullptr, nullptr);
    if (spec.dns_mode == nullptr) {
        report_error(3, "DNS level",
                     "Please choose how often you want hostname resolutions to take place.");
    }
    const char* posted_doc_root = get_cgi_var("docroot", nullptr, nullptr);
    if (posted_doc_root == nullptr) {
        report_error(3, "Document Root", "Please specify a directory to contain your documents.");
    }
    std::string doc_root = posted_doc_root;
    for (char& c : doc_root) {
        if (c == '\\') {
            c = '/';
        }
    }
    spec.doc_root = doc_root.c_str();
    spec.create_server_flag = 1;
    create_and_show_result(spec, config);
}

}  // namespace carvel::newinst
