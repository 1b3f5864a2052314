// The service-control operations and their codes, through the emulated
// service manager and its failure injection.
#include "winplatform/service_control.h"

#include <gtest/gtest.h>

#include "fixtures/temp_install.h"
#include "winplatform/posix/machine_state_control.h"

namespace carvel {
namespace {

using machine_control::InjectedFailure;
using testing::TempInstall;

// The one service name that every case creates, queries or injects failures against.
constexpr const char* kName = "KorrinOrbital7.0-d1_s1";

// Installed gives true and missing gives false. An OpenServiceA failure on a service that does not
// exist still gives true, because the code cannot tell it is missing. An OpenSCManagerA failure
// gives false even for an installed service.
TEST(ServiceControl, ExistsReportsTrueUnlessTheServiceIsKnownToBeMissing) {
    struct Row {
        const char* what;
        bool installed;
        InjectedFailure failure;
        bool exists;
    };
    const std::vector<Row> rows = {
        {"missing", false, {}, false},
        {"installed", true, {}, true},
        {"cannot be opened", false, {"OpenServiceA", 5}, true},
        {"no service manager", true, {"OpenSCManagerA", 5}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a fresh TempInstall, so a service created or a failure injected for one
        // row does not reach the next. A second create of the same name would fail with 1073.
        TempInstall install;
        if (row.installed) {
            ASSERT_EQ(create_service(kName, "d", "p.exe"), 0u);
        }
        // The default row has an empty call name, which means no failure is injected.
        if (!row.failure.call.empty()) {
            ASSERT_TRUE(machine_control::inject_failure(row.failure));
        }
        EXPECT_EQ(service_exists(kName), row.exists);
    }
}

// A service that is starting or stopping refuses the interrogation with 1061,
// as on Windows, so the query never reports starting or stopping.
TEST(ServiceControl, StateQueryMapsEveryReportedState) {
    struct Row {
        DWORD reported;
        service_state state;
        DWORD error;
    };
    const std::vector<Row> rows = {
        {SERVICE_STOPPED, service_state::stopped, 0},
        {SERVICE_START_PENDING, service_state::unavailable, 1061},
        {SERVICE_STOP_PENDING, service_state::unavailable, 1061},
        {SERVICE_RUNNING, service_state::running, 0},
        {SERVICE_CONTINUE_PENDING, service_state::running, 0},
        {SERVICE_PAUSE_PENDING, service_state::running, 0},
        {SERVICE_PAUSED, service_state::running, 0},
        {0, service_state::unavailable, 0},
        {8, service_state::unavailable, 0},
    };
    // One install serves all rows, and set_service_state overwrites the reported state before each
    // query.
    TempInstall install;
    ASSERT_EQ(create_service(kName, "d", "p.exe"), 0u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reported);
        ASSERT_TRUE(machine_control::set_service_state(kName, row.reported));
        // Presetting error to 99 shows that the query writes it on every path, including the 0 of
        // success.
        DWORD error = 99;
        EXPECT_EQ(query_service_state(kName, &error), row.state);
        EXPECT_EQ(error, row.error);
    }
}

// A failing call's own code comes back with unavailable. The exception is ControlService failing
// with 1062, the not-active case, which reads as stopped with error 0. A service that is not
// installed gives not_installed with 0.
TEST(ServiceControl, StateQueryFailuresCarryTheirCode) {
    struct Row {
        const char* what;
        bool installed;
        InjectedFailure failure;
        service_state state;
        DWORD error;
    };
    const std::vector<Row> rows = {
        {"not installed", false, {}, service_state::not_installed, 0},
        {"no service manager", true, {"OpenSCManagerA", 1065}, service_state::unavailable, 1065},
        {"cannot be opened", true, {"OpenServiceA", 5}, service_state::unavailable, 5},
        {"interrogation refused", true, {"ControlService", 5}, service_state::unavailable, 5},
        {"not active", true, {"ControlService", 1062}, service_state::stopped, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempInstall install;
        if (row.installed) {
            ASSERT_EQ(create_service(kName, "d", "p.exe"), 0u);
            // Running is set so that, without the injected failure, the query would report
            // running; each row's result then comes from its failure alone.
            ASSERT_TRUE(machine_control::set_service_state(kName, SERVICE_RUNNING));
        }
        if (!row.failure.call.empty()) {
            ASSERT_TRUE(machine_control::inject_failure(row.failure));
        }
        DWORD error = 99;
        EXPECT_EQ(query_service_state(kName, &error), row.state);
        EXPECT_EQ(error, row.error);
        // After each row no handle is left open, whichever call failed.
        EXPECT_EQ(machine_control::open_handle_count(), 0u);
    }
}

TEST(ServiceControl, CreateDeleteAndStopReturnTheFailingCallsCode) {
    TempInstall install;
    EXPECT_EQ(create_service(kName, "Display", "p.exe"), 0u);
    EXPECT_EQ(create_service(kName, "Other display", "p.exe"), 1073u);
    // A newly created service is stopped, so stopping it fails with 1062. A paused one can be
    // stopped and then queries as stopped.
    EXPECT_EQ(stop_service(kName), 1062u);
    ASSERT_TRUE(machine_control::set_service_state(kName, SERVICE_PAUSED));
    EXPECT_EQ(stop_service(kName), 0u);
    EXPECT_EQ(query_service_state(kName), service_state::stopped);
    EXPECT_EQ(delete_service(kName), 0u);
    EXPECT_EQ(query_service_state(kName), service_state::not_installed);
    // Once the service is deleted, deleting or stopping it again gives 1060.
    EXPECT_EQ(delete_service(kName), 1060u);
    EXPECT_EQ(stop_service(kName), 1060u);
    // The injected OpenSCManagerA failure stays in force for all three calls below, and each of
    // them returns its 1055.
    ASSERT_TRUE(machine_control::inject_failure({"OpenSCManagerA", 1055, "", 0, 0}));
    EXPECT_EQ(create_service(kName, "Display", "p.exe"), 1055u);
    EXPECT_EQ(delete_service(kName), 1055u);
    EXPECT_EQ(stop_service(kName), 1055u);
    EXPECT_EQ(machine_control::open_handle_count(), 0u);
}

}  // namespace
}  // namespace carvel
