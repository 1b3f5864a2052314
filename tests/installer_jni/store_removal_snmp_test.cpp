// The natives beside the creations, called from a real JVM: the configuration
// store, the removal of registered instances, the SNMP sub-agent and the
// no-op ChownFile; their effects read back from disk and the machine state.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "jvm_runner.h"
#include "platform_test_support.h"
#include "support/file_utils.h"
#include "winplatform/instance_service.h"
#include "winplatform/win32.h"

namespace carvel::testing {
namespace {

namespace fs = std::filesystem;

TEST(InstallerConfigStore, CreatesTheDirectoryAndMarkersAndKeepsExistingOnes) {
    TempInstall install;
    // Three levels that do not exist yet, so the store must make all of its parents.
    const std::string store = install.path("config/store/nested");
    const std::string root = install.server_root();
    // A regular file, so a path below it cannot become a directory and mkdir fails with ENOTDIR,
    // whose text ends the second call's message.
    write_file(install.path("plain-file"), "x");
    JvmRun first =
        run_jvm(install, {call_line("CreateConfigStore", {store, root}),
                          call_line("CreateConfigStore", {install.path("plain-file/sub"), root})});
    expect_clean(first);
    // The store's failure is formatted from the httpconf catalogue, which the
    // native keeps open for the call (without it the text would be the
    // null-bundle fallback).
    EXPECT_EQ(first.results, (std::vector<std::string>{"null", "text:ERR_MKDIR_FAILURE|" +
                                                                   install.path("plain-file/sub") +
                                                                   "|Not a directory"}));
    // A new store gets both marker files, each empty.
    EXPECT_EQ(read_file(store + "/domains.bin"), "");
    EXPECT_EQ(read_file(store + "/domains.lck"), "");

    // Content put into an existing marker, to see whether a second creation over the same store
    // rewrites it.
    write_file(store + "/domains.bin", "kept");
    JvmRun second = run_jvm(install, {call_line("CreateConfigStore", {store, root})});
    expect_clean(second);
    EXPECT_EQ(second.results, std::vector<std::string>{"null"});
    // The marker keeps its content, so creating a store that is already there does not truncate
    // it, and domains.lck stays empty.
    EXPECT_EQ(read_file(store + "/domains.bin"), "kept");
    EXPECT_EQ(read_file(store + "/domains.lck"), "");
}

// Holds one temporary install per test. register_server puts instances into it directly, without
// the JVM.
class InstallerRemoval : public ::testing::Test {
  protected:
    // Registers a server instance of domain1 as a creation would.
    void register_server(const char* server_id) {
        // Kept until register_server returns, so install_instance_service runs while the scope is
        // open.
        ProvisioningCatalogScope catalog(install_.server_root());
        const std::string domain_root = install_.path("domains/domain1");
        // make_directory_path and install_instance_service report success by returning a false
        // value, so ASSERT_FALSE stops at the first step that fails.
        ASSERT_FALSE(make_directory_path((domain_root + "/" + server_id + "/bin").c_str(), 0755));
        // The instance description comes from the server root, the domain directory and the id.
        InstanceSpec spec =
            platform_spec(install_.server_root().c_str(), domain_root.c_str(), server_id);
        ASSERT_FALSE(install_instance_service(spec, true));
    }

