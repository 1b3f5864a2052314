// remove-instance (with and without --purge), remove-all, config-store and
// snmp install|uninstall.
#include <filesystem>

#include "carvelctl_fixture.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/snmp_registration.h"
#include "winplatform/win32.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

class RemovalCommandsTest : public CarvelctlTest {
  protected:
    void create(const std::string& id) {
        fs::create_directories(domain_);
        ProgramRun run = run_carvelctl(server_arguments(id, free_port()));
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST_F(RemovalCommandsTest, RemoveInstanceKeepsTheFilesUnlessPurged) {
    create("s1");
    create("s2");
    ProgramRun kept = run_carvelctl({"remove-instance", "s1", "d1"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(kept.out,
              "Removed the registration of the instance s1 (service KorrinOrbital7.0-d1_s1).\n"
              "Its files stay in place; --purge --domain-root DIR also deletes them.\n");
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));

    ProgramRun purged =
        run_carvelctl({"remove-instance", "s2", "d1", "--purge", "--domain-root", domain_});
    EXPECT_EQ(purged.status, 0);
    EXPECT_EQ(purged.out,
              "Removed the registration of the instance s2 (service KorrinOrbital7.0-d1_s2).\n"
              "Deleted the instance directory " +
                  domain_ + "/s2.\n");
    EXPECT_FALSE(fs::exists(domain_ + "/s2"));
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));
    EXPECT_EQ(services(), "");
}

TEST_F(RemovalCommandsTest, RemovingAnUnregisteredInstanceWarns) {
    create("s1");
    ProgramRun run = run_carvelctl({"remove-instance", "s9", "d1", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err,
              "warning: the instance s9 (service KorrinOrbital7.0-d1_s9) was not registered.\n");
    EXPECT_NE(run.out.find("\"was_registered\": false"), std::string::npos) << run.out;
}

// A running service is only marked for deletion: the registration is not
// gone, so nothing is purged.
TEST_F(RemovalCommandsTest, PurgeWaitsForTheRegistrationToBeGone) {
    create("s1");
    ASSERT_TRUE(machine_control::set_service_state("KorrinOrbital7.0-d1_s1", SERVICE_RUNNING));
    ProgramRun run =
        run_carvelctl({"remove-instance", "s1", "d1", "--purge", "--domain-root", domain_});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "carvelctl: The registration of KorrinOrbital7.0-d1_s1 is still there (the service "
              "may be marked for deletion while it runs); nothing deleted.\n");
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));
}

TEST_F(RemovalCommandsTest, PurgeDeletesOnlyAnInstanceDirectory) {
    fs::create_directories(domain_ + "/s1/data");
    ProgramRun run =
        run_carvelctl({"remove-instance", "s1", "d1", "--purge", "--domain-root", domain_});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        run.err,
        "warning: the instance s1 (service KorrinOrbital7.0-d1_s1) was not registered.\n"
        "carvelctl: " +
            domain_ +
            "/s1 is not an instance directory (it holds no config directory); nothing deleted.\n");
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/data"));
}

TEST_F(RemovalCommandsTest, RemoveAllRemovesEveryRegistration) {
    create("s1");
    create("s2");
    ProgramRun run = run_carvelctl({"remove-all"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Removed the registration of every instance.\n");
    EXPECT_EQ(services(), "");
    ProgramRun vendor =
        run_carvelctl({"state", "registry", "HKLM\\SOFTWARE\\Korrin\\Orbital\\7.0"});
    EXPECT_EQ(vendor.status, 1);
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));
}

TEST_F(RemovalCommandsTest, ConfigStoreMakesItsMarkersOrFailsWithTheMessage) {
    std::string store = install_.path("setup/store");
    ProgramRun made = run_carvelctl({"config-store", store, "--server-root", root_});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.out, "Configuration store ready: " + store + "\n");
    EXPECT_TRUE(fs::is_regular_file(store + "/domains.bin"));
    EXPECT_TRUE(fs::is_regular_file(store + "/domains.lck"));

    write_file(install_.path("plain"), "x");
    ProgramRun failed =
        run_carvelctl({"config-store", install_.path("plain/store"), "--server-root", root_});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "carvelctl: ERR_MKDIR_FAILURE|" + install_.path("plain/store") +
                              "|Not a directory\n");
}

TEST_F(RemovalCommandsTest, SnmpInstallNeedsTheAgentListAndRunsOnce) {
    ProgramRun no_list = run_carvelctl({"snmp", "install", "--server-root", root_});
    EXPECT_EQ(no_list.status, 1);
    EXPECT_EQ(no_list.err,
              "carvelctl: The SNMP sub-agent was not registered: the SNMP service has no agent "
              "list on this machine, or the sub-agent is registered already.\n");

    HKEY list = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, std::string(kSnmpAgentListPath).c_str(), &list),
              ERROR_SUCCESS);
    RegCloseKey(list);
    ProgramRun installed = run_carvelctl({"snmp", "install", "--server-root", root_});
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(
        installed.out,
        "Registered the SNMP sub-agent SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP\\CurrentVersion.\n");
    EXPECT_EQ(run_carvelctl({"snmp", "install", "--server-root", root_}).status, 1);

    ProgramRun removed = run_carvelctl({"snmp", "uninstall"});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "Removed the registration of the SNMP sub-agent.\n");
    ProgramRun again = run_carvelctl({"snmp", "uninstall"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "carvelctl: The SNMP sub-agent was not registered; nothing removed.\n");
}

}  // namespace
}  // namespace carvel::testing
