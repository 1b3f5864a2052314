#include "tools/carvelctl/record_options.h"

#include <array>
#include <charconv>
#include <climits>
#include <filesystem>
#include <optional>

#include "support/host_name.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

using PackageFlags = std::array<int, kPackageFlagCount>;

enum class FieldType { text, number, flags };

// Which creation takes the field.
enum class Scope { both, server, admin };

struct RecordField {
    const char* name;
    const char* help;
    FieldType type = FieldType::text;
    Scope scope = Scope::both;
    // Producers set these before apply_instance_defaults, which keeps them.
    bool before_defaults = false;
    const char* InstanceSpec::*text = nullptr;
    int InstanceSpec::*number = nullptr;
    PackageFlags InstanceSpec::*flags = nullptr;
};

constexpr RecordField text_field(const char* name, const char* help,
                                 const char* InstanceSpec::*member, Scope scope = Scope::both,
                                 bool before_defaults = false) {
    return {name, help, FieldType::text, scope, before_defaults, member, nullptr, nullptr};
}

constexpr RecordField number_field(const char* name, const char* help, int InstanceSpec::*member,
                                   Scope scope = Scope::both, bool before_defaults = false) {
    return {name, help, FieldType::number, scope, before_defaults, nullptr, member, nullptr};
}

constexpr RecordField flags_field(const char* name, const char* help,
                                  PackageFlags InstanceSpec::*member) {
    return {name, help, FieldType::flags, Scope::both, false, nullptr, nullptr, member};
}

// The record's fields in its own order. Not here: service_name (the service
// step names it), create_server_flag (create-server sets it, as the installer
// does), the three passwords (see password_source.h), and the fields that no
// part of the system reads (product_type, product_name, port_number,
// admin_port_number, language): an option for them would change nothing.
constexpr RecordField kFields[] = {
    text_field("icu_lib", "path of the ICU libraries (template token)", &InstanceSpec::icu_lib,
               Scope::both, true),
    text_field("default_locale", "default locale of the server (template token)",
               &InstanceSpec::default_locale, Scope::both, true),
    text_field("webservices_lib", "path of the web-services libraries (template token)",
               &InstanceSpec::webservices_lib, Scope::both, true),
    text_field("perl_home", "Perl installation directory (template token)",
               &InstanceSpec::perl_home, Scope::both, true),
    text_field("server_root", "the product installation (required)", &InstanceSpec::server_root),
    text_field("domain_root", "directory that holds the instance directories",
               &InstanceSpec::domain_root, Scope::both, true),
    text_field("server_name", "host name of the instance", &InstanceSpec::server_name),
    text_field("domain_name", "DNS domain of the host", &InstanceSpec::domain_name, Scope::both,
               true),
    text_field("server_id", "instance identifier, the name of its directory (required)",
               &InstanceSpec::server_id, Scope::server),
    text_field("port", "HTTP listen port", &InstanceSpec::port),
    text_field("admin_user", "administrator name (required)", &InstanceSpec::admin_user,
               Scope::admin),
    flags_field("installed_packages", "package flags N:N:...", &InstanceSpec::installed_packages),
    flags_field("selected_packages", "selected package flags N:N:...",
                &InstanceSpec::selected_packages),
    number_field("admin_flag", "the installer's administration flag (no effect)",
                 &InstanceSpec::admin_flag, Scope::admin, true),
    text_field("java_home", "Java installation directory", &InstanceSpec::java_home),
    text_field("install_config_root", "installer configuration directory (template token)",
               &InstanceSpec::install_config_root),
    text_field("dns_mode", "host-name resolution: on, off or nolog", &InstanceSpec::dns_mode),
    text_field("mail_host", "mail server host", &InstanceSpec::mail_host),
    text_field("security", "security mode", &InstanceSpec::security),
    text_field("doc_root", "document root, an absolute path (required)", &InstanceSpec::doc_root),
    text_field("directory_base_dn", "base DN of the directory server",
               &InstanceSpec::directory_base_dn),
    text_field("directory_url", "directory server URL", &InstanceSpec::directory_url),
    text_field("directory_bind_dn", "bind DN at the directory server",
               &InstanceSpec::directory_bind_dn),
    text_field("jms_port", "message-service port", &InstanceSpec::jms_port),
    text_field("jms_user", "message-service user", &InstanceSpec::jms_user),
    text_field("brk_bin", "message-queue programs directory", &InstanceSpec::brk_bin),
    text_field("brk_lib", "message-queue libraries directory", &InstanceSpec::brk_lib),
    text_field("orb_port", "ORB listener port", &InstanceSpec::orb_port),
};

