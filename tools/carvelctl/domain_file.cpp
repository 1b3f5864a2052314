/*
 * Reads a TOML domain file into a DomainFile: the server and domain roots, a defaults table, an
 * optional admin table and an array of instance tables. DomainReader walks the top-level keys in
 * the order the file writes them, then builds the admin and each server instance after the walk,
 * from the defaults its kind takes overlaid by its own table. Every mistake throws a DomainError
 * with the file name, line and column. parse_domain_file turns that, or a TOML syntax error, into
 * the error text and leaves the DomainFile empty. read_domain_file bounds the text's size before
 * the parser sees it.
 */
#include "tools/carvelctl/domain_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "provisioning/instance_fields.h"
#include "provisioning/instance_spec.h"
#include "support/unicode_text.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

// The administration server's fixed identifier. No instance table may use it, in any case of
// letters.
constexpr const char* kAdminServerId = "admin-server";

// A failure at a place of the file; thrown inside the reader only.
struct DomainError {
    std::string text;
};

// Holds what the walk of one file needs: the file's name for messages, the DomainFile being
// filled, the defaults read so far and the identifiers already seen. read fills it, and the other
// members serve read and throw through fail.
class DomainReader {
  public:
    DomainReader(const std::string& name, DomainFile& domain) : name_(name), domain_(domain) {}

    void read(const toml::table& top);

  private:
    enum class Part { defaults, admin, instance };

    // The message `key` with the file's name, the line and the column, then
    // `what` and `more` as {3} and {4}.
    [[noreturn]] void fail(const toml::source_region& where, const char* key,
                           const std::string& what, const std::string& more = "") const;
    std::string text_of(const toml::node& node, const toml::key& key) const;
    std::string root_path(const toml::node& node, const toml::key& key) const;
    const toml::table& table_of(const toml::node& node, const toml::key& key) const;
    void read_values(const toml::table& table, Part part, WantedInstance& into) const;
    bool read_secret_source(const toml::key& key, const toml::node& node, Part part,
                            std::map<std::string, SecretSource>& own) const;
    void read_instance(const toml::table& table, WantedInstance& instance) const;
    void check_unique(const WantedInstance& instance, const toml::source_region& where);

    const std::string& name_;
    DomainFile& domain_;
    // Holds the defaults table's values and secret sources. read_values refuses server_id there,
    // so its identifier stays unset.
    WantedInstance defaults_;
    // An identifier clashes with an earlier one when their folded forms match, and the stored line
    // goes into the message.
    std::map<std::string, int> lines_of_ids_;  // case-folded identifier: its line
};

