// Test control of the emulated machine, for tests only (the library
// carvel_platform_test_control, never linked into what ships): failures
// injected into named calls, keys denied full access, services put into a
// state. Everything is stored in the machine state, so it reaches other
// processes (a CGI program, a JVM) that use the same state file; injected
// failures are looked up there only when started with
// KORRIN_MACHINE_INJECTION=1, here from the first inject_failure on.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "winplatform/posix/machine_state.h"
#include "winplatform/posix/win32_api.h"

namespace carvel::machine_control {

struct InjectedFailure {
    InjectedFailure() = default;
    InjectedFailure(std::string call_name, DWORD failure_code, std::string call_subject = "",
                    int skipped = 0, int repeated = 1)
        : call(std::move(call_name)),
          code(failure_code),
          subject(std::move(call_subject)),
          skip(skipped),
          times(repeated) {}

    std::string call;     // the Win32 name, e.g. "RegSetValueExA"
    DWORD code = 0;       // what the call returns (or GetLastError reports)
    std::string subject;  // empty: any; else the sub-key path, value name or
                          // service name the call is made for (any case)
    int skip = 0;         // let this many matching calls succeed first
    int times = 1;        // fail this many calls; 0 fails every one
};

// Each returns false when the machine state cannot be changed or, for the
// key and service, when it does not exist.
bool inject_failure(const InjectedFailure& failure);
bool clear_injected_failures();  // and turns injection off again
// Path below HKEY_LOCAL_MACHINE. A denied key opens for reading only; it
// cannot be written, deleted, or given subkeys.
bool deny_full_access(const char* path, bool denied = true);
// Any state value, also one outside 1 to 7. Stopping a service that is
// marked for deletion removes it.
bool set_service_state(const char* service_name, DWORD state);

// Registry and service handles that this process holds open.
std::size_t open_handle_count();
// Transactions of this process so far.
emulation::TransactionCounts transaction_counts();

}  // namespace carvel::machine_control
