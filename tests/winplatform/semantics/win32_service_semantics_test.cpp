// What this system relies on from the Win32 service control manager. Runs
// against our emulation and, built with mingw-w64, against Windows' own.
#include <vector>

#include "harness/check.h"
#include "semantics/machine_control.h"
#include "semantics/win32_fixtures.h"

namespace carvel::semantics {
namespace {

constexpr const char* kName = "CarvelSemanticsService";
constexpr const char* kOtherName = "CarvelSemanticsOther";
constexpr const char* kProgram = "\"C:\\Program Files\\carvel\\bin\\nimbusd-wdog.exe\"";
constexpr DWORD kType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;

// A service as this system creates it, after removing any left over.
SC_HANDLE create_test_service(SC_HANDLE manager, const char* name, const char* display_name) {
    remove_service(name);
    uninstalled_soon(name);
    return CreateServiceA(manager, name, display_name, SERVICE_ALL_ACCESS, kType,
                          SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kProgram, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
}

DWORD current_state(SC_HANDLE service) {
    SERVICE_STATUS status{};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

CHECK_CASE(Services, AMissingServiceCannotBeOpened) {
    Service manager(open_manager());
    REQUIRE(manager);
    remove_service(kName);
    SetLastError(0);
    Service service(OpenServiceA(manager.get(), kName, SERVICE_QUERY_STATUS));
    CHECK(!service);
    CHECK_EQ(GetLastError(), code(ERROR_SERVICE_DOES_NOT_EXIST));
    // A name no service can carry is refused as such, not looked up: to
    // service_exists that is a service that may exist.
    for (const char* invalid : {"", "Carvel/Semantics", "Carvel\\Semantics"}) {
        SetLastError(0);
        Service refused(OpenServiceA(manager.get(), invalid, SERVICE_QUERY_STATUS));
        CHECK(!refused);
        CHECK_EQ(GetLastError(), code(ERROR_INVALID_NAME));
    }
}

CHECK_CASE(Services, ACreatedServiceIsStoppedAndKeepsItsParameters) {
    Service manager(open_manager());
    REQUIRE(manager);
    Service created(create_test_service(manager.get(), kName, "Carvel Semantics (d:s)"));
    REQUIRE(created);
    CHECK_EQ(current_state(created.get()), code(SERVICE_STOPPED));
    created.close();

    Service opened(OpenServiceA(manager.get(), "carvelsemanticsSERVICE", SERVICE_ALL_ACCESS));
    REQUIRE(opened);
    DWORD needed = 0;
    CHECK(!QueryServiceConfigA(opened.get(), nullptr, 0, &needed));
    CHECK_EQ(GetLastError(), code(ERROR_INSUFFICIENT_BUFFER));
    std::vector<unsigned char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    REQUIRE(QueryServiceConfigA(opened.get(), config, needed, &needed));
    CHECK_EQ(config->dwServiceType, kType);
    CHECK_EQ(config->dwStartType, code(SERVICE_DEMAND_START));
    CHECK_EQ(config->dwErrorControl, code(SERVICE_ERROR_NORMAL));
    CHECK_EQ(std::string(config->lpBinaryPathName), kProgram);
    CHECK_EQ(std::string(config->lpDisplayName), "Carvel Semantics (d:s)");
    remove_service(kName);
}

CHECK_CASE(Services, CreatingAnInstalledNameFails) {
    Service manager(open_manager());
    REQUIRE(manager);
    Service first(create_test_service(manager.get(), kName, "Carvel Semantics One"));
    REQUIRE(first);
    Service second(CreateServiceA(manager.get(), "CARVELSEMANTICSSERVICE", "Carvel Semantics Two",
                                  SERVICE_ALL_ACCESS, kType, SERVICE_DEMAND_START,
                                  SERVICE_ERROR_NORMAL, kProgram, nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
    CHECK(!second);
    CHECK_EQ(GetLastError(), code(ERROR_SERVICE_EXISTS));
    // The display name is taken too.
    Service other(CreateServiceA(manager.get(), kOtherName, "Carvel Semantics One",
                                 SERVICE_ALL_ACCESS, kType, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_NORMAL, kProgram, nullptr, nullptr, nullptr, nullptr,
                                 nullptr));
    CHECK(!other);
    CHECK_EQ(GetLastError(), code(ERROR_DUPLICATE_SERVICE_NAME));
    // Windows also refuses a display name that another service carries as its
    // name, and a name that is another's display name; the emulation does
    // too. Wine accepts both, so it is not asserted here; this system's
    // service names and display names never meet.
    remove_service(kName);
    remove_service(kOtherName);
}

CHECK_CASE(Services, AStoppedServiceIsNotActive) {
    Service manager(open_manager());
    REQUIRE(manager);
    Service service(create_test_service(manager.get(), kName, "Carvel Semantics"));
    REQUIRE(service);
    for (DWORD control : {DWORD{SERVICE_CONTROL_INTERROGATE}, DWORD{SERVICE_CONTROL_STOP}}) {
        SERVICE_STATUS status{};
        CHECK(!ControlService(service.get(), control, &status));
        CHECK_EQ(GetLastError(), code(ERROR_SERVICE_NOT_ACTIVE));
    }
    remove_service(kName);
}

CHECK_CASE(Services, StoppingARunningOrPausedServiceLeavesItStopped) {
    for (DWORD state : {DWORD{SERVICE_RUNNING}, DWORD{SERVICE_PAUSED}}) {
        Service manager(open_manager());
        REQUIRE(manager);
        Service service(create_test_service(manager.get(), kName, "Carvel Semantics"));
        REQUIRE(service);
        if (!set_service_state(kName, state)) {
            SKIP_CASE("this machine cannot run the test service");
        }
        SERVICE_STATUS status{};
        CHECK(ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status));
        CHECK_EQ(status.dwCurrentState, state);
        CHECK(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
        CHECK_EQ(current_state(service.get()), code(SERVICE_STOPPED));
        remove_service(kName);
    }
}

CHECK_CASE(Services, ControlsNeedTheAccessTheHandleWasOpenedWith) {
    Service manager(open_manager());
    REQUIRE(manager);
    Service created(create_test_service(manager.get(), kName, "Carvel Semantics"));
    REQUIRE(created);
    Service query_only(OpenServiceA(manager.get(), kName, SERVICE_QUERY_STATUS));
    REQUIRE(query_only);
    SERVICE_STATUS status{};
    CHECK(!ControlService(query_only.get(), SERVICE_CONTROL_STOP, &status));
    CHECK_EQ(GetLastError(), code(ERROR_ACCESS_DENIED));
    CHECK(!DeleteService(query_only.get()));
    CHECK_EQ(GetLastError(), code(ERROR_ACCESS_DENIED));
    remove_service(kName);
}

// With every handle closed. While another handle to it is open, Windows (and
// Wine) keep a deleted service, marked for deletion: it still opens, and
// creating the name again fails with 1072. The emulation cannot see the
// handles of other processes and removes a stopped service at once; this
// system closes its handles before it creates a service again.
CHECK_CASE(Services, AStoppedServiceIsDeletedAtOnce) {
    {
        Service manager(open_manager());
        REQUIRE(manager);
        Service service(create_test_service(manager.get(), kName, "Carvel Semantics"));
        REQUIRE(service);
        CHECK(DeleteService(service.get()));
    }
    CHECK(!installed(kName));
    Service manager(open_manager());
    Service again(create_test_service(manager.get(), kName, "Carvel Semantics"));
    CHECK(again);
    remove_service(kName);
}

CHECK_CASE(Services, ARunningServiceStaysMarkedForDeletionUntilItStops) {
    Service manager(open_manager());
    REQUIRE(manager);
    Service service(create_test_service(manager.get(), kName, "Carvel Semantics"));
    REQUIRE(service);
    if (!set_service_state(kName, SERVICE_RUNNING)) {
        SKIP_CASE("this machine cannot run the test service");
    }
    CHECK(DeleteService(service.get()));
    CHECK(installed(kName));
    CHECK(!DeleteService(service.get()));
    CHECK_EQ(GetLastError(), code(ERROR_SERVICE_MARKED_FOR_DELETE));
    Service again(CreateServiceA(manager.get(), kName, "Carvel Semantics Again", SERVICE_ALL_ACCESS,
                                 kType, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, kProgram,
                                 nullptr, nullptr, nullptr, nullptr, nullptr));
    CHECK(!again);
    CHECK_EQ(GetLastError(), code(ERROR_SERVICE_MARKED_FOR_DELETE));

    SERVICE_STATUS status{};
    CHECK(ControlService(service.get(), SERVICE_CONTROL_STOP, &status));
    service.close();
    // Windows removes it once it has stopped and its last handle is closed,
    // without promising that the removal is done when the close returns (Wine
    // at times takes a moment longer); the emulation removes it at the stop.
    CHECK(uninstalled_soon(kName));
}

CHECK_CASE(Services, AStartingServiceCannotBeInterrogated) {
    Service manager(open_manager());
    REQUIRE(manager);
    Service service(create_test_service(manager.get(), kName, "Carvel Semantics"));
    REQUIRE(service);
    if (!set_service_state(kName, SERVICE_START_PENDING)) {
        SKIP_CASE("this machine cannot run the test service");
    }
    // So query_service_state reports a starting service as unavailable, with
    // this code, never as starting.
    SERVICE_STATUS status{};
    CHECK(!ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status));
    CHECK_EQ(GetLastError(), code(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
    CHECK_EQ(current_state(service.get()), code(SERVICE_START_PENDING));
    CHECK(set_service_state(kName, SERVICE_STOPPED));
    remove_service(kName);
}

CHECK_CASE(Services, AClosedHandleIsInvalid) {
    SC_HANDLE manager = open_manager();
    REQUIRE(manager != nullptr);
    CHECK(CloseServiceHandle(manager));
    CHECK(!CloseServiceHandle(manager));
    CHECK_EQ(GetLastError(), code(ERROR_INVALID_HANDLE));
}

// Not asserted: differences found between the emulation and Wine where this
// system does not depend on the answer.
// - A service name of more than 256 characters: the emulation refuses it as
//   invalid (123), as Windows documents; Wine fails with 31. Either way the
//   installation fails with the code in its message.
// - A display name of more than 256 characters: the emulation refuses it
//   (123), Wine accepts it.
// - No display name: the emulation takes the service name, Wine stores none.
// - Windows keeps a service's configuration in its key below
//   SYSTEM\CurrentControlSet\Services, which goes with the service; the
//   emulation keeps services apart from the registry.

}  // namespace
}  // namespace carvel::semantics
