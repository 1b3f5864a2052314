// What the Win32 suites need from the machine they run on beyond the Win32
// calls: a clean machine per case, a scratch directory, and the few changes
// only an administrator or a running service could make. Each machine (our
// emulation, a real Windows) has its own implementation; a change it cannot
// make returns false and the case that needs it is skipped.
#pragma once

#include <string>

#include "winplatform/win32.h"

namespace carvel::semantics {

bool begin_case(const char* name);
void end_case();
// Whether every change below is always possible here, so that no case may
// be skipped.
bool makes_every_change();

// A directory for the files of the current case.
std::string scratch_directory();

// Puts a service into a state (SERVICE_RUNNING, SERVICE_PAUSED, ...).
bool set_service_state(const char* service_name, DWORD state);
// Takes full access on a key below HKEY_LOCAL_MACHINE away: it still opens
// for reading.
bool deny_full_access(const char* path);
// Whether RegEnumValueA lists values in their creation order; Windows does
// not promise any order.
bool lists_values_in_creation_order();

}  // namespace carvel::semantics
