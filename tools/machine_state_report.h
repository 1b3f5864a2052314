// Text forms of the emulated machine state for people: the registry in the
// Windows .reg export format, and the services with their parameters.
#pragma once

#include <string>
#include <vector>

#include "winplatform/posix/machine_state_snapshot.h"

namespace carvel::machine_state {

// "Windows Registry Editor Version 5.00", then one [HKEY_LOCAL_MACHINE\...]
// section per key with its values ("name"="text", dword:00000007, hex(N):..).
std::string format_registry(const std::vector<RegistryKey>& keys);

// One [Service <name>] section per service, with the values Windows keeps for
// it (DisplayName, ImagePath, Type, Start, ErrorControl, ObjectName) and its
// current state.
std::string format_services(const std::vector<ServiceEntry>& services);

// "HKEY_LOCAL_MACHINE\x", "HKLM\x" and "x" all name the key x below the root.
std::string registry_path_below_root(const std::string& key);

}  // namespace carvel::machine_state
