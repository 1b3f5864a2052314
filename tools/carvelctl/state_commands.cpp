// state registry [KEY] and state services: the emulated machine state as the
// registry editor and the service manager would show it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tools/carvelctl/machine_access.h"
#include "tools/carvelctl/reg_file_encoding.h"
#include "tools/carvelctl/subcommands.h"
#include "tools/carvelctl/tool_text.h"
#include "tools/machine_state_report.h"
#include "winplatform/win32.h"

namespace carvel::cli {

namespace {

using machine_state::MachineSnapshot;
using machine_state::RegistryKey;
using machine_state::RegistryValue;
using machine_state::ServiceEntry;

// KEY limits the dump to a subtree, empty meaning the whole registry; an empty output_file prints
// the text instead of writing a .reg file.
struct RegistryCommand {
    std::string key;
    std::string output_file;
};

// Returns false after storing the failure's exit code in status, for the caller to return. Returns
// true with the snapshot left empty when the whole state is asked for on a machine where nothing
// was ever registered.
bool read_snapshot(const std::string& subtree, bool with_registry, MachineSnapshot& snapshot,
                   CommandOutput& output, int& status) {
    if (subtree.empty() && machine_is_new()) {
        return true;  // nothing was ever registered on this machine
    }
    std::string where;
    std::string error;
    // read_machine tells where it failed as well as why, and both go into the message.
    if (!read_machine(subtree, with_registry, snapshot, where, error)) {
        status = output.fail(kExitFailure, tool_text("state_unreadable", {where, error}));
        return false;
    }
    return true;
}

// Gives two lowercase hex digits per byte with no separators: bytes 0x01 0xAB give "01ab".
std::string hex_bytes(const std::string& data) {
    std::string hex;
    for (unsigned char byte : data) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

nlohmann::json value_json(const RegistryValue& value) {
    nlohmann::json json = {{"name", value.name}, {"type", value.type}};
    // True when the data's only NUL is its last byte: "abc" plus a NUL qualifies, while empty data
    // or data with a second NUL inside does not.
    bool one_string = !value.data.empty() && value.data.back() == '\0' &&
                      value.data.find('\0') == value.data.size() - 1;
    // Only such REG_SZ values are shown as text, without the NUL; every other value, REG_SZ ones
    // included, is given as hex.
    if (value.type == REG_SZ && one_string) {
        json["text"] = value.data.substr(0, value.data.size() - 1);
    } else {
        json["hex"] = hex_bytes(value.data);
    }
    return json;
}

nlohmann::json keys_json(const std::vector<RegistryKey>& keys) {
    nlohmann::json list = nlohmann::json::array();
    for (const RegistryKey& key : keys) {
        nlohmann::json values = nlohmann::json::array();
        for (const RegistryValue& value : key.values) {
            values.push_back(value_json(value));
        }
        // Each key becomes an object with its path and its values in the snapshot's order.
        list.push_back({{"path", key.path}, {"values", values}});
    }
    return list;
}

// The unique_ptr closes the file on the early return; on success it is released and closed by hand
// so that a failing close, which can lose buffered data, is reported too.
bool write_file(const std::string& path, const std::string& bytes, std::string& error) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                         &std::fclose);
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        error = std::strerror(errno);
        return false;
    }
    if (std::fclose(file.release()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

int run_registry(const RegistryCommand& command, CommandOutput& output) {
    MachineSnapshot snapshot;
    int status = kExitSuccess;
    // KEY is turned into a path below the registry root, which read_snapshot reads with the
    // registry included.
    if (!read_snapshot(machine_state::registry_path_below_root(command.key), true, snapshot, output,
                       status)) {
        return status;
    }
    std::string text = machine_state::format_registry(snapshot.keys);
    // Without --output the UTF-8 text goes to the output, with the keys as JSON.
    if (command.output_file.empty()) {
        return output.succeed(text, {{"keys", keys_json(snapshot.keys)}});
    }
    std::string error;
    // The text is re-encoded for the registry editor only when it is written to a file.
    if (!write_file(command.output_file, utf16le_reg_file(text), error)) {
        return output.fail(kExitFailure,
                           tool_text("output_unwritable", {command.output_file, error}));
    }
    std::string count = std::to_string(snapshot.keys.size());
    return output.succeed(tool_text("state_written", {command.output_file, count}) + "\n",
                          {{"output", command.output_file}, {"key_count", snapshot.keys.size()}});
}

nlohmann::json services_json(const std::vector<ServiceEntry>& services) {
    nlohmann::json list = nlohmann::json::array();
    for (const ServiceEntry& service : services) {
        list.push_back({{"name", service.name},
                        {"display_name", service.display_name},
                        {"binary_path", service.binary_path},
                        {"service_type", service.service_type},
                        {"start_type", service.start_type},
                        {"error_control", service.error_control},
                        {"load_order_group", service.load_order_group},
                        {"dependencies", service.dependencies},
                        {"start_name", service.start_name},
                        {"current_state", service.current_state},
                        {"marked_for_delete", service.marked_for_delete}});
    }
    return list;
}

// Always reads the whole machine, without the registry, since only the services are shown.
int run_services(CommandOutput& output) {
    MachineSnapshot snapshot;
    int status = kExitSuccess;
    if (!read_snapshot("", false, snapshot, output, status)) {
        return status;
    }
    return output.succeed(machine_state::format_services(snapshot.services),
                          {{"services", services_json(snapshot.services)}});
}

}  // namespace

void add_state_commands(CLI::App& app, Subcommands& commands) {
    CLI::App* state = app.add_subcommand("state", "show " + machine_description());
    // state alone does nothing; one of its two subcommands is required.
    state->require_subcommand(1);

    auto registry = std::make_shared<RegistryCommand>();
    CLI::App* registry_app = state->add_subcommand(
        "registry", "the registry, or the subtree of KEY, in the .reg format (UTF-8 here)");
    registry_app->add_option("KEY", registry->key,
                             "HKEY_LOCAL_MACHINE\\..., HKLM\\... or a path below it");
    registry_app
        ->add_option("--output", registry->output_file,
                     "write a .reg file for Windows' registry editor: UTF-16LE with a "
                     "byte-order mark and CR LF")
        ->type_name("FILE");
    commands.push_back({registry_app, "state registry", [registry](CommandOutput& output) {
                            return run_registry(*registry, output);
                        }});

    CLI::App* services_app =
        state->add_subcommand("services", "the services with their parameters and state");
    // run_services needs no options, so it is stored as it is.
    commands.push_back({services_app, "state services", &run_services});
}

}  // namespace carvel::cli
