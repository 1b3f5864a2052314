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

std::string read_small_text_file(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    std::fclose(file);
    return text;
}

// Reads one decimal integer as "%d" does: leading white space, an optional
// sign, digits. Fails on no digits and on values outside int.
bool parse_int(std::string_view text, size_t& pos, int& value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    size_t digits_start = pos;
    long long magnitude = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
        ++pos;
    }
    if (pos == digits_start) {
        return false;
    }
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT_MAX) {
        return false;
    }
    value = static_cast<int>(signed_value);
    return true;
}

bool is_reserved_server_id(const char* id) {
    return id == nullptr || *id == '\0' || std::strcmp(id, ".") == 0 || std::strcmp(id, "..") == 0;
}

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

std::array<int, kPackageFlagCount> read_package_flags(const char* server_root) {
    std::array<int, kPackageFlagCount> flags{};
    if (server_root == nullptr) {
        return flags;
    }
    return parse_package_flags(
        read_small_text_file(std::string(server_root) + "/setup/installed.pkg"));
}

std::array<int, kPackageFlagCount> parse_package_flags(std::string_view text) {
    std::array<int, kPackageFlagCount> flags{};
    size_t pos = 0;
    for (int& flag : flags) {
        if (!parse_int(text, pos, flag)) {
            break;
        }
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
        }
    }
    return flags;
}

void apply_instance_defaults(const char* server_root, const char* host_name, InstanceSpec& spec) {
    spec.product_type = "https";
    spec.product_name = "Orbital, Standard Edition";
    spec.server_root = server_root;
    if (spec.domain_root == nullptr) {
        spec.domain_root = server_root;
    }
    while (spec.server_root != nullptr && *spec.server_root == ' ') {
        ++spec.server_root;
    }
    spec.server_name = host_name;
    spec.server_id = nullptr;
    spec.service_name.clear();
    spec.port = "80";
    spec.port_number = 80;
    spec.admin_port_number = 8888;
    spec.admin_user = nullptr;
    spec.admin_password = nullptr;
    spec.installed_packages = read_package_flags(spec.server_root);
    spec.selected_packages.fill(0);
    spec.create_server_flag = 0;
    spec.java_home = nullptr;
    spec.language = nullptr;
    spec.dns_mode = "off";
    spec.mail_host = "name-of-mail-server";
    spec.security = "off";
    spec.doc_root = nullptr;
    spec.directory_base_dn = nullptr;
    spec.directory_url = nullptr;
    spec.directory_bind_dn = nullptr;
    spec.directory_bind_password = nullptr;
    spec.jms_port = nullptr;
    spec.jms_user = nullptr;
    spec.jms_password = nullptr;
}

ErrorMessage validate_instance(const InstanceSpec& spec) {
    if (spec.server_id != nullptr) {
        for (const char* c = spec.server_id; *c != '\0'; ++c) {
            if (kForbiddenServerIdChars.find(*c) != std::string_view::npos) {
                const char offending[2] = {*c, '\0'};
                return provisioning_error("ERR_ILLEGAL_SERVER_ID", {offending});
            }
        }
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
