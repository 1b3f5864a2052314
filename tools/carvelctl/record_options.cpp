/*
 * Turns the kInstanceFields table into carvelctl options and then into an InstanceSpec. The calls
 * go in order: add_record_options registers one option per offered field plus the password sources
 * before parsing; merge_record_values then lays command-line values over the --from properties
 * file in record.values; check_record_values and missing_required_field validate them;
 * read_record_secrets reads passwords; fill_record copies everything into the spec. The spec's
 * texts point into record.values and record.secrets, so the record must outlive the spec's use.
 */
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

// The record's fields that carvelctl reads as options; the secrets have their
// own sources. Fields without an option are set by the operation itself or
// read by nothing: an option for them would change nothing.
bool offered(const InstanceField& field) {
    // A field is offered only when it has an option name and is not a password; passwords come
    // through their own sources.
    return field.option != nullptr && !field.secret;
}

bool takes(const InstanceField& field, RecordKind kind) {
    return takes_field(field, kind == RecordKind::server);
}

std::string flags_text(const PackageFlags& flags) {
    std::string text;
    for (int flag : flags) {
        text += (text.empty() ? "" : ":") + std::to_string(flag);
    }
    return text;
}

// What the field is when not given, as help text.
std::string default_text(const InstanceField& field) {
    // The host name is filled in at run time by fill_record, so the help names it instead of a
    // value.
    if (field.text == &InstanceSpec::server_name) {
        return "this machine's host name";  // fill_record gives it
    }
    if (field.defaults == FieldDefault::value && field.number != nullptr) {
        return std::to_string(field.default_number);
    }
    if (field.defaults == FieldDefault::value && field.flags != nullptr) {
        return flags_text(PackageFlags{});
    }
    return field.default_text != nullptr ? field.default_text : "";
}

const char* type_name(const InstanceField& field) {
    // A field with neither a text nor a number member is taken as package flags.
    return field.text != nullptr ? "TEXT" : field.number != nullptr ? "INT" : "FLAGS";
}

bool parse_int(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    // Empty text and trailing characters both fail: "80" passes, while "" and "80a" do not.
    return !text.empty() && error == std::errc() && stop == end;
}

// "1:0:0:1", the form of setup/installed.pkg; the last colon may be missing.
bool parse_flags(const std::string& text, PackageFlags& flags) {
    // Flags not named keep the reset value, so "1:0" sets two and leaves the rest as after flags =
    // {}.
    flags = {};
    std::string rest = text;
    // Only one trailing colon is dropped: "1:0:0:1:" parses like "1:0:0:1", while "1:0::" fails on
    // its empty item.
    if (!rest.empty() && rest.back() == ':') {
        rest.pop_back();
    }
    size_t index = 0;
    size_t start = 0;
    while (!rest.empty()) {
        size_t colon = rest.find(':', start);
        std::string item = rest.substr(start, colon == std::string::npos ? colon : colon - start);
        // More items than flags, or an item that is not an integer (as in "1::2"), rejects the
        // whole text.
        if (index == flags.size() || !parse_int(item, flags[index++])) {
            return false;
        }
        if (colon == std::string::npos) {
            return true;
        }
        start = colon + 1;
    }
    // Reached only for empty text, or text that was a single colon.
    return false;
}

// A relative path would reach the registry and the scripts as it was typed.
// A leading blank is left to apply_instance_defaults, which skips it.
std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == ' ') {
        return path;
    }
    std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    // Trailing separators left by lexically_normal are removed, but the root "/" is kept.
    while (absolute.size() > 1 && absolute.back() == '/') {
        absolute.pop_back();
    }
    return absolute;
}

const std::string* value_of(const RecordOptions& record, const char* name) {
    auto found = record.values.find(name);
    return found == record.values.end() ? nullptr : &found->second;
}

void set_field(const RecordOptions& record, const InstanceField& field, InstanceSpec& spec) {
    if (field.secret) {
        const RecordSecret* secret = record_secret(record, field.text);
        if (secret != nullptr && secret->text) {
            // A password is set only once read_record_secrets has read its text; otherwise the
            // spec keeps its own value.
            spec.*field.text = secret->text->c_str();
        }
        return;
    }
    auto found = record.values.find(field.name);
    if (found == record.values.end()) {
        return;
    }
    if (field.text != nullptr) {
        // The spec points into record.values, which must not change while the spec is used.
        spec.*field.text = found->second.c_str();
    } else if (field.number != nullptr) {
        // Parse results are ignored here, since check_record_values has already rejected values
        // that do not parse.
        parse_int(found->second, spec.*field.number);
    } else {
        parse_flags(found->second, spec.*field.flags);
    }
}

}  // namespace

std::string option_name(const std::string& field) {
    const InstanceField* found = find_instance_field(field);
    return found != nullptr && found->option != nullptr ? found->option : field;
}

std::string machine_host_name() {
    std::string name = host_name();
    // An empty host name falls back to "localhost".
    return name.empty() ? "localhost" : name;
}

