// The installation of an instance's service with its registry record, event
// source and scripts, through the emulated machine and real files.
#include "winplatform/instance_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fixtures/temp_install.h"
#include "platform_test_support.h"
#include "semantics/win32_fixtures.h"
#include "support/file_faults.h"
#include "support/file_utils.h"
#include "winplatform/instance_registry.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/service_control.h"

namespace carvel {
namespace {

using testing::platform_spec;
using testing::ProvisioningCatalogScope;
using testing::read_file;
using testing::registry_text;
using testing::services_text;
using testing::TempInstall;

constexpr const char* kServerService = "KorrinOrbital7.0-d1_s1";
constexpr const char* kAdminService = "KorrinOrbital7.0-d1_admin-server";

// How a path is stored in a .reg text: separators turned into '\', doubled.
std::string reg_escaped_config_path(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    std::string out;
    for (char c : path) {
        out += c == '\\' ? "\\\\" : std::string(1, c);
    }
    return out;
}

class InstanceService : public ::testing::Test {
  protected:
    // The scripts are written into each instance's bin directory, so both are created first;
    // make_directory_path returns 0 on success. The admin spec's files go under "admin-server".
    void SetUp() override {
        for (const char* dir : {"s1/bin", "admin-server/bin"}) {
            ASSERT_FALSE(make_directory_path((domain_root_ + "/" + dir).c_str(), 0755));
        }
    }
    // The server root only feeds the service's image path and the event message file, so "C:/x"
    // serves when a test does not look at them.
    InstanceSpec server(const char* server_root = "C:/x") {
        return platform_spec(server_root, domain_root_.c_str(), "s1");
    }
    InstanceSpec admin(const char* server_root = "C:/x") {
        return platform_spec(server_root, domain_root_.c_str(), "admin");
    }
    std::string script(const char* instance, const char* name) const {
        return domain_root_ + "/" + instance + "/bin/" + name;
    }

    TempInstall install_;
    ProvisioningCatalogScope catalog_{install_.server_root()};
    // Initialized after install_, which is declared above it, so the temporary install already
    // exists.
    std::string domain_root_ = install_.path("domains/d1");
};

TEST_F(InstanceService, InstallsTheServiceThenRegistryEventSourceAndScripts) {
    // A root with a space checks both the quoted ImagePath and an EventMessageFile that keeps the
    // root as given.
    InstanceSpec spec = server("C:/Program Files/x");
    // install_instance_service fills spec.service_name. The expected text then shows the service,
    // the instance key, the event source and both scripts.
    EXPECT_FALSE(install_instance_service(spec, true));
    EXPECT_EQ(spec.service_name, kServerService);
    EXPECT_EQ(services_text(), R"([Service KorrinOrbital7.0-d1_s1]
DisplayName=Korrin Orbital 7 (example.com:s1)
ImagePath="C:/Program Files/x/bin/nimbusd-wdog.exe"
Type=0x110 (own process, interactive)
Start=3 (on demand)
ErrorControl=1 (normal)
ObjectName=LocalSystem
State=1 (stopped)

)");
    // The domain root is a temporary path known only at run time, so its .reg form is built with
    // reg_escaped_config_path.
    EXPECT_EQ(registry_text(instance_key_path(kServerService)),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d1_s1]\n"
              "\"ConfigurationPath\"=\"" +
                  reg_escaped_config_path(domain_root_ + "/s1/config") +
                  "\"\n"
                  "\"InstanceName\"=\"s1\"\n\n");
    EXPECT_EQ(registry_text(event_log_key_path(kServerService)),
              R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\Application\KorrinOrbital7.0-d1_s1]
"EventMessageFile"="C:/Program Files/x\\bin\\messages.dll"
"TypesSupported"=dword:00000007

)");
    EXPECT_EQ(read_file(script("s1", "startserv.bat")), "net start KorrinOrbital7.0-d1_s1\n");
    EXPECT_EQ(read_file(script("s1", "stopserv.bat")), "net stop KorrinOrbital7.0-d1_s1\n");
}

