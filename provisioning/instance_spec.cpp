#include "provisioning/instance_spec.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "support/message_catalog.h"

namespace carvel {

namespace {

constexpr std::string_view kForbiddenServerIdChars = "/ &;`'\"|*!?~<>^()[]{}$\\";

bool is_absolute_doc_root(const char* doc_root) {
    if (doc_root == nullptr) {
        return false;
    }
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    if (is_separator(doc_root[0])) {
        return true;
    }
    return std::strlen(doc_root) >= 3 && is_separator(doc_root[2]);
}

// A control character in any of these would break the line-based files they
// land in (a line feed in the host name would add a directive to init.conf).
// The two passwords are hashed or encoded before they are written.
const char* field_with_control_character(const InstanceSpec& spec) {
    const std::pair<const char*, const char*> fields[] = {
        {"icu_lib", spec.icu_lib},
        {"default_locale", spec.default_locale},
        {"webservices_lib", spec.webservices_lib},
        {"perl_home", spec.perl_home},
        {"server_root", spec.server_root},
        {"domain_root", spec.domain_root},
        {"server_name", spec.server_name},
        {"domain_name", spec.domain_name},
        {"server_id", spec.server_id},
        {"port", spec.port},
        {"admin_user", spec.admin_user},
        {"java_home", spec.java_home},
        {"install_config_root", spec.install_config_root},
        {"dns_mode", spec.dns_mode},
        {"mail_host", spec.mail_host},
        {"security", spec.security},
        {"doc_root", spec.doc_root},
        {"directory_base_dn", spec.directory_base_dn},
        {"directory_url", spec.directory_url},
        {"directory_bind_dn", spec.directory_bind_dn},
        {"jms_port", spec.jms_port},
        {"jms_user", spec.jms_user},
        {"jms_password", spec.jms_password},
        {"brk_bin", spec.brk_bin},
        {"brk_lib", spec.brk_lib},
        {"orb_port", spec.orb_port},
    };
    for (const auto& [name, value] : fields) {
        for (const unsigned char* c = reinterpret_cast<const unsigned char*>(value);
             c != nullptr && *c != '\0'; ++c) {
            if (*c < 0x20 || *c == 0x7f) {
                return name;
            }
        }
    }
    return nullptr;
}

}  // namespace

bool is_reserved_server_id(const char* id) {
    return id == nullptr || *id == '\0' || std::strcmp(id, ".") == 0 || std::strcmp(id, "..") == 0;
}

char forbidden_server_id_character(const char* id) {
    for (const char* c = id; c != nullptr && *c != '\0'; ++c) {
        if (kForbiddenServerIdChars.find(*c) != std::string_view::npos) {
            return *c;
        }
    }
    return '\0';
}

ErrorMessage validate_instance(const InstanceSpec& spec) {
    if (char bad = forbidden_server_id_character(spec.server_id)) {
        const char offending[2] = {bad, '\0'};
        return provisioning_error("ERR_ILLEGAL_SERVER_ID", {offending});
    }
    // An empty identifier, "." or ".." would put the instance's files into the
    // domain root itself or above it.
    if (is_reserved_server_id(spec.server_id)) {
        return provisioning_error("ERR_RESERVED_SERVER_ID", {spec.server_id ? spec.server_id : ""});
    }
    if (!is_absolute_doc_root(spec.doc_root)) {
        return provisioning_error("ERR_DOC_ROOT");
    }
    if (const char* field = field_with_control_character(spec)) {
        return provisioning_error("ERR_CONTROL_CHARACTER", {field});
    }
    return ErrorMessage();
}

}  // namespace carvel
