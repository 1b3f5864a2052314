// The instance records under the vendor key, the event-log sources, and their
// bulk removal, through the emulated registry and its failure injection.
#include "winplatform/instance_registry.h"

#include <gtest/gtest.h>

#include "fixtures/temp_install.h"
#include "platform_test_support.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/service_control.h"

namespace carvel {
namespace {

using machine_control::InjectedFailure;
using semantics::create_key;
using semantics::Key;
using semantics::subkey_names;
using testing::platform_spec;
using testing::ProvisioningCatalogScope;
using testing::registry_text;
using testing::services_text;
using testing::TempInstall;

constexpr const char* kAdminService = "KorrinOrbital7.0-b_admin-server";
constexpr const char* kServerService = "KorrinOrbital7.0-d1_s1";
// The event-source keys are created under this key, and the tests read them back through
// registry_text.
constexpr const char* kEventLog = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

// The spec names the instance "admin", yet the expected registry text records it as
// "admin-server", with the configuration path under that directory.
InstanceSpec admin_spec() {
    InstanceSpec spec = platform_spec("C:/inst", "C:/a/b", "admin");
    spec.service_name = kAdminService;
    return spec;
}

InstanceSpec server_spec() {
    InstanceSpec spec = platform_spec("C:/inst", "C:/srv/domains/d1", "s1");
    spec.service_name = kServerService;
    return spec;
}

// Members are built in declaration order, so the catalog scope is made from the server root of an
// install that already exists.
class InstanceRegistry : public ::testing::Test {
  protected:
    TempInstall install_;
    ProvisioningCatalogScope catalog_{install_.server_root()};
};

// The false second argument selects the administration server. Only that kind writes InstallPath
// and MinorVersion on the 7.0 key; a false ErrorMessage means success.
TEST_F(InstanceRegistry, AdministrationServerMarksTheVendorKey) {
    EXPECT_FALSE(write_instance_registry(admin_spec(), false));
    EXPECT_EQ(registry_text("SOFTWARE\\Korrin"), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0]
"InstallPath"="C:/inst"
"MinorVersion"="0"

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0\KorrinOrbital7.0-b_admin-server]
"ConfigurationPath"="C:\\a\\b\\admin-server\\config"
"InstanceName"="admin-server"

)");
}

// For a server instance the 7.0 key is created only as the parent of the instance key and gets no
// values.
TEST_F(InstanceRegistry, ServerInstanceWritesNothingOnTheVendorKey) {
    EXPECT_FALSE(write_instance_registry(server_spec(), true));
    EXPECT_EQ(registry_text("SOFTWARE\\Korrin"), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0\KorrinOrbital7.0-d1_s1]
"ConfigurationPath"="C:\\srv\\domains\\d1\\s1\\config"
"InstanceName"="s1"

)");
}

// An injected failure gives the call, the error code and, here, a key path or a value name as its
// subject. registry is the expected text of SOFTWARE\Korrin after the call, or the "missing" text
// when that key was never created.
struct FailureRow {
    const char* what;
    bool is_server;
    InjectedFailure failure;
    const char* message;  // empty: success
    const char* registry;
};

TEST(InstanceRegistryFailures, EachFailureEndsWhereItShould) {
    // The rows trace the order of the writes. A refused vendor key is skipped, but the instance
    // key is still written. A failed InstallPath stops the write before MinorVersion and the
    // instance key. A failed MinorVersion leaves InstallPath written. A refused instance key
    // leaves no Korrin key at all. A failed ConfigurationPath or InstanceName reports the
    // backslashed configuration path with the injected code (1016 or 5).
    const std::vector<FailureRow> rows = {
        {"vendor key unavailable: silently skipped",
         false,
         {"RegCreateKeyExA", 5, "SOFTWARE\\Korrin\\Orbital\\7.0"},
         "",
         R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0\KorrinOrbital7.0-b_admin-server]
"ConfigurationPath"="C:\\a\\b\\admin-server\\config"
"InstanceName"="admin-server"

)"},
        {"InstallPath refused",
         false,
         {"RegSetValueExA", 5, "InstallPath"},
         "ERR_FAILURE_SETTING_REGISTRY_KEY|InstallPath",
         R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0]

)"},
        {"MinorVersion refused",
         false,
         {"RegSetValueExA", 5, "MinorVersion"},
         "ERR_FAILURE_SETTING_REGISTRY_KEY|MinorVersion",
         R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0]