constexpr const char* kSecretFields[] = {"admin_password", "jms_password",
                                         "directory_bind_password"};

// Stand-ins handed to apply_instance_defaults to see what it makes of them.
constexpr const char* kRootStandIn = "\x01server-root";
constexpr const char* kHostStandIn = "\x01host-name";

bool takes(const RecordField& field, RecordKind kind) {
    return field.scope == Scope::both ||
           (field.scope == Scope::server) == (kind == RecordKind::server);
}

const RecordField* find_field(const std::string& name) {
    for (const RecordField& field : kFields) {
        if (name == field.name) {
            return &field;
        }
    }
    return nullptr;
}

std::string flags_text(const PackageFlags& flags) {
    std::string text;
    for (int flag : flags) {
        text += (text.empty() ? "" : ":") + std::to_string(flag);
    }
    return text;
}

// What apply_instance_defaults gives the field, as help text.
std::string default_text(const RecordField& field, const InstanceSpec& defaults) {
    if (field.type == FieldType::number) {
        return std::to_string(defaults.*field.number);
    }
    if (field.type == FieldType::flags) {
        return field.flags == &InstanceSpec::installed_packages ? "from setup/installed.pkg"
                                                                : flags_text(defaults.*field.flags);
    }
    const char* value = defaults.*field.text;
    if (value == nullptr) {
        return "";
    }
    if (value == kRootStandIn) {
        return field.text == &InstanceSpec::server_root ? "" : "the server root";
    }
    return value == kHostStandIn ? "this machine's host name" : value;
}

bool parse_int(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

// "1:0:0:1", the form of setup/installed.pkg; the last colon may be missing.
bool parse_flags(const std::string& text, PackageFlags& flags) {
    flags = {};
    std::string rest = text;
    if (!rest.empty() && rest.back() == ':') {
        rest.pop_back();
    }
    size_t index = 0;
    size_t start = 0;
    while (!rest.empty()) {
        size_t colon = rest.find(':', start);
        std::string item = rest.substr(start, colon == std::string::npos ? colon : colon - start);
        if (index == flags.size() || !parse_int(item, flags[index++])) {
            return false;
        }
        if (colon == std::string::npos) {
            return true;
        }
        start = colon + 1;
    }
    return false;
}

// A relative path would reach the registry and the scripts as it was typed.
// A leading blank is left to apply_instance_defaults, which skips it.
std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == ' ') {
        return path;
    }
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') {
        absolute.pop_back();
    }
    return absolute;
}

const std::string* value_of(const RecordOptions& record, const char* name) {
    auto found = record.values.find(name);
    return found == record.values.end() ? nullptr : &found->second;
}

void set_field(const RecordField& field, const std::string& value, InstanceSpec& spec) {
    switch (field.type) {
        case FieldType::text:
            spec.*field.text = value.c_str();
            break;
        case FieldType::number:
            parse_int(value, spec.*field.number);
            break;
        case FieldType::flags:
            parse_flags(value, spec.*field.flags);
            break;
    }
}

}  // namespace

std::string option_name(const std::string& field) {
    std::string name = field;
    for (char& c : name) {
        c = c == '_' ? '-' : c;
    }
    return name;
}

std::string machine_host_name() {
    std::string name = host_name();
    return name.empty() ? "localhost" : name;
}

