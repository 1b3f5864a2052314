// A real service program for the Win32 suites on Windows: the machine control
// starts it in place of a test service's own program when a case needs that
// service running, paused or start-pending. It reports the state it was asked
// for and then answers controls the way a well-behaved service does: stop
// reports stopped before the control returns, pause and continue switch at
// once, interrogation just answers.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "test_service_protocol.h"

namespace {

// Longest a forgotten service lives before it stops on its own.
constexpr DWORD kLifetimeMs = 120 * 1000;

SERVICE_STATUS_HANDLE status_handle = nullptr;
SERVICE_STATUS status{};
HANDLE stopped = nullptr;

void report(DWORD state) {
    status.dwCurrentState = state;
    // A service that is still starting takes no controls.
    status.dwControlsAccepted =
        state == SERVICE_START_PENDING ? 0 : SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
    status.dwWaitHint = state == SERVICE_START_PENDING ? kLifetimeMs : 0;
    SetServiceStatus(status_handle, &status);
}

DWORD WINAPI handle_control(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
            report(SERVICE_STOPPED);
            SetEvent(stopped);
            return NO_ERROR;
        case SERVICE_CONTROL_PAUSE:
            report(SERVICE_PAUSED);
            return NO_ERROR;
        case SERVICE_CONTROL_CONTINUE:
            report(SERVICE_RUNNING);
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// argv: the service name, then the state word, the release event's name and
// the service type.
void WINAPI serve(DWORD argc, char** argv) {
    if (argc < 4) {
        return;
    }
    DWORD state = carvel::semantics::test_service::state_of_word(argv[1]);
    status_handle = RegisterServiceCtrlHandlerExA(argv[0], handle_control, nullptr);
    if (status_handle == nullptr) {
        return;
    }
    status.dwServiceType = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    stopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state == 0 || release == nullptr || stopped == nullptr) {
        status.dwWin32ExitCode = ERROR_INVALID_PARAMETER;
        report(SERVICE_STOPPED);
        return;
    }
    report(state);
    HANDLE waits[] = {stopped, release};
    if (WaitForMultipleObjects(2, waits, FALSE, kLifetimeMs) != WAIT_OBJECT_0) {
        report(SERVICE_STOPPED);
    }
    CloseHandle(release);
}

}  // namespace

// The command line names the service, for services that share a process.
int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    SERVICE_TABLE_ENTRYA table[] = {{argv[1], serve}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
