// A consistent read-only picture of the emulated machine: the registry (or a
// subtree) and every service, for the tool that shows it to people.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace carvel::machine_state {

struct RegistryValue {
    std::string name;  // empty for the default value
    std::uint32_t type = 0;
    std::string data;  // the stored bytes
};

struct RegistryKey {
    std::string path;  // below HKEY_LOCAL_MACHINE, '\' separated; empty for the root
    std::vector<RegistryValue> values;  // in creation order
};

struct ServiceEntry {
    std::string name;
    std::string display_name;
    std::uint32_t service_type = 0;
    std::uint32_t start_type = 0;
    std::uint32_t error_control = 0;
    std::string binary_path;
    std::string load_order_group;
    std::vector<std::string> dependencies;
    std::string start_name;
    std::uint32_t current_state = 0;
    bool marked_for_delete = false;
};

struct MachineSnapshot {
    std::vector<RegistryKey> keys;       // a key before its subkeys, siblings in enumeration order
    std::vector<ServiceEntry> services;  // by name, case-insensitively
};

// Reads the state file read-only in one transaction; keys from `subtree` (a
// path below HKEY_LOCAL_MACHINE, empty for all) down. Returns false with a
// reason when the file or the subtree is missing or unreadable.
bool read_machine_snapshot(const std::string& state_path, const std::string& subtree,
                           MachineSnapshot& snapshot, std::string& error);

}  // namespace carvel::machine_state