TEST(ServiceParameters, ProgramPathIsQuotedForASpaceOnly) {
    struct Row {
        const char* server_root;
        const char* program;
    };
    // Only a space causes quoting: a root with a tab and a POSIX root are both left bare.
    for (const Row& row :
         std::vector<Row>{{"C:/Program Files/x", "\"C:/Program Files/x/bin/nimbusd-wdog.exe\""},
                          {"C:/x", "C:/x/bin/nimbusd-wdog.exe"},
                          {"C:/tab\there", "C:/tab\there/bin/nimbusd-wdog.exe"},
                          {"/opt/korrin", "/opt/korrin/bin/nimbusd-wdog.exe"}}) {
        EXPECT_EQ(service_program_path(row.server_root), row.program);
    }
}

TEST(ServiceParameters, DisplayNamesNameTheDomainAndServer) {
    // The domain and server part, "example.com:s1", comes from platform_spec. The boolean chooses
    // between the server text and the Admin Server text.
    InstanceSpec spec = platform_spec("C:/x", "C:/d", "s1");
    EXPECT_EQ(service_display_name(spec, true), "Korrin Orbital 7 (example.com:s1)");
    EXPECT_EQ(service_display_name(spec, false), "Korrin Orbital 7 Admin Server (example.com:s1)");
}

TEST_F(InstanceService, AnInstalledServerServiceIsRefusedAndLeftAlone) {
    ASSERT_EQ(create_service(kServerService, "Earlier", "C:/old/bin/nimbusd-wdog.exe"), 0u);
    testing::write_file(script("s1", "startserv.bat"), "earlier\n");
    std::string services = services_text();
    std::string registry = registry_text("");

    InstanceSpec spec = server();
    EXPECT_EQ(install_instance_service(spec, true).text(),
              "ERR_SERVICE_EXISTS|Korrin Orbital 7 (example.com:s1)");
    EXPECT_EQ(spec.service_name, "");
    EXPECT_EQ(services_text(), services);
    EXPECT_EQ(registry_text(""), registry);
    EXPECT_EQ(read_file(script("s1", "startserv.bat")), "earlier\n");
    EXPECT_FALSE(std::filesystem::exists(script("s1", "stopserv.bat")));
}

// The second install points at "C:/two" and succeeds. The service now carries that unquoted image
// path, and the scripts name the same service.
TEST_F(InstanceService, TheAdministrationServiceIsReplaced) {
    InstanceSpec first = admin("C:/one");
    ASSERT_FALSE(install_instance_service(first, false));
    InstanceSpec second = admin("C:/two");
    EXPECT_FALSE(install_instance_service(second, false));
    EXPECT_EQ(second.service_name, kAdminService);
    EXPECT_EQ(services_text(), R"([Service KorrinOrbital7.0-d1_admin-server]
DisplayName=Korrin Orbital 7 Admin Server (example.com:admin)
ImagePath=C:/two/bin/nimbusd-wdog.exe
Type=0x110 (own process, interactive)
Start=3 (on demand)
ErrorControl=1 (normal)
ObjectName=LocalSystem
State=1 (stopped)

)");
    EXPECT_EQ(read_file(script("admin-server", "stopserv.bat")),
              "net stop KorrinOrbital7.0-d1_admin-server\n");
}

TEST_F(InstanceService, ARunningAdministrationServiceCannotBeReplacedYet) {
    InstanceSpec first = admin();
    ASSERT_FALSE(install_instance_service(first, false));
    ASSERT_TRUE(machine_control::set_service_state(kAdminService, SERVICE_RUNNING));
    InstanceSpec second = admin();
    // Deleting it only marks it; the name stays installed until it stops.
    EXPECT_EQ(install_instance_service(second, false).text(),
              "ERR_INSTALL_SERVICE|Korrin Orbital 7 Admin Server (example.com:admin)|1073");
    // Unlike the refused server service, the failed replacement leaves spec.service_name set.
    EXPECT_EQ(second.service_name, kAdminService);
}