void add_record_options(CLI::App& app, RecordOptions& record) {
    InstanceSpec defaults;
    apply_instance_defaults(kRootStandIn, kHostStandIn, defaults);
    app.add_option("--from", record.from,
                   "read fields from a properties file: one name=value a line (server_id=s1), "
                   "'#' starts a comment; options given here win")
        ->type_name("FILE");
    for (const RecordField& field : kFields) {
        if (!takes(field, record.kind)) {
            continue;
        }
        CLI::Option* option = app.add_option("--" + option_name(field.name),
                                             record.command_line[field.name], field.help)
                                  ->group("Instance record");
        option->type_name(field.type == FieldType::text     ? "TEXT"
                          : field.type == FieldType::number ? "INT"
                                                            : "FLAGS");
        option->default_str(default_text(field, defaults));
        record.options[field.name] = option;
    }
}

bool merge_record_values(RecordOptions& record, std::string& error) {
    record.values.clear();
    if (!record.from.empty()) {
        std::vector<Property> properties;
        if (!read_properties_file(record.from, properties, error)) {
            return false;
        }
        for (const Property& property : properties) {
            for (const char* secret : kSecretFields) {
                if (property.name == secret) {
                    error = tool_text("properties_password",
                                      {record.from, std::to_string(property.line), property.name});
                    return false;
                }
            }
            const RecordField* field = find_field(property.name);
            if (field == nullptr) {
                error = tool_text("properties_unknown",
                                  {record.from, std::to_string(property.line), property.name});
                return false;
            }
            // One file may describe a whole domain: what only the other kind of
            // instance takes (server_id, admin_user) is left to it.
            if (takes(*field, record.kind)) {
                record.values[property.name] = property.value;  // a later line wins
            }
        }
    }
    for (const auto& [name, option] : record.options) {
        if (option->count() > 0) {
            record.values[name] = record.command_line[name];
        }
    }
    for (const char* path : {"server_root", "domain_root"}) {
        if (auto found = record.values.find(path); found != record.values.end()) {
            found->second = absolute_path(found->second);
        }
    }
    return true;
}

bool check_record_values(const RecordOptions& record, std::string& error) {
    for (const auto& [name, value] : record.values) {
        const RecordField* field = find_field(name);
        int number = 0;
        PackageFlags flags{};
        if (field->type == FieldType::number && !parse_int(value, number)) {
            error = tool_text("bad_number", {name, value});
            return false;
        }
        if (field->type == FieldType::flags && !parse_flags(value, flags)) {
            error = tool_text("bad_flags", {name, value});
            return false;
        }
    }
    if (const std::string* port = value_of(record, "port")) {
        int number = 0;
        if (!parse_int(*port, number) || number < 1 || number > 65535) {
            error = tool_text("bad_port", {"port", *port});
            return false;
        }
    }
    if (const std::string* mode = value_of(record, "dns_mode")) {
        if (*mode != "on" && *mode != "off" && *mode != "nolog") {
            error = tool_text("bad_dns_mode", {*mode});
            return false;
        }
    }
    return true;
}

std::string missing_required_field(const RecordOptions& record) {
    std::vector<const char*> required = {"server_root", "doc_root"};
    required.push_back(record.kind == RecordKind::server ? "server_id" : "admin_user");
    for (const char* name : required) {
        const std::string* value = value_of(record, name);
        if (value == nullptr || value->empty()) {
            return name;
        }
    }
    return "";
}

void fill_record(RecordOptions& record, InstanceSpec& spec) {
    for (const RecordField& field : kFields) {
        if (field.before_defaults && record.values.count(field.name) > 0) {
            set_field(field, record.values[field.name], spec);
        }
    }
    if (record.values.count("server_name") == 0) {
        record.values["server_name"] = machine_host_name();
    }
    apply_instance_defaults(record.values["server_root"].c_str(),
                            record.values["server_name"].c_str(), spec);
    for (const RecordField& field : kFields) {
        // The server root keeps what the defaults made of it (leading blanks
        // skipped).
        bool done = field.before_defaults || field.text == &InstanceSpec::server_root;
        if (!done && record.values.count(field.name) > 0) {
            set_field(field, record.values[field.name], spec);
        }
    }
}

}  // namespace carvel::cli