// A table's keys in the order the file writes them (the parser keeps them
// sorted by name), so that the first mistake of the file is the one reported.
std::vector<std::pair<const toml::key*, const toml::node*>> in_file_order(
    const toml::table& table) {
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (const auto& [key, node] : table) {
        entries.emplace_back(&key, &node);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position& x = a.first->source().begin;
        const toml::source_position& y = b.first->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return entries;
}

// A name of a directory of its own inside the domain root, and of a service.
bool is_server_id_shape(const std::string& id) {
    // The byte is read as unsigned, so bytes of UTF-8 letters (0x80 and above) pass. Only bytes
    // below 0x20 and 0x7f count as control characters.
    const bool control = std::any_of(id.begin(), id.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // forbidden_server_id_character gives '\0' when the identifier holds no forbidden character.
    return !control && forbidden_server_id_character(id.c_str()) == '\0' &&
           !is_reserved_server_id(id.c_str());
}

// A port is a number, which a TOML file writes as one; the record holds text.
bool takes_integer(const InstanceField& field) {
    const std::string_view name = field.name;
    // A field takes an integer when it is numeric, is named port, or ends in _port. admin_port
    // qualifies, while a name of just _port is too short to.
    return field.number != nullptr || name == "port" ||
           (name.size() > 5 && name.substr(name.size() - 5) == "_port");
}

void DomainReader::fail(const toml::source_region& where, const char* key, const std::string& what,
                        const std::string& more) const {
    // A position of 0 is reported as 1, so the message always shows a line and a column from 1 up.
    const auto line = std::max<toml::source_index>(1, where.begin.line);
    const auto column = std::max<toml::source_index>(1, where.begin.column);
    throw DomainError{
        tool_text(key, {name_, std::to_string(line), std::to_string(column), what, more})};
}

std::string DomainReader::text_of(const toml::node& node, const toml::key& key) const {
    if (const auto* text = node.as_string()) {
        return text->get();
    }
    fail(node.source(), "domain_needs_string", std::string(key.str()));
}

std::string DomainReader::root_path(const toml::node& node, const toml::key& key) const {
    std::string path = text_of(node, key);
    // The absolute check uses the platform's notion of an absolute path, and runs before trailing
    // separators are removed.
    if (!std::filesystem::path(path).is_absolute()) {
        fail(node.source(), "domain_not_absolute", std::string(key.str()));
    }
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
        path.pop_back();
    }
    return path;
}

const toml::table& DomainReader::table_of(const toml::node& node, const toml::key& key) const {
    if (const auto* table = node.as_table()) {
        return *table;
    }
    fail(node.source(), "domain_needs_table", std::string(key.str()));
}

// `<secret>_file` or `<secret>_env`: where a password comes from. False when
// the key names no password source that `part` takes.
bool DomainReader::read_secret_source(const toml::key& key, const toml::node& node, Part part,
                                      std::map<std::string, SecretSource>& own) const {
    const std::string name(key.str());
    // _file is tried before _env. A key must be longer than its ending, so a key named just _file
    // is no source.
    for (const std::string_view end : {std::string_view("_file"), std::string_view("_env")}) {
        if (name.size() <= end.size() ||
            name.compare(name.size() - end.size(), end.size(), end) != 0) {
            continue;
        }
        const std::string field_name = name.substr(0, name.size() - end.size());
        const InstanceField* field = find_instance_field(field_name);
        // A key whose stem is no secret field with an option, or whose kind of instance does not
        // take it, goes back to read_values as an ordinary key.
        if (field == nullptr || !field->secret || field->option == nullptr ||
            (part != Part::defaults && !takes_field(*field, part == Part::instance))) {
            return false;
        }
        // own belongs to one table. admin_password_file and admin_password_env in the same table
        // fail. One in the defaults and the other in an instance do not; the instance's source
        // then replaces the defaults' whole entry.
        SecretSource& source = own[field_name];
        std::string& place = end == "_file" ? source.file : source.env;
        place = text_of(node, key);
        // An empty path or an empty variable name is refused at the value's position.
        if (place.empty()) {
            fail(node.source(), "domain_empty_value", name);
        }
        if (!source.file.empty() && !source.env.empty()) {
            fail(key.source(), "domain_secret_twice", field_name);
        }
        return true;
    }
    return false;
}

// The record's fields of one table; `part` says which kind of instance takes
// them. The defaults table takes every field that either kind does.
void DomainReader::read_values(const toml::table& table, Part part, WantedInstance& into) const {
    std::map<std::string, SecretSource> own;
    for (const auto& [key_entry, node_entry] : in_file_order(table)) {
        const toml::key& key = *key_entry;
        const toml::node& node = *node_entry;
        const std::string name(key.str());
        // These keys are read by read_instance, which walks the same table after this one.
        if (part == Part::instance && (name == "state" || name == "purge" || name == "server_id")) {
            continue;  // read_instance's
        }
        // Password sources are tried first, so a key such as admin_password_file never reaches the
        // field lookup below.
        if (read_secret_source(key, node, part, own)) {
            continue;
        }
        const InstanceField* field = find_instance_field(name);
        // The roots are top-level keys only. A field with no command-line option cannot be set
        // from the file either.
        const bool roots = name == "server_root" || name == "domain_root";
        if (field == nullptr || field->option == nullptr || roots ||
            (part != Part::defaults && !takes_field(*field, part == Part::instance))) {
            fail(key.source(), "domain_unknown_key", name);
        }
        // Passwords may only come from a _file or _env source, never written in the file itself.
        if (field->secret) {
            fail(key.source(), "domain_inline_secret", name);
        }
        // The defaults cannot name an instance, so server_id there is reported as an unknown key.
        if (part == Part::defaults && field->text == &InstanceSpec::server_id) {
            fail(key.source(), "domain_unknown_key", name);
        }
        // An integer is taken only by an integer field and is stored as its decimal text, so port
        // = 8080 and port = "8080" give the same value. A string is taken by any field. Anything
        // else, such as a float, a boolean or a table, fails with the type the field expects.
        if (const auto* number = node.as_integer(); number != nullptr && takes_integer(*field)) {
            into.values[name] = std::to_string(number->get());
        } else if (node.is_string()) {
            into.values[name] = text_of(node, key);
        } else {
            fail(node.source(),
                 takes_integer(*field) ? "domain_needs_number" : "domain_needs_string", name);
        }
    }
    // A source of the instance's own replaces the one of the defaults.
    for (auto& [name, source] : own) {
        into.secrets[name] = std::move(source);
    }
}

void DomainReader::read_instance(const toml::table& table, WantedInstance& instance) const {
    for (const auto& [key_entry, node_entry] : in_file_order(table)) {
        const toml::key& key = *key_entry;
        const toml::node& node = *node_entry;
        const std::string name(key.str());
        if (name == "server_id") {
            instance.server_id = text_of(node, key);
            if (instance.server_id.empty()) {
                fail(node.source(), "domain_empty_value", name);
            }
            // Also for an absent instance: its identifier names what a
            // removal, and a purge, would delete.
            if (!is_server_id_shape(instance.server_id)) {
                fail(node.source(), "domain_bad_server_id", instance.server_id);
            }
        } else if (name == "state") {
            const std::string state = text_of(node, key);
            if (state != "present" && state != "absent") {
                fail(node.source(), "domain_bad_state", state);
            }
            instance.present = state == "present";
        } else if (name == "purge") {
            const auto* flag = node.as_boolean();
            if (flag == nullptr) {
                fail(node.source(), "domain_needs_boolean", name);
            }
            instance.purge = flag->get();
        }
    }
    // server_id is required in every instance table. A missing one is reported at the table's own
    // position, after the table's other keys were checked.
    if (instance.server_id.empty()) {
        fail(table.source(), "domain_missing_key", "server_id");
    }
    // A purge is refused on an instance whose state is present, and the message points at the
    // purge key.
    if (instance.purge && instance.present) {
        fail(table.get("purge")->source(), "domain_purge_present", instance.server_id);
    }
}

void DomainReader::check_unique(const WantedInstance& instance, const toml::source_region& where) {
    // The service manager ignores case: "Shop" and "shop", "Été" and "été",
    // would share a service.
    auto [found, added] =
        lines_of_ids_.emplace(case_folded_name(instance.server_id), instance.line);
    if (!added) {
        fail(where, "domain_duplicate", instance.server_id, std::to_string(found->second));
    }
}

void DomainReader::read(const toml::table& top) {
    // admin and instances are only remembered during the walk and built after it. This way
    // defaults, server_root and domain_root apply wherever in the file they are written.
    const toml::table* admin = nullptr;
    const toml::array* instances = nullptr;
    for (const auto& [key_entry, node_entry] : in_file_order(top)) {
        const toml::key& key = *key_entry;
        const toml::node& node = *node_entry;
        const std::string name(key.str());
        if (name == "server_root") {
            domain_.server_root = root_path(node, key);
        } else if (name == "domain_root") {
            domain_.domain_root = root_path(node, key);
        } else if (name == "defaults") {
            read_values(table_of(node, key), Part::defaults, defaults_);
        } else if (name == "admin") {
            admin = &table_of(node, key);
        } else if (name == "instance") {
            instances = node.as_array();
            // An instance key written as a single table or an inline table, rather than as an
            // array of tables, fails here.
            if (instances == nullptr || !instances->is_array_of_tables()) {
                fail(node.source(), "domain_needs_tables", name);
            }
        } else {
            fail(key.source(), "domain_unknown_key", name);
        }
    }
    // server_root is the only required top-level key, and domain_root falls back to it.
    if (domain_.server_root.empty()) {
        fail(top.source(), "domain_missing_key", "server_root");
    }
    if (domain_.domain_root.empty()) {
        domain_.domain_root = domain_.server_root;
    }
    // What every instance shares, then its own values over them.
    auto start = [&](bool server, const toml::table& table) {
        WantedInstance instance;
        instance.server = server;
        instance.line = static_cast<int>(table.source().begin.line);
        for (const auto& [name, value] : defaults_.values) {
            // The defaults may hold fields of either kind, so each instance copies only those its
            // own kind takes. The names were checked against the field list when the defaults were
            // read.
            if (takes_field(*find_instance_field(name), server)) {
                instance.values[name] = value;
            }
        }
        for (const auto& [name, source] : defaults_.secrets) {
            if (takes_field(*find_instance_field(name), server)) {
                instance.secrets[name] = source;
            }
        }
        // The roots are set last and cannot be overridden, because read_values refuses them in
        // every table.
        instance.values["server_root"] = domain_.server_root;
        instance.values["domain_root"] = domain_.domain_root;
        return instance;
    };
    if (admin != nullptr) {
        WantedInstance instance = start(false, *admin);
        instance.server_id = kAdminServerId;
        read_values(*admin, Part::admin, instance);
        domain_.instances.push_back(std::move(instance));
    }
    if (instances == nullptr) {
        return;
    }
    for (const toml::node& node : *instances) {
        const toml::table& table = *node.as_table();
        WantedInstance instance = start(true, table);
        read_values(table, Part::instance, instance);
        read_instance(table, instance);
        // The reserved identifier is compared ignoring case, so Admin-Server is refused as well.
        if (same_name_ignoring_case(instance.server_id, kAdminServerId)) {
            fail(table.get("server_id")->source(), "domain_reserved_id", instance.server_id);
        }
        check_unique(instance, table.get("server_id")->source());
        instance.values["server_id"] = instance.server_id;
        domain_.instances.push_back(std::move(instance));
    }
}

}  // namespace

