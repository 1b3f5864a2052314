/*
 * Wraps the service-manager calls into single operations. Each one opens the local manager through
 * open_manager, opens the named service, acts on it, and lets ServiceHandle close both handles on
 * every return path. A failure comes back as the GetLastError code of the first call that failed,
 * or 0. Some operations turn one particular code into an answer instead:
 * ERROR_SERVICE_DOES_NOT_EXIST becomes absent or not installed, and ERROR_SERVICE_NOT_ACTIVE
 * becomes stopped. Nothing is shared between calls.
 */
#include "winplatform/service_control.h"

#include <vector>

namespace carvel {

namespace {

// SERVICE_WIN32_OWN_PROCESS 0x10 | SERVICE_INTERACTIVE_PROCESS 0x100 gives 0x110.
constexpr DWORD kServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
// A service name is at most 256 characters; the buffer has room for the NUL.
constexpr DWORD kMaxServiceNameSize = 257;

// A service-manager handle closed when it goes.
class ServiceHandle {
  public:
    // Takes ownership of the handle. Null is accepted and means nothing to close, which is how a
    // failed open is held.
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_ != nullptr) {
            CloseServiceHandle(handle_);
        }
    }
    // Copying is deleted so that exactly one object closes a given handle; a copy would close it
    // twice.
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;

    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

  private:
    SC_HANDLE handle_;
};

// A null machine name selects the local machine. On failure it returns null and leaves the reason
// in GetLastError.
SC_HANDLE open_manager() {
    return OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
}

// Opens the manager and the service with full access and applies the action:
// 0, or the code of the first call that failed.
template <typename Action>
DWORD on_service(const char* name, Action action) {
    // The service is declared after the manager, so its handle is destroyed and closed first.
    ServiceHandle manager(open_manager());
    if (!manager) {
        return GetLastError();
    }
    ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service) {
        return GetLastError();
    }
    // The return value, GetLastError included, is computed before the destructors run, so closing
    // the handles cannot replace the error code first.
    return action(service.get()) ? 0 : GetLastError();
}

// For example SERVICE_PAUSED (7) maps to running, while 0 or 8 map to unavailable.
service_state state_of(DWORD current_state) {
    switch (current_state) {
        case SERVICE_STOPPED:
            return service_state::stopped;
        case SERVICE_START_PENDING:
            return service_state::starting;
        case SERVICE_STOP_PENDING:
            return service_state::stopping;
        case SERVICE_RUNNING:
        case SERVICE_CONTINUE_PENDING:
        case SERVICE_PAUSE_PENDING:
        case SERVICE_PAUSED:
            return service_state::running;
        default:
            return service_state::unavailable;
    }
}

// Writes error only on the failure paths and on the paths that map a code to an answer. The caller
// must set it to 0 beforehand, as query_service_state does.
service_state interrogate(const char* name, DWORD& error) {
    ServiceHandle manager(open_manager());
    if (!manager) {
        error = GetLastError();
        return service_state::unavailable;
    }
    ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service) {
        error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST) {
            error = 0;
            return service_state::not_installed;
        }
        return service_state::unavailable;
    }
    SERVICE_STATUS status{};
    // A service that is not running answers the interrogation with ERROR_SERVICE_NOT_ACTIVE. That
    // code is reported as stopped with error 0, not as a failure.
    if (!ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status)) {
        error = GetLastError();
        if (error == ERROR_SERVICE_NOT_ACTIVE) {
            error = 0;
            return service_state::stopped;
        }
        return service_state::unavailable;
    }
    return state_of(status.dwCurrentState);
}

}  // namespace

// Asks only for SERVICE_QUERY_STATUS. Traced outcomes: an open service gives true and 0;
// ERROR_SERVICE_DOES_NOT_EXIST (1060) gives false and 1060; ERROR_ACCESS_DENIED (5) gives true and
// 5.
bool service_exists(const char* name, DWORD* reason) {
    DWORD failed = 0;
    bool exists = false;
    ServiceHandle manager(open_manager());
    if (!manager) {
        failed = GetLastError();
    } else if (ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS));
               service) {
        exists = true;
    } else {
        failed = GetLastError();
        exists = failed != ERROR_SERVICE_DOES_NOT_EXIST;
    }
    if (reason != nullptr) {
        *reason = failed;
    }
    return exists;
}

DWORD create_service(const char* name, const char* display_name, const char* program_path) {
    ServiceHandle manager(open_manager());
    if (!manager) {
        return GetLastError();
    }
    // This check only catches a name that opens. Any other open failure falls through, and
    // CreateServiceA decides the outcome.
    if (ServiceHandle existing(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS)); existing) {
        return ERROR_SERVICE_EXISTS;
    }
    // Null group, tag, dependencies, account and password take the defaults. The new handle is
    // closed at once, because only success matters.
    ServiceHandle created(CreateServiceA(
        manager.get(), name, display_name, SERVICE_ALL_ACCESS, kServiceType, SERVICE_DEMAND_START,
        SERVICE_ERROR_NORMAL, program_path, nullptr, nullptr, nullptr, nullptr, nullptr));
    return created ? 0 : GetLastError();
}

std::optional<std::string> service_with_display_name(const char* display_name, DWORD* reason) {
    DWORD failed = 0;
    std::optional<std::string> found;
    ServiceHandle manager(open_manager());
    // Zeroed, and size passes the 257-character capacity in. A name is copied out only on success.
    char name[kMaxServiceNameSize] = {};
    DWORD size = sizeof name;
    if (!manager) {
        failed = GetLastError();
    } else if (GetServiceKeyNameA(manager.get(), display_name, name, &size)) {
        found = std::string(name);
    } else if (GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST) {
        failed = GetLastError();
    }
    if (reason != nullptr) {
        *reason = failed;
    }
    return found;
}

std::optional<ServiceConfig> service_config(const char* name) {
    ServiceHandle manager(open_manager());
    if (!manager) {
        return std::nullopt;
    }
    ServiceHandle service(OpenServiceA(manager.get(), name, SERVICE_QUERY_CONFIG));
    if (!service) {
        return std::nullopt;
    }
    DWORD needed = 0;
    // The probe's own FALSE result is ignored; only the size it reports is used. A size of 0 means
    // the probe gave nothing to go on.
    QueryServiceConfigA(service.get(), nullptr, 0, &needed);
    if (needed == 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(needed);
    auto* config = reinterpret_cast<LPQUERY_SERVICE_CONFIGA>(buffer.data());
    if (!QueryServiceConfigA(service.get(), config, needed, &needed)) {
        return std::nullopt;
    }
    // The texts point into buffer, so they are copied into strings before buffer is freed. Null
    // pointers become empty strings.
    return ServiceConfig{config->lpDisplayName ? config->lpDisplayName : "",
                         config->lpBinaryPathName ? config->lpBinaryPathName : ""};
}

DWORD delete_service(const char* name) {
    return on_service(name, [](SC_HANDLE service) { return DeleteService(service); });
}

DWORD stop_service(const char* name) {
    return on_service(name, [](SC_HANDLE service) {
        // The status returned by the stop request is not used.
        SERVICE_STATUS status{};
        return ControlService(service, SERVICE_CONTROL_STOP, &status);
    });
}

service_state query_service_state(const char* name, DWORD* error_code) {
    DWORD error = 0;
    service_state state = interrogate(name, error);
    if (error_code != nullptr) {
        *error_code = error;
    }
    return state;
}

}  // namespace carvel