    TempInstall install_;
};

TEST_F(InstallerRemoval, RemovesOneInstanceThenAllAndLeavesTheirFiles) {
    register_server("server1");
    register_server("server2");
    // Snapshots compared after the calls with a missing name, which must change neither.
    const std::string services_before = services_text();
    const std::string registry_before = registry_text("");
    // The service name joins the domain and the server id. The later lookups use the same form.
    ASSERT_NE(services_before.find("KorrinOrbital7.0-domain1_server1"), std::string::npos);

    // A missing name removes nothing and does not bring the JVM down.
    JvmRun nulls =
        run_jvm(install_, {call_line("UninstallServerInstance", {kNullArgument, "domain1"}),
                           call_line("UninstallServerInstance", {"server1", kNullArgument}),
                           call_line("UninstallServerInstance", {kNullArgument, kNullArgument})});
    expect_clean(nulls);
    EXPECT_EQ(nulls.results, (std::vector<std::string>{"null", "null", "null"}));
    EXPECT_EQ(services_text(), services_before);
    EXPECT_EQ(registry_text(""), registry_before);

    // The same removal twice: the second finds nothing registered and still returns null rather
    // than an error.
    JvmRun one = run_jvm(install_, {call_line("UninstallServerInstance", {"server1", "domain1"}),
                                    call_line("UninstallServerInstance", {"server1", "domain1"})});
    expect_clean(one);
    EXPECT_EQ(one.results, (std::vector<std::string>{"null", "null"}));
    // Only server1's service goes, and server2's stays.
    EXPECT_EQ(services_text().find("KorrinOrbital7.0-domain1_server1"), std::string::npos);
    EXPECT_NE(services_text().find("KorrinOrbital7.0-domain1_server2"), std::string::npos);
    // registry_text reports a missing key with text starting "missing". Server1's instance key and
    // its event log source are both gone, while server2's instance key stays.
    EXPECT_TRUE(registry_text("SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-domain1_server1")
                    .starts_with("missing"));
    EXPECT_TRUE(registry_text("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\"
                              "KorrinOrbital7.0-domain1_server1")
                    .starts_with("missing"));
    EXPECT_FALSE(registry_text("SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-domain1_server2")
                     .starts_with("missing"));

    // Removing all twice: the second call, with nothing left to remove, still returns null.
    JvmRun all = run_jvm(install_, {call_line("UninstallServers"), call_line("UninstallServers")});
    expect_clean(all);
    EXPECT_EQ(all.results, (std::vector<std::string>{"null", "null"}));
    EXPECT_EQ(services_text(), "");
    // The whole vendor version key is gone, not only its instance subkeys.
    EXPECT_TRUE(registry_text("SOFTWARE\\Korrin\\Orbital\\7.0").starts_with("missing"));
    // Removal leaves the instance files on disk. Each startserv.bat under the domain still exists.
    EXPECT_TRUE(fs::exists(install_.path("domains/domain1/server1/bin/startserv.bat")));
    EXPECT_TRUE(fs::exists(install_.path("domains/domain1/server2/bin/startserv.bat")));
}

// The SNMP service's list of extension agents under HKEY_LOCAL_MACHINE, with values named "1", "2"
// and so on, each holding an agent's registry path.
constexpr const char* kAgentList =
    "System\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";

// Fills "1" with another agent, so the install has to add its entry after it and the uninstall has
// to leave it alone.
void create_agent_list_with_other_agent() {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, kAgentList, &key), ERROR_SUCCESS);
    const std::string other = "SOFTWARE\\Other\\Agent";
    // The size counts the terminating NUL, which REG_SZ data carries.
    ASSERT_EQ(RegSetValueExA(key, "1", 0, REG_SZ, reinterpret_cast<const BYTE*>(other.c_str()),
                             static_cast<DWORD>(other.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(InstallerSnmp, InstallsOnceAndUninstallsOnce) {
    TempInstall install;
    create_agent_list_with_other_agent();
    // The whole registry once the other agent is in place: the baseline for the failed install.
    const std::string before = registry_text("");

    // A null server root: result 1 for failure, and no registry change.
    JvmRun missing_root = run_jvm(install, {call_line("SNMPInstall", {kNullArgument})});
    expect_clean(missing_root);
    EXPECT_EQ(missing_root.results, std::vector<std::string>{"int:1"});
    EXPECT_EQ(registry_text(""), before);

    JvmRun installed = run_jvm(install, {call_line("SNMPInstall", {install.server_root()})});
    expect_clean(installed);
    EXPECT_EQ(installed.results, std::vector<std::string>{"int:0"});
    // The export doubles each backslash inside a value. The new agent takes the next position, 2,
    // after the existing 1.
    EXPECT_EQ(registry_text(kAgentList),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\"
              "ExtensionAgents]\n"
              "\"1\"=\"SOFTWARE\\\\Other\\\\Agent\"\n"
              "\"2\"=\"SOFTWARE\\\\Korrin\\\\Orbital\\\\7.0\\\\SNMP\\\\CurrentVersion\"\n\n");
    // Pathname joins the server root with the agent library below bin.
    EXPECT_EQ(registry_text("SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP\\CurrentVersion"),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP\\CurrentVersion]\n"
              "\"Pathname\"=\"" +
                  install.server_root() + "\\\\bin\\\\kestrelsnmp.dll\"\n\n");

    // Installing when already installed returns 1. The first uninstall returns 0, and the second,
    // with nothing left, returns 1.
    JvmRun again = run_jvm(install, {call_line("SNMPInstall", {install.server_root()}),
                                     call_line("SNMPUninstall"), call_line("SNMPUninstall")});
    expect_clean(again);
    EXPECT_EQ(again.results, (std::vector<std::string>{"int:1", "int:0", "int:1"}));
    // Only position 1 is left, so the uninstall removed just its own value.
    EXPECT_EQ(registry_text(kAgentList),
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\SNMP\\Parameters\\"
              "ExtensionAgents]\n"
              "\"1\"=\"SOFTWARE\\\\Other\\\\Agent\"\n\n");
    // The SNMP key below the vendor version key is removed as a whole.
    EXPECT_TRUE(registry_text("SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP").starts_with("missing"));
}

TEST(InstallerChownFile, ReturnsNullAndTouchesNothing) {
    TempInstall install;
    const std::string file = install.path("owned.txt");
    write_file(file, "content");
    // A known mode to compare against after the calls.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const std::string registry_before = registry_text("");
    // One call with owner and group names and one with all three arguments null. Both must return
    // null.
    JvmRun run =
        run_jvm(install, {call_line("ChownFile", {file, "nobody", "nogroup"}),
                          call_line("ChownFile", {kNullArgument, kNullArgument, kNullArgument})});
    expect_clean(run);
    EXPECT_EQ(run.results, (std::vector<std::string>{"null", "null"}));
    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits too, so a change to any of them
    // would also show.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // The owner is still the user running the test.
    EXPECT_EQ(status.st_uid, getuid());
    EXPECT_EQ(read_file(file), "content");
    EXPECT_EQ(registry_text(""), registry_before);
}

}  // namespace
}  // namespace carvel::testing