bool parse_domain_file(std::string_view text, const std::string& name, DomainFile& domain,
                       std::string& error) {
    // The DomainFile is reset at the start and again on any failure, so a caller never sees half a
    // file.
    domain = DomainFile{};
    domain.path = name;
    try {
        toml::table top = toml::parse(text, name);
        DomainReader(name, domain).read(top);
        return true;
    } catch (const toml::parse_error& failure) {
        const toml::source_region& where = failure.source();
        // Syntax errors get the same name, line and column form as the reader's own messages, with
        // the parser's description as {3}.
        error = tool_text("domain_syntax",
                          {name, std::to_string(std::max<toml::source_index>(1, where.begin.line)),
                           std::to_string(std::max<toml::source_index>(1, where.begin.column)),
                           std::string(failure.description())});
    } catch (const DomainError& failure) {
        error = failure.text;
    }
    domain = DomainFile{};
    return false;
}

bool read_domain_file(const std::string& path, DomainFile& domain, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = tool_text("domain_unreadable", {path, std::strerror(errno)});
        return false;
    }
    // The parser holds the whole text and its tree in memory: a file beyond
    // any domain's size is refused before it is read.
    std::error_code unknown;
    // Only a regular file's size is checked up front. If its size cannot be read, the bounded read
    // below decides.
    if (std::filesystem::is_regular_file(path, unknown)) {
        const std::uintmax_t size = std::filesystem::file_size(path, unknown);
        if (!unknown && size > kMaxDomainFileBytes) {
            error = tool_text("domain_too_large",
                              {path, std::to_string(size), std::to_string(kMaxDomainFileBytes)});
            return false;
        }
    }
    // Read bounded all the same: a pipe or device tells no size, and a file
    // may grow meanwhile.
    std::string text(kMaxDomainFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets eof and fail but not bad, so only a real read error stops here.
    if (in.bad()) {
        error = tool_text("domain_unreadable", {path, std::strerror(errno)});
        return false;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxDomainFileBytes) {
        error = tool_text("domain_stream_too_large", {path, std::to_string(kMaxDomainFileBytes)});
        return false;
    }
    return parse_domain_file(text, path, domain, error);
}

}  // namespace carvel::cli