TEST_F(InstanceService, AStartScriptThatCannotBeCreatedStopsBeforeTheStopScript) {
    // With the bin directory gone, creating startserv.bat fails, and the error carries its path.
    std::filesystem::remove_all(domain_root_ + "/s1/bin");
    InstanceSpec spec = server();
    EXPECT_EQ(install_instance_service(spec, true).text(),
              "ERR_FILE_CREATE|" + script("s1", "startserv.bat"));
    EXPECT_FALSE(std::filesystem::exists(script("s1", "stopserv.bat")));
    // The earlier steps stay done.
    EXPECT_TRUE(service_exists(kServerService));
    EXPECT_TRUE(semantics::key_present(instance_key_path(kServerService)));
    EXPECT_TRUE(semantics::key_present(event_log_key_path(kServerService)));
}

TEST_F(InstanceService, ScriptsReplaceEarlierOnes) {
    testing::write_file(script("s1", "startserv.bat"), "an older and longer script\r\n");
    InstanceSpec spec = server();
    // write_service_scripts is called here without an install, so the service name the scripts use
    // has to be set first.
    spec.service_name = kServerService;
    EXPECT_FALSE(write_service_scripts(spec, true));
    // The whole file is compared, so any tail of the longer older content left behind would fail
    // the check.
    EXPECT_EQ(read_file(script("s1", "startserv.bat")), "net start KorrinOrbital7.0-d1_s1\n");
}

// cmd.exe splits a line at blanks and its other separators and acts on its
// operators: such a name is one argument only in double quotes.
TEST_F(InstanceService, AServiceNameThatCmdWouldSplitIsQuotedInTheScripts) {
    struct Case {
        const char* name;
        const char* argument;
    };
    // The first name has no separator and stays bare. Each other name holds a blank, a tab, or one
    // or more of cmd's operators and separators, and must be quoted.
    const Case cases[] = {
        {"KorrinOrbital7.0-d1_s1", "KorrinOrbital7.0-d1_s1"},
        {"KorrinOrbital7.0-dom a_s1", "\"KorrinOrbital7.0-dom a_s1\""},
        {"KorrinOrbital7.0-d\t1_s1", "\"KorrinOrbital7.0-d\t1_s1\""},
        {"KorrinOrbital7.0-R&D_s1", "\"KorrinOrbital7.0-R&D_s1\""},
        {"KorrinOrbital7.0-a|b_s1", "\"KorrinOrbital7.0-a|b_s1\""},
        {"KorrinOrbital7.0-a<b>c_s1", "\"KorrinOrbital7.0-a<b>c_s1\""},
        {"KorrinOrbital7.0-a^b_s1", "\"KorrinOrbital7.0-a^b_s1\""},
        {"KorrinOrbital7.0-(x)_s1", "\"KorrinOrbital7.0-(x)_s1\""},
        {"KorrinOrbital7.0-a,b;c=d_s1", "\"KorrinOrbital7.0-a,b;c=d_s1\""},
        {"KorrinOrbital7.0-wow!_s1", "\"KorrinOrbital7.0-wow!_s1\""},
    };
    // Every row rewrites both scripts at the same paths, so each read sees only that row's output.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceSpec spec = server();
        spec.service_name = c.name;
        ASSERT_FALSE(write_service_scripts(spec, true));
        EXPECT_EQ(read_file(script("s1", "startserv.bat")),
                  std::string("net start ") + c.argument + "\n");
        EXPECT_EQ(read_file(script("s1", "stopserv.bat")),
                  std::string("net stop ") + c.argument + "\n");
    }
}

