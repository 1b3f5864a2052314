// list: the instances registered on this machine, read from the registry and
// the service manager as they are (the emulation here, Windows there), with
// what their files say and whether the files are still there.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "provisioning/instance_paths.h"
#include "tools/carvelctl/machine_access.h"
#include "tools/carvelctl/port_check.h"
#include "tools/carvelctl/subcommands.h"
#include "tools/carvelctl/tool_text.h"
#include "winplatform/instance_registry.h"
#include "winplatform/service_control.h"

namespace carvel::cli {

namespace fs = std::filesystem;

namespace {

// One row of the listing. Empty fields print as "-", and directory_exists adds the missing marker.
struct ListedInstance {
    std::string server_id;
    std::string domain;
    std::string directory;
    std::string http_port;
    std::string service;
    std::string state;
    bool directory_exists = false;
};

// service_state::unavailable falls through to "unknown", like any value not named here.
const char* state_name(service_state state) {
    switch (state) {
        case service_state::stopped:
            return "stopped";
        case service_state::starting:
            return "starting";
        case service_state::running:
            return "running";
        case service_state::stopping:
            return "stopping";
        case service_state::not_installed:
            return "not installed";
        case service_state::unavailable:
            break;
    }
    return "unknown";
}

ListedInstance describe(const std::string& service) {
    ListedInstance instance;
    instance.service = service;
    instance.directory = registered_instance_directory(service);
    fs::path directory(instance.directory);
    // The identifier is the last path component and the domain comes from the parent. An empty
    // registered directory leaves both empty.
    instance.server_id = directory.filename().string();
    instance.domain = holding_name(directory.parent_path().string().c_str());
    std::error_code error;
    instance.directory_exists = fs::is_directory(directory, error);
    // The port is read from config/server.xml even when the directory is gone, so it may come back
    // empty.
    instance.http_port = http_port_of(instance.directory + "/config/server.xml");
    instance.state = state_name(query_service_state(service.c_str()));
    return instance;
}

// Only the instances held directly in that directory, when one is given.
bool in_domain(const ListedInstance& instance, const std::string& domain_root) {
    if (domain_root.empty()) {
        return true;
    }
    std::error_code error;
    // Both sides are made canonical, so trailing separators or ".." still compare equal. Errors
    // are not reported, and the paths are compared as they came out.
    fs::path wanted = fs::weakly_canonical(trimmed_domain_root(domain_root.c_str()), error);
    fs::path holder = fs::weakly_canonical(fs::path(instance.directory).parent_path(), error);
    // Once a filter is given, a registration with no directory never matches it.
    return !instance.directory.empty() && wanted == holder;
}

std::string cell(const std::string& text) {
    return text.empty() ? "-" : text;
}

// Characters, not bytes: a column holding "DOMÄNE" is as wide as it looks.
size_t display_width(const std::string& text) {
    size_t width = 0;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes count.
        // "DOMÄNE" is 7 bytes but has width 6.
        width += (c & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

std::string table(const std::vector<ListedInstance>& instances) {
    // The header row comes first, so the column widths also cover the headings.
    std::vector<std::vector<std::string>> rows = {
        {tool_text("list_id"), tool_text("list_domain"), tool_text("list_port"),
         tool_text("list_state"), tool_text("list_service"), tool_text("list_directory")}};
    for (const ListedInstance& instance : instances) {
        std::string directory = cell(instance.directory);
        if (!instance.directory_exists) {
            directory += " " + tool_text("list_missing");
        }
        rows.push_back({cell(instance.server_id), cell(instance.domain), cell(instance.http_port),
                        instance.state, instance.service, directory});
    }
    std::vector<size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (size_t i = 0; i < row.size(); ++i) {
            widths[i] = std::max(widths[i], display_width(row[i]));
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) {
                // Each cell is padded to its column width plus two spaces, so "ab" in a 6-wide
                // column gets 6 spaces. The last column is not padded, so lines have no trailing
                // spaces.
                line += std::string(widths[i] - display_width(row[i]) + 2, ' ');
            }
        }
        text += line + "\n";
    }
    return text;
}

int run_list(const std::string& domain_root, CommandOutput& output) {
    std::vector<ListedInstance> instances;
    // The JSON still carries an empty "instances" array, so scripts see the same shape as a normal
    // empty answer.
    if (machine_is_new()) {
        // Nothing was ever registered here; reading makes no machine state.
        return output.succeed(tool_text("list_empty", {machine_place()}) + "\n",
                              {{"instances", nlohmann::json::array()}});
    }
    LONG error = ERROR_SUCCESS;
    std::vector<std::string> services = registered_service_names(&error);
    // A registry read error ends the command with its numeric code, so an empty list never hides
    // it.
    if (error != ERROR_SUCCESS) {
        return output.fail(kExitFailure, tool_text("registry_unreadable", {std::to_string(error)}));
    }
    for (const std::string& service : services) {
        ListedInstance instance = describe(service);
        // Every service is described before filtering, because in_domain needs the directory from
        // describe.
        if (in_domain(instance, domain_root)) {
            instances.push_back(std::move(instance));
        }
    }
    nlohmann::json list = nlohmann::json::array();
    for (const ListedInstance& instance : instances) {
        list.push_back({{"server_id", instance.server_id},
                        {"domain", instance.domain},
                        {"instance_directory", instance.directory},
                        {"directory_exists", instance.directory_exists},
                        {"http_port", instance.http_port},
                        {"service_name", instance.service},
                        {"service_state", instance.state}});
    }
    // An empty answer names what it read: a mistyped KORRIN_MACHINE_STATE
    // shows at once.
    std::string text =
        instances.empty() ? tool_text("list_empty", {machine_place()}) + "\n" : table(instances);
    return output.succeed(text, {{"instances", list}});
}

}  // namespace

void add_list_command(CLI::App& app, Subcommands& commands) {
    // The string is shared with the stored lambda, so the value the parser writes is still there
    // when the command runs after parsing. An empty value means no filter.
    auto domain_root = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand(
        "list",
        "the registered instances: identifier, domain, HTTP port, service and its state, "
        "instance directory (and whether it still exists)");
    sub->add_option("--domain-root", *domain_root, "only the instances held in this directory")
        ->type_name("DIR");
    commands.push_back({sub, "list", [domain_root](CommandOutput& output) {
                            return run_list(*domain_root, output);
                        }});
}

}  // namespace carvel::cli
