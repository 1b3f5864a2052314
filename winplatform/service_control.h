// The service-control operations the system uses: existence, creation with
// the product's fixed parameters, deletion, stop and a state query.
#pragma once

#include <optional>
#include <string>

#include "winplatform/win32.h"

namespace carvel {

// What query_service_state reports.
enum class service_state {
    unavailable = 0,    // the query failed, or a state outside 1 to 7
    stopped = 1,        // stopped, or not active when interrogated
    starting = 2,       // start pending
    running = 3,        // running, continue pending, pause pending or paused
    stopping = 4,       // stop pending
    not_installed = 5,  // no service of that name
};

// True also when the service exists but cannot be opened; false when the
// service manager cannot be reached. Stores the code of the call that failed
// (0 when the service opened) when a place is given: a busy service manager
// (ERROR_SERVICE_DATABASE_LOCKED) answers neither yes nor no.
bool service_exists(const char* name, DWORD* reason = nullptr);

// 0 on success, ERROR_SERVICE_EXISTS (1073) when the name is installed,
// otherwise the code of the call that failed. The service runs
// nimbusd-wdog.exe on demand as LocalSystem, own process and interactive.
DWORD create_service(const char* name, const char* display_name, const char* program_path);

// The name of the service that carries the display name (without regard to
// case), nullopt when none does. Stores the code of the call that failed when
// the service manager could not answer (then nullopt says nothing).
std::optional<std::string> service_with_display_name(const char* display_name,
                                                     DWORD* reason = nullptr);

// What it takes to install a service again as it was.
struct ServiceConfig {
    std::string display_name;
    std::string program_path;
};
std::optional<ServiceConfig> service_config(const char* name);

// Each: 0 on success, else the code of the call that failed.
DWORD delete_service(const char* name);
DWORD stop_service(const char* name);

// Stores the error code (0 when the state was obtained or mapped) when a
// place is given.
service_state query_service_state(const char* name, DWORD* error_code = nullptr);

}  // namespace carvel
