// The machine of the Win32 suites here: a fresh emulated machine-state file
// per case, changed through the emulation's test control.
#include <stdlib.h>

#include <filesystem>

#include "semantics/machine_control.h"
#include "winplatform/posix/machine_state_control.h"

namespace carvel::semantics {

namespace {

std::string case_directory;

}  // namespace

bool begin_case(const char*) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "carvel-semantics-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    case_directory = pattern;
    return setenv("KORRIN_MACHINE_STATE", (case_directory + "/machine-state.db").c_str(), 1) == 0;
}

// The emulation can put a service into any state, deny access to any key,
// and lists values in creation order.
bool makes_every_change() {
    return true;
}

void end_case() {
    std::error_code ignored;
    std::filesystem::remove_all(case_directory, ignored);
    case_directory.clear();
}

std::string scratch_directory() {
    return case_directory;
}

bool set_service_state(const char* service_name, DWORD state) {
    return machine_control::set_service_state(service_name, state);
}

bool deny_full_access(const char* path) {
    return machine_control::deny_full_access(path);
}

bool lists_values_in_creation_order() {
    return true;
}

}  // namespace carvel::semantics
