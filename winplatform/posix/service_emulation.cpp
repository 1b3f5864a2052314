// The service control manager over the machine-state database. Services never
// run here: a created service is stopped, and only a stop request or the test
// control changes its state.
#include <cstring>
#include <string>

#include "winplatform/posix/handle_table.h"
#include "winplatform/posix/injected_failures.h"
#include "winplatform/posix/machine_state.h"
#include "winplatform/posix/win32_api.h"

namespace carvel::emulation {
namespace {

// Each thread keeps its own error code, read by GetLastError and set by SetLastError and by fail;
// paths that succeed do not reset it here.
thread_local DWORD last_error = ERROR_SUCCESS;

// Upper bound in characters for service and display names, not counting the terminating NUL: a
// 256-character name passes and a 257-character one is refused.
constexpr size_t kMaxServiceNameLength = 256;
constexpr std::string_view kLocalSystem = "LocalSystem";

// One row of the services table. Handles refer to a row by id, so a row found through a handle
// always reflects the stored state at the time of the call.
struct ServiceRow {
    std::int64_t id = 0;
    std::string name;
    std::string display_name;
    DWORD service_type = 0;
    DWORD start_type = 0;
    DWORD error_control = 0;
    std::string binary_path;
    std::string load_order_group;
    std::string dependencies;  // names, each ended by a NUL
    std::string start_name;
    // A new service is stored as SERVICE_STOPPED; only apply_control changes the stored state in
    // this file.
    DWORD current_state = SERVICE_STOPPED;
    // Set by DeleteService on a service that is not stopped; the row is then removed when a stop
    // control brings it to SERVICE_STOPPED.
    bool marked_for_delete = false;
};

// The column order here must match the indices read_row uses, 0 to 11. The text ends in WHERE so
// that each lookup appends only its own condition.
constexpr const char* kServiceColumns =
    "SELECT id, name, display_name, service_type, start_type, error_control, binary_path,"
    " load_order_group, dependencies, start_name, current_state, marked_for_delete"
    " FROM services WHERE ";

// Dependencies are read as a blob because the list holds embedded NULs that a text read could cut
// short.
void read_row(const Statement& found, ServiceRow& row) {
    row.id = found.integer(0);
    row.name = found.text(1);
    row.display_name = found.text(2);
    row.service_type = static_cast<DWORD>(found.integer(3));
    row.start_type = static_cast<DWORD>(found.integer(4));
    row.error_control = static_cast<DWORD>(found.integer(5));
    row.binary_path = found.text(6);
    row.load_order_group = found.text(7);
    row.dependencies = found.blob(8);
    row.start_name = found.text(9);
    row.current_state = static_cast<DWORD>(found.integer(10));
    row.marked_for_delete = found.integer(11) != 0;
}

// Compares folded forms on both sides, so two names that fold alike find the same row. The SQL
// string is built once and kept in a function-local static.
bool service_by_name(Session& session, std::string_view name, ServiceRow& row) {
    static const std::string sql = std::string(kServiceColumns) + "folded = ?1";
    Statement find(session, sql.c_str());
    if (!find.bind_text(1, fold_name(name)).row()) {
        return false;
    }
    read_row(find, row);
    return true;
}

// Used by service_of to resolve a handle's stored id; false means the row has since been deleted.
bool service_by_id(Session& session, std::int64_t id, ServiceRow& row) {
    static const std::string sql = std::string(kServiceColumns) + "id = ?1";
    Statement find(session, sql.c_str());
    if (!find.bind(1, id).row()) {
        return false;
    }
    read_row(find, row);
    return true;
}

// One service-manager call as one transaction; a locked database reads as
// such, any other storage failure as a missing database.
template <typename Body>
DWORD service_call(Body&& body, Access access = Access::write) {
    // On StorageStatus::ok, the call's result is whatever run_transaction left in code, which
    // starts as success.
    long code = ERROR_SUCCESS;
    switch (run_transaction(body, code, access)) {
        case StorageStatus::ok:
            return static_cast<DWORD>(code);
        case StorageStatus::busy:
            return ERROR_SERVICE_DATABASE_LOCKED;
        case StorageStatus::failed:
            break;
    }
    return ERROR_DATABASE_DOES_NOT_EXIST;
}

// A service-manager call that changes nothing: no write lock, no wait.
template <typename Body>
DWORD service_read(Body&& body) {
    // Used by calls that only read or check the database. CreateServiceA, DeleteService and
    // ControlService go through service_call with write access.
    return service_call(body, Access::read);
}

DWORD manager_access(DWORD requested) {
    // MAXIMUM_ALLOWED or GENERIC_ALL grants everything, whatever else was asked.
    if (requested & (MAXIMUM_ALLOWED | GENERIC_ALL)) {
        return SC_MANAGER_ALL_ACCESS;
    }
    // Keeps the low 24 bits as asked and maps the generic bits below into manager rights.
    // SC_MANAGER_CONNECT is always added, so OpenServiceA and GetServiceKeyNameA work on any
    // manager handle.
    DWORD granted = (requested & 0x00FFFFFFu) | SC_MANAGER_CONNECT;
    if (requested & GENERIC_READ) {
        granted |= SC_MANAGER_ENUMERATE_SERVICE | SC_MANAGER_QUERY_LOCK_STATUS | READ_CONTROL;
    }
    if (requested & GENERIC_WRITE) {
        granted |= SC_MANAGER_CREATE_SERVICE | SC_MANAGER_MODIFY_BOOT_CONFIG | READ_CONTROL;
    }
    if (requested & GENERIC_EXECUTE) {
        granted |= SC_MANAGER_LOCK | READ_CONTROL;
    }
    return granted;
}

DWORD service_access(DWORD requested) {
    // Services follow the same mapping as managers but with service rights, and they get no
    // implicit right. For example, GENERIC_EXECUTE alone grants start, stop, pause/continue,
    // user-defined control and READ_CONTROL, but not SERVICE_INTERROGATE.
    if (requested & (MAXIMUM_ALLOWED | GENERIC_ALL)) {
        return SERVICE_ALL_ACCESS;
    }
    DWORD granted = requested & 0x00FFFFFFu;
    if (requested & GENERIC_READ) {
        granted |= SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS | SERVICE_INTERROGATE |
                   SERVICE_ENUMERATE_DEPENDENTS | READ_CONTROL;
    }
    if (requested & GENERIC_WRITE) {
        granted |= SERVICE_CHANGE_CONFIG | READ_CONTROL;
    }
    if (requested & GENERIC_EXECUTE) {
        granted |= SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                   SERVICE_USER_DEFINED_CONTROL | READ_CONTROL;
    }
    return granted;
}

// Accepts only a manager handle from the current session generation that holds every bit in
// needed. A handle from an earlier generation reads as invalid, not as denied.
DWORD manager_of(Session& session, SC_HANDLE handle, DWORD needed) {
    auto entry = find_service_handle(handle);
    if (!entry || !entry->manager || entry->generation != session.generation()) {
        return ERROR_INVALID_HANDLE;
    }
    return (entry->granted & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The service behind a handle. A service deleted since the handle was opened
// reads as marked for deletion, as it does on Windows until the handle closes.
DWORD service_of(Session& session, SC_HANDLE handle, DWORD needed, ServiceRow& row) {
    auto entry = find_service_handle(handle);
    // A manager handle passed where a service is expected is invalid. Access is checked before the
    // row is looked up.
    if (!entry || entry->manager || entry->generation != session.generation()) {
        return ERROR_INVALID_HANDLE;
    }
    if ((entry->granted & needed) != needed) {
        return ERROR_ACCESS_DENIED;
    }
    if (!service_by_id(session, entry->service_id, row)) {
        return ERROR_SERVICE_MARKED_FOR_DELETE;
    }
    return ERROR_SUCCESS;
}

bool valid_service_name(const char* name) {
    // Refuses a null or empty name and any name over the length bound. A slash or backslash
    // anywhere also refuses it.
    if (name == nullptr || *name == '\0' || std::strlen(name) > kMaxServiceNameLength) {
        return false;
    }
    return std::strpbrk(name, "/\\") == nullptr;
}

bool valid_service_type(DWORD type) {
    // The interactive flag is stripped before the base type is compared. A base that combines two
    // types, such as own and share process together, matches none and is refused.
    DWORD base = type & ~static_cast<DWORD>(SERVICE_INTERACTIVE_PROCESS);
    bool win32 = base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
    bool driver = base == SERVICE_KERNEL_DRIVER || base == SERVICE_FILE_SYSTEM_DRIVER;
    // Interactive is allowed only on Win32 types; a kernel driver with the interactive flag
    // returns false.
    if (type & SERVICE_INTERACTIVE_PROCESS) {
        return win32;
    }
    return win32 || driver;
}

bool is_driver(DWORD type) {
    // True when either driver bit is set, which decides whether a boot or system start type is
    // allowed.
    return (type & (SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER)) != 0;
}

// A double-NUL-ended list as names each ended by a NUL.
std::string dependency_list(const char* list) {
    std::string out;
    // Stops at the first empty name, that is, at the double NUL; a null list gives an empty
    // string. For example, the list "a\0b\0\0" becomes "a\0b\0".
    for (const char* name = list; name != nullptr && *name != '\0'; name += std::strlen(name) + 1) {
        out.append(name);
        out.push_back('\0');
    }
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    return fold_name(a) == fold_name(b);
}

DWORD check_parameters(LPCSTR name, LPCSTR display_name, DWORD type, DWORD start_type,
                       DWORD error_control, LPCSTR binary_path, LPDWORD tag, LPCSTR start_name) {
    // Name errors are reported before any other parameter error, so a bad name and a bad type
    // together give ERROR_INVALID_NAME.
    if (!valid_service_name(name) ||
        (display_name != nullptr && std::strlen(display_name) > kMaxServiceNameLength)) {
        return ERROR_INVALID_NAME;
    }
    // The checks are a missing binary path, an unknown type, a start type above disabled, or an
    // error control above critical. Start types below auto start are boot and system, and only
    // drivers may take them. A tag pointer is always refused.
    if (binary_path == nullptr || *binary_path == '\0' || !valid_service_type(type) ||
        start_type > SERVICE_DISABLED || error_control > SERVICE_ERROR_CRITICAL ||
        (start_type < SERVICE_AUTO_START && !is_driver(type)) || tag != nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Only LocalSystem may interact with the desktop.
    if ((type & SERVICE_INTERACTIVE_PROCESS) && start_name != nullptr &&
        !same_name(start_name, kLocalSystem)) {
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_SUCCESS;
}

// A service name or display name that another service already carries.
bool name_in_use(Session& session, std::string_view name, std::string_view display_name) {
    // One query covers three clashes: the new display name against other display names and against
    // other service names, and the new service name against other display names.
    Statement find(session,
                   "SELECT 1 FROM services WHERE display_folded = ?1 OR folded = ?1"
                   " OR display_folded = ?2 LIMIT 1");
    return find.bind_text(1, fold_name(display_name)).bind_text(2, fold_name(name)).row();
}

bool remove_service(Session& session, std::int64_t id) {
    Statement remove(session, "DELETE FROM services WHERE id = ?1");
    return remove.bind(1, id).run();
}

// Writes only the state column; marked_for_delete and the other fields are left as stored.
bool set_state(Session& session, std::int64_t id, DWORD state) {
    Statement update(session, "UPDATE services SET current_state = ?2 WHERE id = ?1");
    return update.bind(1, id).bind(2, state).run();
}

void fill_status(const ServiceRow& row, LPSERVICE_STATUS status) {
    // Zeroing leaves the checkpoint, wait hint and exit codes at 0, since services never actually
    // run.
    std::memset(status, 0, sizeof(*status));
    status->dwServiceType = row.service_type;
    status->dwCurrentState = row.current_state;
    // Stop and pause/continue are advertised only while running or paused. Pending and stopped
    // states accept no controls.
    if (row.current_state == SERVICE_RUNNING || row.current_state == SERVICE_PAUSED) {
        status->dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    }
}

DWORD access_for_control(DWORD control) {
    // A return of 0 marks the control as unsupported; ControlService refuses it before opening a
    // transaction, so apply_control only ever sees these four controls.
    switch (control) {
        case SERVICE_CONTROL_STOP:
            return SERVICE_STOP;
        case SERVICE_CONTROL_PAUSE:
        case SERVICE_CONTROL_CONTINUE:
            return SERVICE_PAUSE_CONTINUE;
        case SERVICE_CONTROL_INTERROGATE:
            return SERVICE_INTERROGATE;
        default:
            return 0;
    }
}

bool pending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ||
           state == SERVICE_CONTINUE_PENDING || state == SERVICE_PAUSE_PENDING;
}

// Applies a control to the row; the service answers at once.
DWORD apply_control(Session& session, ServiceRow& row, DWORD control) {
    if (row.current_state == SERVICE_STOPPED) {
        return ERROR_SERVICE_NOT_ACTIVE;
    }
    // A service that is starting or stopping takes no control, not even an
    // interrogation.
    if (row.current_state == SERVICE_START_PENDING || row.current_state == SERVICE_STOP_PENDING) {
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    }
    // Interrogation is answered for running, paused and the continue- and pause-pending states,
    // and it changes nothing.
    if (control == SERVICE_CONTROL_INTERROGATE) {
        return ERROR_SUCCESS;
    }
    // This catches the continue- and pause-pending states that remain after the two pending states
    // checked above.
    if (pending(row.current_state)) {
        return ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
    }
    // Continue is the only remaining control, so it resumes to running. A pause sent to an already
    // paused service simply stores paused again.
    DWORD next = control == SERVICE_CONTROL_STOP    ? SERVICE_STOPPED
                 : control == SERVICE_CONTROL_PAUSE ? SERVICE_PAUSED
                                                    : SERVICE_RUNNING;
    // The in-memory row is updated as well, so the status ControlService reports shows the new
    // state even after the row is deleted.
    row.current_state = next;
    // A service marked for deletion goes when it stops.
    if (next == SERVICE_STOPPED && row.marked_for_delete) {
        remove_service(session, row.id);
    } else {
        set_state(session, row.id, next);
    }
    return ERROR_SUCCESS;
}

template <typename Result>
Result fail(DWORD code, Result result) {
    // Sets the thread's error and passes result through, so every failure path is a single return.
    last_error = code;
    return result;
}

}  // namespace

}  // namespace carvel::emulation

using namespace carvel::emulation;

extern "C" {

// Returns the error set most recently on this thread by fail or SetLastError.
DWORD WINAPI GetLastError(void) {
    return last_error;
}

void WINAPI SetLastError(DWORD dwErrCode) {
    last_error = dwErrCode;
}

SC_HANDLE WINAPI OpenSCManagerA(LPCSTR lpMachineName, LPCSTR lpDatabaseName,
                                DWORD dwDesiredAccess) {
    // Any non-empty machine name counts as remote and fails before the database is touched.
    if (lpMachineName != nullptr && *lpMachineName != '\0') {
        return fail<SC_HANDLE>(RPC_S_SERVER_UNAVAILABLE, nullptr);
    }
    // Only the active services database is accepted; the comparison uses folded names.
    if (lpDatabaseName != nullptr && !same_name(lpDatabaseName, SERVICES_ACTIVE_DATABASEA)) {
        return fail<SC_HANDLE>(ERROR_DATABASE_DOES_NOT_EXIST, nullptr);
    }
    ServiceHandle manager{true, 0, manager_access(dwDesiredAccess), 0};
    // Runs as a read only to check injected failures and to stamp the handle with the session
    // generation. The handle is added to the table only after the transaction has succeeded.
    DWORD rc = service_read([&](Session& session) -> DWORD {
        if (auto injected = consume_injected_failure(session, "OpenSCManagerA", "")) {
            return static_cast<DWORD>(*injected);
        }
        manager.generation = session.generation();
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return fail<SC_HANDLE>(rc, nullptr);
    }
    return add_service_handle(manager);
}

SC_HANDLE WINAPI OpenServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, DWORD dwDesiredAccess) {
    ServiceHandle service{false, 0, service_access(dwDesiredAccess), 0};
    DWORD rc = service_read([&](Session& session) -> DWORD {
        // The manager handle is checked before the name, so a bad handle wins over a bad name.
        if (DWORD failed = manager_of(session, hSCManager, SC_MANAGER_CONNECT)) {
            return failed;
        }
        // A name no service can carry is invalid rather than missing.
        if (lpServiceName == nullptr || *lpServiceName == '\0' ||
            std::strpbrk(lpServiceName, "/\\") != nullptr) {
            return ERROR_INVALID_NAME;
        }
        if (auto injected = consume_injected_failure(session, "OpenServiceA", lpServiceName)) {
            return static_cast<DWORD>(*injected);
        }
        ServiceRow row;
        if (!service_by_name(session, lpServiceName, row)) {
            return ERROR_SERVICE_DOES_NOT_EXIST;
        }
        // The handle stores the row id, not the name, so later calls find the service by id.
        service.service_id = row.id;
        service.generation = session.generation();
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return fail<SC_HANDLE>(rc, nullptr);
    }
    return add_service_handle(service);
}

SC_HANDLE WINAPI CreateServiceA(SC_HANDLE hSCManager, LPCSTR lpServiceName, LPCSTR lpDisplayName,
                                DWORD dwDesiredAccess, DWORD dwServiceType, DWORD dwStartType,
                                DWORD dwErrorControl, LPCSTR lpBinaryPathName,
                                LPCSTR lpLoadOrderGroup, LPDWORD lpdwTagId, LPCSTR lpDependencies,
                                LPCSTR lpServiceStartName, LPCSTR) {
    ServiceHandle service{false, 0, service_access(dwDesiredAccess), 0};
    DWORD rc = service_call([&](Session& session) -> DWORD {
        // Needs SC_MANAGER_CREATE_SERVICE. The order of checks is access, then parameters, then
        // injected failure, then name clashes.
        if (DWORD failed = manager_of(session, hSCManager, SC_MANAGER_CREATE_SERVICE)) {
            return failed;
        }
        if (DWORD invalid =
                check_parameters(lpServiceName, lpDisplayName, dwServiceType, dwStartType,
                                 dwErrorControl, lpBinaryPathName, lpdwTagId, lpServiceStartName)) {
            return invalid;
        }
        if (auto injected = consume_injected_failure(session, "CreateServiceA", lpServiceName)) {
            return static_cast<DWORD>(*injected);
        }
        ServiceRow existing;
        // An exact name match is reported before any display-name clash; a service still pending
        // deletion reports marked for delete instead of exists.
        if (service_by_name(session, lpServiceName, existing)) {
            return existing.marked_for_delete ? ERROR_SERVICE_MARKED_FOR_DELETE
                                              : ERROR_SERVICE_EXISTS;
        }
        // The display name defaults to the service name, and that default is also checked for
        // clashes.
        std::string display = lpDisplayName != nullptr ? lpDisplayName : lpServiceName;
        if (name_in_use(session, lpServiceName, display)) {
            return ERROR_DUPLICATE_SERVICE_NAME;
        }
        Statement insert(session,
                         "INSERT INTO services(name, folded, display_name, display_folded,"
                         " service_type, start_type, error_control, binary_path,"
                         " load_order_group, dependencies, start_name, current_state)"
                         " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
        insert.bind_text(1, lpServiceName).bind_text(2, fold_name(lpServiceName));
        insert.bind_text(3, display).bind_text(4, fold_name(display));
        insert.bind(5, dwServiceType).bind(6, dwStartType).bind(7, dwErrorControl);
        insert.bind_text(8, lpBinaryPathName);
        insert.bind_text(9, lpLoadOrderGroup != nullptr ? lpLoadOrderGroup : "");
        insert.bind_blob(10, dependency_list(lpDependencies));
        // The start account defaults to LocalSystem. The final unnamed parameter is accepted but
        // not stored.
        insert.bind_text(11, lpServiceStartName != nullptr ? lpServiceStartName : kLocalSystem);
        insert.bind(12, SERVICE_STOPPED);
        if (!insert.run()) {
            return ERROR_DATABASE_DOES_NOT_EXIST;
        }
        // The new row's id comes from the insert just run in this same session.
        service.service_id = session.last_insert_id();
        service.generation = session.generation();
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return fail<SC_HANDLE>(rc, nullptr);
    }
    return add_service_handle(service);
}

BOOL WINAPI GetServiceKeyNameA(SC_HANDLE hSCManager, LPCSTR lpDisplayName, LPSTR lpServiceName,
                               LPDWORD lpcchBuffer) {
    std::string name;
    DWORD rc = service_read([&](Session& session) -> DWORD {
        if (DWORD failed = manager_of(session, hSCManager, SC_MANAGER_CONNECT)) {
            return failed;
        }
        // The buffer pointer may be null, but the display name and the length pointer may not.
        if (lpDisplayName == nullptr || lpcchBuffer == nullptr) {
            return ERROR_INVALID_PARAMETER;
        }
        Statement find(session, "SELECT name FROM services WHERE display_folded = ?1");
        if (!find.bind_text(1, fold_name(lpDisplayName)).row()) {
            return ERROR_SERVICE_DOES_NOT_EXIST;
        }
        name = find.text(0);
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return fail<BOOL>(rc, FALSE);
    }
    // The count excludes the terminating NUL; a buffer too small learns the length.
    DWORD length = static_cast<DWORD>(name.size());
    // The buffer must hold the length plus the NUL. For the name "Spooler" (7), a count of 7 fails
    // and reports 7, while a count of 8 copies it and reports 7.
    if (lpServiceName == nullptr || *lpcchBuffer <= length) {
        *lpcchBuffer = length;
        return fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    std::memcpy(lpServiceName, name.c_str(), name.size() + 1);
    *lpcchBuffer = length;
    return TRUE;
}

// Needs DELETE access on the handle. The handle itself stays open until CloseServiceHandle.
BOOL WINAPI DeleteService(SC_HANDLE hService) {
    DWORD rc = service_call([&](Session& session) -> DWORD {
        ServiceRow row;
        if (DWORD failed = service_of(session, hService, DELETE, row)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "DeleteService", row.name)) {
            return static_cast<DWORD>(*injected);
        }
        // A second delete through any handle fails while the first is still pending.
        if (row.marked_for_delete) {
            return ERROR_SERVICE_MARKED_FOR_DELETE;
        }
        // A stopped service goes at once; a running one when it stops.
        if (row.current_state == SERVICE_STOPPED) {
            // After removal, other handles to the service find no row, and service_of reports them
            // as marked for delete.
            remove_service(session, row.id);
        } else {
            Statement mark(session, "UPDATE services SET marked_for_delete = 1 WHERE id = ?1");
            mark.bind(1, row.id).run();
        }
        return ERROR_SUCCESS;
    });
    return rc == ERROR_SUCCESS ? TRUE : fail<BOOL>(rc, FALSE);
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus) {
    // The pointer and the control are checked before any transaction, so those failures need no
    // database.
    if (lpServiceStatus == nullptr) {
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    }
    DWORD needed = access_for_control(dwControl);
    if (needed == 0) {
        return fail<BOOL>(ERROR_INVALID_SERVICE_CONTROL, FALSE);
    }
    DWORD rc = service_call([&](Session& session) -> DWORD {
        ServiceRow row;
        if (DWORD failed = service_of(session, hService, needed, row)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "ControlService", row.name)) {
            return static_cast<DWORD>(*injected);
        }
        // The control's result is returned as the call's result, after fill_status has written the
        // status.
        DWORD result = apply_control(session, row, dwControl);
        // The status is reported for a refused control too.
        fill_status(row, lpServiceStatus);
        return result;
    });
    return rc == ERROR_SUCCESS ? TRUE : fail<BOOL>(rc, FALSE);
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus) {
    if (lpServiceStatus == nullptr) {
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    }
    // Only reads the stored row; the reported state is whatever the last control or the test
    // control left.
    DWORD rc = service_read([&](Session& session) -> DWORD {
        ServiceRow row;
        if (DWORD failed = service_of(session, hService, SERVICE_QUERY_STATUS, row)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "QueryServiceStatus", row.name)) {
            return static_cast<DWORD>(*injected);
        }
        fill_status(row, lpServiceStatus);
        return ERROR_SUCCESS;
    });
    return rc == ERROR_SUCCESS ? TRUE : fail<BOOL>(rc, FALSE);
}

BOOL WINAPI QueryServiceConfigA(SC_HANDLE hService, LPQUERY_SERVICE_CONFIGA lpServiceConfig,
                                DWORD cbBufSize, LPDWORD pcbBytesNeeded) {
    // Without somewhere to report the size, there is no way to tell the caller what is needed.
    if (pcbBytesNeeded == nullptr) {
        return fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
    }
    ServiceRow row;
    DWORD rc = service_read([&](Session& session) -> DWORD {
        if (DWORD failed = service_of(session, hService, SERVICE_QUERY_CONFIG, row)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "QueryServiceConfigA", row.name)) {
            return static_cast<DWORD>(*injected);
        }
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return fail<BOOL>(rc, FALSE);
    }
    // The texts follow the record in the caller's buffer.
    std::string dependencies = row.dependencies + '\0';
    // Each string counts its terminating NUL except dependencies, which already includes its ends.
    // For example, a 10-character path adds 11 bytes.
    size_t needed = sizeof(QUERY_SERVICE_CONFIGA) + row.binary_path.size() + 1 +
                    row.load_order_group.size() + 1 + dependencies.size() + row.start_name.size() +
                    1 + row.display_name.size() + 1;
    *pcbBytesNeeded = static_cast<DWORD>(needed);
    // The needed size is reported both when the buffer is too small and on success.
    if (lpServiceConfig == nullptr || cbBufSize < needed) {
        return fail<BOOL>(ERROR_INSUFFICIENT_BUFFER, FALSE);
    }
    // The string area starts right after the fixed record, and each field points into the caller's
    // buffer.
    char* text = reinterpret_cast<char*>(lpServiceConfig + 1);
    // Copies size bytes from value, so the embedded NULs in dependencies are kept, then advances
    // text past them.
    auto place = [&text](const std::string& value, size_t size) {
        char* start = text;
        std::memcpy(start, value.c_str(), size);
        text += size;
        return start;
    };
    lpServiceConfig->dwServiceType = row.service_type;
    lpServiceConfig->dwStartType = row.start_type;
    lpServiceConfig->dwErrorControl = row.error_control;
    lpServiceConfig->dwTagId = 0;
    lpServiceConfig->lpBinaryPathName = place(row.binary_path, row.binary_path.size() + 1);
    lpServiceConfig->lpLoadOrderGroup =
        place(row.load_order_group, row.load_order_group.size() + 1);
    lpServiceConfig->lpDependencies = place(dependencies, dependencies.size());
    lpServiceConfig->lpServiceStartName = place(row.start_name, row.start_name.size() + 1);
    lpServiceConfig->lpDisplayName = place(row.display_name, row.display_name.size() + 1);
    return TRUE;
}

// Only removes the entry from the handle table. No transaction is opened and the generation is not
// checked, so a handle from an earlier generation can still be closed.
BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject) {
    return remove_service_handle(hSCObject) ? TRUE : fail<BOOL>(ERROR_INVALID_HANDLE, FALSE);
}

}  // extern "C"
