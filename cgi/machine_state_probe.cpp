/*
 * Opens the service control manager with full access and closes it again at once, so the check
 * touches no service. A failure becomes the error-page sentence with the error code; off Windows
 * that sentence names the machine state file and the variable that sets it.
 */
#include "cgi/machine_state_probe.h"

#include "winplatform/win32.h"
#if !defined(_WIN32)
#include "winplatform/posix/machine_state.h"
#endif

namespace carvel::newinst {
namespace {

// Where the state lives, for the administrator reading the page.
std::string state_location() {
#if defined(_WIN32)
    return "the service control manager of this machine";
#else
    return "the machine state file " + emulation::machine_state_path() + " (set by " +
           emulation::kMachineStateVariable + ")";
#endif
}

}  // namespace

std::string machine_state_problem() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (manager != nullptr) {
        CloseServiceHandle(manager);
        return {};
    }
    // Read straight after the failed open, before any string is built.
    DWORD code = GetLastError();
    return "The new server cannot be registered: " + state_location() +
           " cannot be opened for writing (error " + std::to_string(code) +
           "). The web server's user needs write access to it. Nothing was created.";
}

}  // namespace carvel::newinst