void add_record_options(CLI::App& app, RecordOptions& record) {
    app.add_option("--from", record.from,
                   "read fields from a properties file: one name=value a line (server_id=s1), "
                   "'#' starts a comment; options given here win")
        ->type_name("FILE");
    for (const InstanceField& field : kInstanceFields) {
        if (!offered(field) || !takes(field, record.kind)) {
            continue;
        }
        // The option writes into the command_line map element, whose address stays fixed because
        // map nodes never move.
        CLI::Option* option = app.add_option(std::string("--") + field.option,
                                             record.command_line[field.name], field.help)
                                  ->group("Instance record");
        option->type_name(type_name(field));
        option->default_str(default_text(field));
        record.options[field.name] = option;
    }
    for (const InstanceField& field : kInstanceFields) {
        if (field.secret && takes(field, record.kind)) {
            RecordSecret& secret = record.secrets.emplace_back(field);
            // Only the administrator password, which a creation requires, is
            // asked for on standard input.
            add_password_options(app, secret.source, field.text == &InstanceSpec::admin_password);
        }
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
            const InstanceField* field = find_instance_field(property.name);
            // A password named in the file is refused with its own message, before the
            // unknown-field check.
            if (field != nullptr && field->secret) {
                error = tool_text("properties_password",
                                  {record.from, std::to_string(property.line), property.name});
                return false;
            }
            // A name not in the table and a field with no option are both reported as unknown.
            if (field == nullptr || !offered(*field)) {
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
    // count() is non-zero only for options given on the command line, so these override file
    // values and unset options leave the file's values alone.
    for (const auto& [name, option] : record.options) {
        if (option->count() > 0) {
            record.values[name] = record.command_line[name];
        }
    }
    for (const char* path : {"server_root", "domain_root"}) {
        if (auto found = record.values.find(path); found != record.values.end()) {
            // Only these two paths are made absolute; doc_root and other paths are left as given.
            found->second = absolute_path(found->second);
        }
    }
    return true;
}

namespace {

// Whether `value` is one of the ", "-separated `choices`.
bool is_choice(const std::string& value, std::string_view choices) {
    // With choices "a, b" and value "b", the first pass compares "a"; the second starts at 3,
    // finds no separator and compares "b", a match.
    for (size_t start = 0; start <= choices.size();) {
        size_t end = choices.find(", ", start);
        if (choices.substr(start, end - start) == value) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 2;
    }
    return false;
}

}  // namespace

bool check_record_values(const RecordOptions& record, std::string& error) {
    for (const auto& [name, value] : record.values) {
        // Never null: merge_record_values stores only names it found in the table or option names
        // made from it.
        const InstanceField* field = find_instance_field(name);
        int number = 0;
        PackageFlags flags{};
        if (field->number != nullptr && !parse_int(value, number)) {
            error = tool_text("bad_number", {name, value});
            return false;
        }
        if (field->flags != nullptr && !parse_flags(value, flags)) {
            error = tool_text("bad_flags", {name, value});
            return false;
        }
    }
    if (const std::string* port = value_of(record, "port")) {
        int number = 0;
        // The port must also be a valid TCP port, 1 to 65535, so "0" and "70000" are refused.
        if (!parse_int(*port, number) || number < 1 || number > 65535) {
            error = tool_text("bad_port", {"port", *port});
            return false;
        }
    }
    for (const auto& [name, value] : record.values) {
        const InstanceField* field = find_instance_field(name);
        if (field->choices != nullptr && !is_choice(value, field->choices)) {
            error = tool_text("bad_choice", {value, name, field->choices});
            return false;
        }
    }
    return true;
}

std::string missing_required_field(const RecordOptions& record) {
    // server_root and doc_root are always required; server_id is needed for a server and
    // admin_user for an admin instance.
    std::vector<const char*> required = {"server_root", "doc_root"};
    required.push_back(record.kind == RecordKind::server ? "server_id" : "admin_user");
    for (const char* name : required) {
        const std::string* value = value_of(record, name);
        // A value given but empty counts as missing.
        if (value == nullptr || value->empty()) {
            return name;
        }
    }
    return "";
}

const RecordSecret* record_secret(const RecordOptions& record, const char* InstanceSpec::*text) {
    for (const RecordSecret& secret : record.secrets) {
        if (secret.field.text == text) {
            return &secret;
        }
    }
    return nullptr;
}

bool read_record_secrets(RecordOptions& record, CommandOutput& output, std::string& error,
                         const std::function<bool(const RecordSecret&)>& wanted) {
    for (RecordSecret& secret : record.secrets) {
        // Secrets already read, and those the `wanted` filter rejects, are skipped, so a second
        // call reads only what is still missing.
        if (secret.text || (wanted && !wanted(secret))) {
            continue;
        }
        if (!read_password(secret.source, false, output, secret.text, error)) {
            return false;
        }
    }
    return true;
}

void fill_record(RecordOptions& record, InstanceSpec& spec) {
    // An explicit server_name, even an empty one, is kept; only an absent one gets the host name.
    if (record.values.count("server_name") == 0) {
        record.values["server_name"] = machine_host_name();
    }
    // Indexing inserts an empty server_root when none was given, so the pointer passed is never
    // null.
    fill_instance(record.values["server_root"].c_str(), record.values["server_name"].c_str(), spec,
                  [&](const InstanceField& field) { set_field(record, field, spec); });
}

}  // namespace carvel::cli