"InstallPath"="C:/inst"

)"},
        {"instance key refused",
         true,
         {"RegCreateKeyA", 5, "SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d1_s1"},
         "ERR_CREATE_REGISTRY_KEYS|SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d1_s1|5",
         "missing: no registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin"},
        {"ConfigurationPath refused",
         true,
         {"RegSetValueExA", 1016, "ConfigurationPath"},
         "ERR_SET_REGISTRY_KEYS|C:\\srv\\domains\\d1\\s1\\config|1016",
         R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0\KorrinOrbital7.0-d1_s1]

)"},
        {"InstanceName refused",
         true,
         {"RegSetValueExA", 5, "InstanceName"},
         "ERR_SET_REGISTRY_KEYS|C:\\srv\\domains\\d1\\s1\\config|5",
         R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital\7.0\KorrinOrbital7.0-d1_s1]
"ConfigurationPath"="C:\\srv\\domains\\d1\\s1\\config"

)"},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets its own TempInstall and catalog.
        TempInstall install;
        ProvisioningCatalogScope catalog(install.server_root());
        ASSERT_TRUE(machine_control::inject_failure(row.failure));
        // The handle count is taken after the injection, so the final check shows that the write
        // closes every handle it opened, on failure paths too.
        size_t handles = machine_control::open_handle_count();
        ErrorMessage failure =
            write_instance_registry(row.is_server ? server_spec() : admin_spec(), row.is_server);
        EXPECT_EQ(failure.text(), row.message);
        EXPECT_EQ(registry_text("SOFTWARE\\Korrin"), row.registry);
        EXPECT_EQ(machine_control::open_handle_count(), handles);
    }
}

TEST_F(InstanceRegistry, ADeniedVendorKeyStopsTheAdministrationServer) {
    // The vendor key is created and its handle closed before access to it is denied.
    Key vendor(create_key("SOFTWARE\\Korrin\\Orbital\\7.0"));
    vendor.close();
    ASSERT_TRUE(machine_control::deny_full_access("SOFTWARE\\Korrin\\Orbital\\7.0"));
    // The vendor key is skipped silently; the instance key cannot go below it.
    EXPECT_EQ(write_instance_registry(admin_spec(), false).text(),
              "ERR_CREATE_REGISTRY_KEYS|SOFTWARE\\Korrin\\Orbital\\7.0\\"
              "KorrinOrbital7.0-b_admin-server|5");
}

// The root "C:/inst" keeps its forward slashes, while the appended "\bin\messages.dll" uses
// backslashes. TypesSupported is written as 7.
TEST_F(InstanceRegistry, EventSourceKeepsTheServerRootAsGiven) {
    register_event_source(kServerService, "C:/inst");
    EXPECT_EQ(registry_text(std::string(kEventLog) + "\\" + kServerService),
              R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\Application\KorrinOrbital7.0-d1_s1]
"EventMessageFile"="C:/inst\\bin\\messages.dll"
"TypesSupported"=dword:00000007

)");
}

// When EventMessageFile is refused, TypesSupported is not written either, so the key is left
// empty.
TEST_F(InstanceRegistry, EventSourceWithoutItsMessageFileGetsNoTypes) {
    ASSERT_TRUE(machine_control::inject_failure({"RegSetValueExA", 5, "EventMessageFile"}));
    register_event_source(kServerService, "C:/inst");
    EXPECT_EQ(registry_text(std::string(kEventLog) + "\\" + kServerService),
              R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\Application\KorrinOrbital7.0-d1_s1]

)");
}

// The injected RegCreateKeyA failure has no subject. The registration then creates no key, leaves
// no open handle, and the call gives the test nothing to check for an error.
TEST_F(InstanceRegistry, EventSourceThatCannotBeCreatedIsSilent) {
    ASSERT_TRUE(machine_control::inject_failure({"RegCreateKeyA", 5}));
    size_t handles = machine_control::open_handle_count();
    register_event_source(kServerService, "C:/inst");
    EXPECT_FALSE(semantics::key_present(std::string(kEventLog) + "\\" + kServerService));
    EXPECT_EQ(machine_control::open_handle_count(), handles);
}

// An instance as the installation leaves it: service, instance key, event source.
void register_instance(const char* service_name) {
    // ASSERT inside a void helper only returns from the helper; the calling test goes on after
    // such a failure.
    ASSERT_EQ(create_service(service_name, service_name, "C:/inst/bin/nimbusd-wdog.exe"), 0u);
    Key key(create_key(instance_key_path(service_name)));
    ASSERT_TRUE(key);
    register_event_source(service_name, "C:/inst");
}

// create_key opens the Application key, or creates it when it is missing, and its subkey names are
// the registered event sources.
std::vector<std::string> event_sources() {
    Key key(create_key(kEventLog));
    return subkey_names(key.get());
}