// A script that cannot be put in place whole leaves the earlier one.
TEST_F(InstanceService, AScriptThatCannotBeWrittenKeepsTheEarlierOne) {
    testing::write_file(script("s1", "stopserv.bat"), "earlier\n");
    InstanceSpec spec = server();
    spec.service_name = kServerService;
    // Writes to stopserv.bat fail with ENOSPC. The error carries the path and the system text for
    // that code, and the old content stays in place.
    ScopedFileFault full(FileCall::write, 1, ENOSPC, script("s1", "stopserv.bat"));
    EXPECT_EQ(write_service_scripts(spec, true).text(),
              "ERR_FILE_WRITE|" + script("s1", "stopserv.bat") + "|No space left on device");
    EXPECT_EQ(read_file(script("s1", "stopserv.bat")), "earlier\n");
}

TEST_F(InstanceService, AServiceThatCannotBeCreatedStopsTheInstallation) {
    // Service creation comes first: when it fails with 1078, no registry key under SOFTWARE\Korrin
    // and no script exist afterwards.
    ASSERT_TRUE(machine_control::inject_failure({"CreateServiceA", 1078}));
    InstanceSpec spec = server();
    EXPECT_EQ(install_instance_service(spec, true).text(),
              "ERR_INSTALL_SERVICE|Korrin Orbital 7 (example.com:s1)|1078");
    EXPECT_EQ(registry_text("SOFTWARE\\Korrin"),
              "missing: no registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin");
    EXPECT_FALSE(std::filesystem::exists(script("s1", "startserv.bat")));
}

// A machine state that another process holds past the wait makes the service
// manager answer 1055 (its database is locked): that is reported as such,
// never as an installed service, and nothing is created.
TEST_F(InstanceService, ABusyMachineStateSaysSo) {
    struct Case {
        const char* call;
        const char* subject;
        bool is_server;
        const char* display_name;
    };
    // OpenSCManagerA has no service to name, so its subject is empty. The other rows inject the
    // locked-database code on the service of the kind being installed.
    const Case cases[] = {
        {"OpenServiceA", kServerService, true, "Korrin Orbital 7 (example.com:s1)"},
        {"OpenServiceA", kAdminService, false, "Korrin Orbital 7 Admin Server (example.com:admin)"},
        {"OpenSCManagerA", "", true, "Korrin Orbital 7 (example.com:s1)"},
        {"CreateServiceA", kServerService, true, "Korrin Orbital 7 (example.com:s1)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(std::string(row.call) + " " + row.subject);
        // The failures are cleared before each injection, so a row starts without its
        // predecessor's failure. They are cleared again before the checks, so the checks run
        // without it.
        ASSERT_TRUE(machine_control::clear_injected_failures());
        ASSERT_TRUE(machine_control::inject_failure(
            {row.call, ERROR_SERVICE_DATABASE_LOCKED, row.subject, 0, 0}));
        InstanceSpec spec = row.is_server ? server() : admin();
        EXPECT_EQ(install_instance_service(spec, row.is_server).text(),
                  std::string("ERR_MACHINE_STATE_BUSY|") + row.display_name);
        ASSERT_TRUE(machine_control::clear_injected_failures());
        // An empty service list means no service was created.
        EXPECT_EQ(services_text(), "");
        EXPECT_FALSE(std::filesystem::exists(script("s1", "startserv.bat")));
    }
}

TEST_F(InstanceService, ARegistryFailureIsPassedOnAndEndsTheInstallation) {
    ASSERT_TRUE(machine_control::inject_failure({"RegSetValueExA", 5, "ConfigurationPath"}));
    InstanceSpec spec = server();
    // The error text carries the configuration path with single backslashes, not the doubled form
    // of .reg text.
    std::string config_path = domain_root_ + "/s1/config";
    std::replace(config_path.begin(), config_path.end(), '/', '\\');
    EXPECT_EQ(install_instance_service(spec, true).text(),
              "ERR_SET_REGISTRY_KEYS|" + config_path + "|5");
    // The service stays, while the event source and the scripts are never reached. That shows the
    // order: service, instance key, event source, scripts.
    EXPECT_TRUE(service_exists(kServerService));
    EXPECT_FALSE(semantics::key_present(event_log_key_path(kServerService)));
    EXPECT_FALSE(std::filesystem::exists(script("s1", "startserv.bat")));
}

}  // namespace
}  // namespace carvel
