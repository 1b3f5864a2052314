// The fields of the instance record, each described once: its default, whether
// validation checks it, whether it is a secret, its carvelctl option, and the
// installer's argument for it in each creation native. apply_instance_defaults,
// validate_instance, carvelctl and the natives all work from this table.
#pragma once

#include <array>
#include <string_view>

#include "provisioning/instance_spec.h"

namespace carvel {

using PackageFlags = std::array<int, kPackageFlagCount>;

// What apply_instance_defaults does to a field.
enum class FieldDefault {
    kept,     // leaves it: producers set it before the defaults
    value,    // sets the table's default (a text default may be null)
    derived,  // makes it from its arguments or the package file
};

// Which kind of instance takes the field from its producer.
enum class FieldScope { both, server, admin };

// The installer's argument for a field in one creation native.
struct NativeArgument {
    int position = 0;  // from 1, in Java order; 0: the native has none
    // Place of the null test in the native's sequence; 0: the argument may be
    // null. The first two (default locale, server root) report the native's
    // own fixed texts, before its catalogue is open.
    int test = 0;
    const char* key = nullptr;  // the message of a catalogue null test
};

struct InstanceField {
    const char* name;
    // Exactly one of the three is set; it gives the type.
    const char* InstanceSpec::*text = nullptr;
    int InstanceSpec::*number = nullptr;
    PackageFlags InstanceSpec::*flags = nullptr;
    FieldDefault defaults = FieldDefault::kept;
    // For a value default, the text (flags default to zeros). Otherwise what
    // the field is when no producer gives it, in words, or null.
    const char* default_text = nullptr;
    int default_number = 0;
    // validate_instance refuses a control character in it: the text lands as
    // it is in a line-based file.
    bool checked = false;
    // A password: never on the command line nor in a properties file.
    bool secret = false;
    FieldScope scope = FieldScope::both;
    // carvelctl's option (a secret's: the stem of its password options, as in
    // --<option>-file); null: carvelctl offers none, since nothing reads the
    // field or the operation itself sets it.
    const char* option = nullptr;
    const char* help = nullptr;
    // The values carvelctl takes for an enumerated field, ", " between them;
    // null: any text.
    const char* choices = nullptr;
    NativeArgument server_native{};  // CreateSvrInstance
    NativeArgument admin_native{};   // CreateAdmInstance
};

// In the record's order; a native's argument reads {position, place of its
// null test, message key}. Not here: service_name, which the service step
// names and the defaults empty.
inline constexpr InstanceField kInstanceFields[] = {
    {.name = "icu_lib",
     .text = &InstanceSpec::icu_lib,
     .checked = true,
     .option = "icu-lib",
     .help = "path of the ICU libraries (template token)",
     .server_native = {2, 3, "ERR_ICU_LIB_NULL"},
     .admin_native = {2, 3, "ERR_ICU_LIB_NULL"}},
    {.name = "default_locale",
     .text = &InstanceSpec::default_locale,
     .checked = true,
     .option = "default-locale",
     .help = "default locale of the server (template token)",
     .server_native = {1, 1},
     .admin_native = {1, 1}},
    {.name = "webservices_lib",
     .text = &InstanceSpec::webservices_lib,
     .checked = true,
     .option = "webservices-lib",
     .help = "path of the web-services libraries (template token)",
     .server_native = {3, 4, "ERR_WEB_SERVICES_NULL"},
     .admin_native = {3, 4, "ERR_WEB_SERVICES_NULL"}},
    {.name = "perl_home",
     .text = &InstanceSpec::perl_home,
     .checked = true,
     .option = "perl-home",
     .help = "Perl installation directory (template token)",
     .server_native = {4, 5, "ERR_PERL_NULL"},
     .admin_native = {4, 5, "ERR_PERL_NULL"}},
    {.name = "product_type",
     .text = &InstanceSpec::product_type,
     .defaults = FieldDefault::value,
     .default_text = "https"},
    {.name = "product_name",
     .text = &InstanceSpec::product_name,
     .defaults = FieldDefault::value,
     .default_text = "Orbital, Standard Edition"},
    {.name = "server_root",
     .text = &InstanceSpec::server_root,
     .defaults = FieldDefault::derived,
     .checked = true,
     .option = "server-root",
     .help = "the product installation (required)",
     .server_native = {7, 2},
     .admin_native = {5, 2}},
    {.name = "domain_root",
     .text = &InstanceSpec::domain_root,
     .default_text = "the server root",
     .checked = true,
     .option = "domain-root",
     .help = "directory that holds the instance directories",
     .server_native = {8, 11, "ERR_DOMAIN_ROOT_NULL"},
     .admin_native = {8, 8, "ERR_DOMAIN_ROOT_NULL"}},
    {.name = "server_name",
     .text = &InstanceSpec::server_name,
     .defaults = FieldDefault::derived,
     .checked = true,
     .option = "server-name",
     .help = "host name of the instance",
     .server_native = {10, 8, "ERR_HOST_NAME_NULL"},
     .admin_native = {6, 6, "ERR_SERVER_NAME_NULL"}},
    {.name = "domain_name",
     .text = &InstanceSpec::domain_name,
     .checked = true,
     .option = "domain-name",
     .help = "DNS domain of the host",
     .server_native = {11, 9, "ERR_DOMAIN_NAME_NULL"},
     .admin_native = {7, 7, "ERR_DOMAIN_NAME_NULL"}},
    // The administration server's is always "admin-server".
    {.name = "server_id",
     .text = &InstanceSpec::server_id,
     .defaults = FieldDefault::value,
     .checked = true,
     .scope = FieldScope::server,
     .option = "server-id",
     .help = "instance identifier, the name of its directory (required)",
     .server_native = {5, 6, "ERR_SERVER_ID_NULL"}},
    {.name = "port",
     .text = &InstanceSpec::port,
     .defaults = FieldDefault::value,
     .default_text = "80",
     .checked = true,
     .option = "port",
     .help = "HTTP listen port",
     .server_native = {6, 7, "ERR_PORT_NULL"},
     .admin_native = {9, 9, "ERR_ADMIN_PORT_NULL"}},
    {.name = "port_number",
     .number = &InstanceSpec::port_number,
     .defaults = FieldDefault::value,
     .default_number = 80},
    {.name = "admin_port_number",
     .number = &InstanceSpec::admin_port_number,
     .defaults = FieldDefault::value,
     .default_number = 8888},
    {.name = "admin_user",
     .text = &InstanceSpec::admin_user,
     .defaults = FieldDefault::value,
     .checked = true,
     .scope = FieldScope::admin,
     .option = "admin-user",
     .help = "administrator name (required)",
     .admin_native = {11, 10, "ERR_ADMIN_NAME_NULL"}},
    // Hashed before it is written.
    {.name = "admin_password",
     .text = &InstanceSpec::admin_password,
     .defaults = FieldDefault::value,
     .secret = true,
     .scope = FieldScope::admin,
     .option = "password",
     .help = "administrator password",
     .admin_native = {12, 12, "ERR_ADMIN_PASSWORD_NULL"}},
    {.name = "installed_packages",
     .flags = &InstanceSpec::installed_packages,
     .defaults = FieldDefault::derived,
     .default_text = "from setup/installed.pkg",
     .option = "installed-packages",
     .help = "package flags N:N:..."},
    {.name = "selected_packages",
     .flags = &InstanceSpec::selected_packages,
     .defaults = FieldDefault::value,
     .option = "selected-packages",
     .help = "selected package flags N:N:..."},
    // CreateAdmInstance passes it as its last argument, a boolean.
    {.name = "admin_flag",
     .number = &InstanceSpec::admin_flag,
     .default_text = "0",
     .scope = FieldScope::admin,
     .option = "admin-flag",
     .help = "the installer's administration flag (no effect)"},
    {.name = "create_server_flag",
     .number = &InstanceSpec::create_server_flag,
     .defaults = FieldDefault::value},
    {.name = "java_home",
     .text = &InstanceSpec::java_home,
     .defaults = FieldDefault::value,
     .checked = true,
     .option = "java-home",
     .help = "Java installation directory",
     .server_native = {19, 10, "ERR_JAVA_HOME_NULL"},
     .admin_native = {23, 18, "ERR_JAVA_HOME_NULL"}},
    {.name = "install_config_root",
     .text = &InstanceSpec::install_config_root,
     .checked = true,
     .option = "install-config-root",
     .help = "installer configuration directory (template token)",
     .server_native = {21, 20, "ERR_INSTALL_CONFIG_ROOT_NULL"},
     .admin_native = {25, 20, "ERR_INSTALL_CONFIG_ROOT_NULL"}},
    {.name = "language", .text = &InstanceSpec::language, .defaults = FieldDefault::value},
    {.name = "dns_mode",
     .text = &InstanceSpec::dns_mode,
     .defaults = FieldDefault::value,
     .default_text = "off",
     .checked = true,
     .option = "dns-mode",
     .help = "host-name resolution: on, off or nolog",
     .choices = "on, off, nolog"},
    {.name = "mail_host",
     .text = &InstanceSpec::mail_host,
     .defaults = FieldDefault::value,
     .default_text = "name-of-mail-server",
     .checked = true,
     .option = "mail-host",
     .help = "mail server host",
     .server_native = {12, 12, "ERR_MAIL_HOST_NAME_NULL"}},
    {.name = "security",
     .text = &InstanceSpec::security,
     .defaults = FieldDefault::value,
     .default_text = "off",
     .checked = true,
     .option = "security",
     .help = "security mode: on or off",
     .choices = "on, off"},
    {.name = "doc_root",
     .text = &InstanceSpec::doc_root,
     .defaults = FieldDefault::value,
     .checked = true,
     .option = "doc-root",
     .help = "document root, an absolute path (required)",
     .server_native = {13, 13, "ERR_DOC_ROOT_NULL"},
     .admin_native = {13}},
    {.name = "directory_base_dn",
     .text = &InstanceSpec::directory_base_dn,
     .defaults = FieldDefault::value,
     .checked = true,
     .option = "directory-base-dn",
     .help = "base DN of the directory server",
     .admin_native = {17}},
    {.name = "directory_url",
     .text = &InstanceSpec::directory_url,
     .defaults = FieldDefault::value,
     .checked = true,
     .option = "directory-url",
     .help = "directory server URL",
     .admin_native = {14}},
    {.name = "directory_bind_dn",
     .text = &InstanceSpec::directory_bind_dn,
     .defaults = FieldDefault::value,
     .checked = true,
     .option = "directory-bind-dn",
     .help = "bind DN at the directory server",
     .admin_native = {15}},
    // Encoded before it is written.
    {.name = "directory_bind_password",
     .text = &InstanceSpec::directory_bind_password,
     .defaults = FieldDefault::value,
     .secret = true,
     .option = "bind-password",
     .help = "directory bind password",
     .admin_native = {16}},
    {.name = "jms_port",
     .text = &InstanceSpec::jms_port,
     .defaults = FieldDefault::value,
     .checked = true,
     .option = "jms-port",
     .help = "message-service port",
     .server_native = {14, 15, "ERR_JMS_PORT_NULL"},
     .admin_native = {20, 14, "ERR_JMS_PORT_NULL"}},
    {.name = "jms_user",
     .text = &InstanceSpec::jms_user,
     .defaults = FieldDefault::value,
     .checked = true,
     .option = "jms-user",
     .help = "message-service user",
     .server_native = {15, 14, "ERR_JMS_USER_NULL"},
     .admin_native = {18, 13, "ERR_JMS_USER_NULL"}},
    // A template token as it is.
    {.name = "jms_password",
     .text = &InstanceSpec::jms_password,
     .defaults = FieldDefault::value,
     .checked = true,
     .secret = true,
     .option = "jms-password",
     .help = "message-service password",
     .server_native = {16, 16, "ERR_JMS_PASSWORD_NULL"},
     .admin_native = {19, 15, "ERR_JMS_PASSWORD_NULL"}},
    {.name = "brk_bin",
     .text = &InstanceSpec::brk_bin,
     .checked = true,
     .option = "brk-bin",
     .help = "message-queue programs directory",
     .server_native = {17, 17, "ERR_BRK_BIN_NULL"},
     .admin_native = {21, 16, "ERR_BRK_BIN_NULL"}},
    {.name = "brk_lib",
     .text = &InstanceSpec::brk_lib,
     .checked = true,
     .option = "brk-lib",
     .help = "message-queue libraries directory",
     .server_native = {18, 18, "ERR_BRK_LIB_NULL"},
     .admin_native = {22, 17, "ERR_BRK_LIB_NULL"}},
    {.name = "orb_port",
     .text = &InstanceSpec::orb_port,
     .checked = true,
     .option = "orb-port",
     .help = "ORB listener port",
     .server_native = {20, 19, "ERR_ORB_PORT_NULL"},
     .admin_native = {24, 19, "ERR_ORB_PORT_NULL"}},
};

// The field of that name, or null.
constexpr const InstanceField* find_instance_field(std::string_view name) {
    for (const InstanceField& field : kInstanceFields) {
        if (name == field.name) {
            return &field;
        }
    }
    return nullptr;
}

// True when an instance of the kind (a server instance or the administration
// server) takes the field from its producer.
constexpr bool takes_field(const InstanceField& field, bool is_server) {
    return field.scope == FieldScope::both || (field.scope == FieldScope::server) == is_server;
}

// The field behind a text member (&InstanceSpec::port), or null.
constexpr const InstanceField* instance_field_of(const char* InstanceSpec::*text) {
    for (const InstanceField& field : kInstanceFields) {
        if (field.text != nullptr && field.text == text) {
            return &field;
        }
    }
    return nullptr;
}

// Fills a record as every producer does: the fields that the defaults keep,
// then apply_instance_defaults with the server root and host name, then every
// other field, since the defaults would overwrite it. `set(field)` sets the
// field when the producer has a value for it. The server root stays as the
// defaults made it (leading blanks skipped).
template <typename SetField>
void fill_instance(const char* server_root, const char* host_name, InstanceSpec& spec,
                   SetField set) {
    for (const InstanceField& field : kInstanceFields) {
        if (field.defaults == FieldDefault::kept) {
            set(field);
        }
    }
    apply_instance_defaults(server_root, host_name, spec);
    for (const InstanceField& field : kInstanceFields) {
        if (field.defaults != FieldDefault::kept && field.text != &InstanceSpec::server_root) {
            set(field);
        }
    }
}

}  // namespace carvel
