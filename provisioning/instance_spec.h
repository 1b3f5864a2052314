// The record of one instance to create, its defaults and its validation.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "support/error_message.h"

namespace carvel {

inline constexpr int kPackageFlagCount = 8;

// Every text field points into its producer's storage (Java strings held for
// the call, CGI variables, literals); only service_name is owned.
struct InstanceSpec {
    const char* icu_lib = nullptr;
    const char* default_locale = nullptr;
    const char* webservices_lib = nullptr;
    const char* perl_home = nullptr;
    const char* product_type = nullptr;
    const char* product_name = nullptr;
    const char* server_root = nullptr;
    const char* domain_root = nullptr;
    const char* server_name = nullptr;
    const char* domain_name = nullptr;
    const char* server_id = nullptr;
    std::string service_name;  // empty until the service step names it
    const char* port = nullptr;
    int port_number = 0;
    int admin_port_number = 0;
    const char* admin_user = nullptr;
    const char* admin_password = nullptr;
    std::array<int, kPackageFlagCount> installed_packages{};
    std::array<int, kPackageFlagCount> selected_packages{};
    int admin_flag = 0;
    int create_server_flag = 0;
    const char* java_home = nullptr;
    const char* install_config_root = nullptr;
    const char* language = nullptr;
    const char* dns_mode = nullptr;
    const char* mail_host = nullptr;
    const char* security = nullptr;
    const char* doc_root = nullptr;
    const char* directory_base_dn = nullptr;
    const char* directory_url = nullptr;
    const char* directory_bind_dn = nullptr;
    const char* directory_bind_password = nullptr;
    const char* jms_port = nullptr;
    const char* jms_user = nullptr;
    const char* jms_password = nullptr;
    const char* brk_bin = nullptr;
    const char* brk_lib = nullptr;
    const char* orb_port = nullptr;
};

// Sets the defaults and reads the package flags from <root>/setup/installed.pkg.
// Producers set the first group of fields before and the rest after it.
void apply_instance_defaults(const char* server_root, const char* host_name, InstanceSpec& spec);

// Reads up to eight "%d:" flags; entries the file does not supply are 0.
std::array<int, kPackageFlagCount> read_package_flags(const char* server_root);
// The same flags from the text of setup/installed.pkg.
std::array<int, kPackageFlagCount> parse_package_flags(std::string_view text);

// True for an identifier that names no directory of its own: null, empty, "."
// or "..".
bool is_reserved_server_id(const char* server_id);

// The first character of the identifier that a directory or service name
// here cannot hold (a slash, a blank, a quote, a shell special character),
// or '\0' when there is none.
char forbidden_server_id_character(const char* server_id);

// The first failing test as a message from provisioning_catalog: the server
// identifier (ERR_ILLEGAL_SERVER_ID, ERR_RESERVED_SERVER_ID), then the
// document root (ERR_DOC_ROOT), then a control character in any field that
// the field table (instance_fields.h) marks as checked (ERR_CONTROL_CHARACTER,
// naming the field).
ErrorMessage validate_instance(const InstanceSpec& spec);

}  // namespace carvel
