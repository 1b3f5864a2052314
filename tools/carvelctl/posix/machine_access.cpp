#include "tools/carvelctl/machine_access.h"

#include <sys/stat.h>

#include <cerrno>

#include "winplatform/posix/machine_state.h"

namespace carvel::cli {

std::string machine_description() {
    return std::string("the machine state in $") + emulation::kMachineStateVariable + " (default " +
           emulation::kDefaultMachineStatePath + ")";
}

std::string machine_place() {
    return emulation::machine_state_path();
}

bool machine_is_new() {
    struct stat info {};
    return stat(emulation::machine_state_path().c_str(), &info) != 0 && errno == ENOENT;
}

void read_machine_only() {
    emulation::use_machine_state_read_only();
}

// The state file is small and read in one transaction: registry and services
// come together whatever is asked for.
bool read_machine(const std::string& subtree, bool, machine_state::MachineSnapshot& snapshot,
                  std::string& where, std::string& error) {
    where = emulation::machine_state_path();
    return machine_state::read_machine_snapshot(where, subtree, snapshot, error);
}

}  // namespace carvel::cli