TEST_F(InstanceRegistry, RemovalSparesTheSnmpSubkeyAndGoesOnPastFailures) {
    // An SNMP subkey with CurrentVersion below it is under the vendor key next to the instance
    // keys. The expectations show that the SNMP service and its event source survive the removal.
    Key snmp_agent(create_key("SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP\\CurrentVersion"));
    ASSERT_EQ(create_service("SNMP", "SNMP Service", "C:/Windows/snmp.exe"), 0u);
    register_event_source("SNMP", "C:/Windows");
    for (const char* name :
         {"KorrinOrbital7.0-d1_s1", "KorrinOrbital7.0-d1_s2", "KorrinOrbital7.0-d1_s3"}) {
        register_instance(name);
    }
    // s1's event source cannot be deleted; s2 runs and can only be marked.
    ASSERT_TRUE(
        machine_control::deny_full_access(event_log_key_path("KorrinOrbital7.0-d1_s1").c_str()));
    ASSERT_TRUE(machine_control::set_service_state("KorrinOrbital7.0-d1_s2", SERVICE_RUNNING));
    Key vendor(create_key("SOFTWARE\\Korrin\\Orbital\\7.0"));
    // The instance keys are listed before the removal, so the later comparison shows that the
    // removal deletes none of them.
    std::vector<std::string> instances = subkey_names(vendor.get());

    // The result is 1 even though s1's event source could not be deleted and s2 could not be
    // removed. s1's service is still deleted, s2 keeps running, s3 goes entirely, and SNMP is left
    // stopped.
    EXPECT_EQ(remove_registered_instances(), 1);
    EXPECT_EQ(event_sources(), (std::vector<std::string>{"KorrinOrbital7.0-d1_s1", "SNMP"}));
    EXPECT_EQ(subkey_names(vendor.get()), instances);  // the instance keys stay
    EXPECT_FALSE(service_exists("KorrinOrbital7.0-d1_s1"));
    EXPECT_FALSE(service_exists("KorrinOrbital7.0-d1_s3"));
    EXPECT_EQ(query_service_state("KorrinOrbital7.0-d1_s2"), service_state::running);
    EXPECT_EQ(query_service_state("SNMP"), service_state::stopped);
}

// Here the only subkey is a lower-case "snmp" with nothing below it. The SNMP service and its
// event source are then removed like an instance's.
TEST_F(InstanceRegistry, RemovalTreatsALowerCaseSnmpSubkeyAsAService) {
    Key lower(create_key("SOFTWARE\\Korrin\\Orbital\\7.0\\snmp"));
    ASSERT_EQ(create_service("SNMP", "SNMP Service", "C:/Windows/snmp.exe"), 0u);
    register_event_source("SNMP", "C:/Windows");
    EXPECT_EQ(remove_registered_instances(), 1);
    EXPECT_FALSE(service_exists("SNMP"));
    EXPECT_EQ(event_sources(), std::vector<std::string>{});
}

TEST_F(InstanceRegistry, RemovalWithoutAVendorKeyDoesNothing) {
    register_event_source(kServerService, "C:/inst");
    ASSERT_EQ(create_service(kServerService, "x", "x.exe"), 0u);
    // The whole registry and the service list are captured, so the check covers every change the
    // removal might make, not just the vendor key.
    std::string registry = registry_text("");
    std::string services = services_text();
    EXPECT_EQ(remove_registered_instances(), 1);
    EXPECT_EQ(registry_text(""), registry);
    EXPECT_EQ(services_text(), services);
}

TEST_F(InstanceRegistry, DeletingTheVendorKeyTakesEverythingBelowIt) {
    // Deleting a vendor key that does not exist also returns 1.
    EXPECT_EQ(delete_vendor_key(), 1);  // nothing there yet
    ASSERT_FALSE(write_instance_registry(admin_spec(), false));
    Key snmp_agent(create_key("SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP\\CurrentVersion"));
    snmp_agent.close();
    // The 7.0 key goes with both the instance key and the SNMP subtree below it, while Korrin and
    // Orbital stay.
    EXPECT_EQ(delete_vendor_key(), 1);
    EXPECT_EQ(registry_text("SOFTWARE\\Korrin"), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]

)");
}

TEST_F(InstanceRegistry, AVendorKeyThatCannotBeDeletedIsReported) {
    ASSERT_FALSE(write_instance_registry(admin_spec(), false));
    ASSERT_TRUE(machine_control::deny_full_access("SOFTWARE\\Korrin\\Orbital\\7.0"));
    // The denied 7.0 key makes the delete return 0, and the instance key below it survives.
    EXPECT_EQ(delete_vendor_key(), 0);
    EXPECT_TRUE(semantics::key_present(instance_key_path(kAdminService)));
}

}  // namespace
}  // namespace carvel
