// remove-instance (with and without --purge), remove-all, config-store and
// snmp install|uninstall.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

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

TEST_F(RemovalCommandsTest, AnUnregisteredInstanceIsReportedAndNothingRemoved) {
    create("s1");
    ProgramRun run = run_carvelctl({"remove-instance", "s9", "d1", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "carvelctl: The instance s9 (service KorrinOrbital7.0-d1_s9) is not registered; "
              "nothing removed. After an interrupted creation, --force --purge --domain-root DIR "
              "deletes its directory.\n");
    EXPECT_NE(run.out.find("\"ok\": false"), std::string::npos) << run.out;
    ProgramRun forced = run_carvelctl({"remove-instance", "s9", "d1", "--force"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.out,
              "The instance s9 (service KorrinOrbital7.0-d1_s9) was not registered; nothing to "
              "unregister.\n");
    EXPECT_NE(services().find("KorrinOrbital7.0-d1_s1"), std::string::npos);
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

// What a purge may delete: only the directory the registration names (or,
// forced, the unregistered one below the domain root), never a link, a copy
// elsewhere, or anything outside the domain root.
struct PurgeCase {
    const char* name;
    std::function<void(RemovalCommandsTest&)> setup;
    std::function<std::vector<std::string>(const RemovalCommandsTest&)> arguments;
    int status;
    std::function<std::string(const RemovalCommandsTest&)> err;
    bool deletes;  // the instance directory of s1 in d1 goes
};

class Purge : public RemovalCommandsTest, public ::testing::WithParamInterface<PurgeCase> {
  public:
    // A machine state in use already, as on a machine with the product.
    void SetUp() override { ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0); }

    static std::string domain(const RemovalCommandsTest& t) {
        return static_cast<const Purge&>(t).domain_;
    }
    static std::string temp(const RemovalCommandsTest& t, const std::string& relative) {
        return static_cast<const Purge&>(t).install_.path(relative);
    }
    static void make(RemovalCommandsTest& t, const std::string& id) {
        static_cast<Purge&>(t).create(id);
    }
    // Every entry of the test directory with its contents, and the services.
    std::string picture() const {
        std::string text;
        std::vector<std::string> lines;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(install_.dir(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->path().filename().string().rfind("machine", 0) != 0) {
                lines.push_back(it->path().string());
            }
        }
        std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) {
            text += line + "\n";
        }
        return text + services();
    }
};

using P = Purge;

const PurgeCase kPurgeCases[] = {
    {"UnregisteredDirectoryWithConfig",
     [](RemovalCommandsTest& t) { fs::create_directories(P::temp(t, "projects/webapp/config")); },
     [](const RemovalCommandsTest& t) {
         return std::vector<std::string>{"remove-instance", "webapp", "--purge", "--domain-root",
                                         P::temp(t, "projects")};
     },
     1,
     [](const RemovalCommandsTest&) {
         return std::string(
             "carvelctl: The instance webapp (service KorrinOrbital7.0-projects_webapp) is not "
             "registered; nothing removed. After an interrupted creation, --force --purge "
             "--domain-root DIR deletes its directory.\n");
     },
     false},
    {"CopyOfTheDomainElsewhere",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         fs::create_directories(P::temp(t, "backup"));
         fs::copy(P::domain(t), P::temp(t, "backup/d1"), fs::copy_options::recursive);
     },
     [](const RemovalCommandsTest& t) {
         return std::vector<std::string>{"remove-instance", "s1", "--purge", "--domain-root",
                                         P::temp(t, "backup/d1")};
     },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: The instance directory " + P::domain(t) +
                "/s1 does not lie directly inside the domain root " + P::temp(t, "backup/d1") +
                "; nothing removed.\n";
     },
     false},
    {"FileSystemRoot", [](RemovalCommandsTest& t) { P::make(t, "s1"); },
     [](const RemovalCommandsTest&) {
         return std::vector<std::string>{"remove-instance", "s1", "--purge", "--domain-root", "/"};
     },
     2,
     [](const RemovalCommandsTest&) {
         return std::string(
             "carvelctl: usage error: No holding directory: give HOLDING_DIR, or a --domain-root "
             "with a last part (/).\nRun \"carvelctl remove-instance --help\" for the "
             "options.\n");
     },
     false},
    {"DotDotAsHoldingName", [](RemovalCommandsTest& t) { P::make(t, "s1"); },
     [](const RemovalCommandsTest& t) {
         return std::vector<std::string>{"remove-instance", "s1", "--purge", "--domain-root",
                                         P::domain(t) + "/.."};
     },
     2,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: usage error: No holding directory: give HOLDING_DIR, or a "
                "--domain-root with a last part (" +
                P::domain(t) + "/..).\nRun \"carvelctl remove-instance --help\" for the options.\n";
     },
     false},
    {"ForcedOverALink",
     [](RemovalCommandsTest& t) {
         fs::create_directories(P::temp(t, "victim/config"));
         fs::create_directories(P::domain(t));
         fs::create_directory_symlink(P::temp(t, "victim"), P::domain(t) + "/s1");
     },
     [](const RemovalCommandsTest& t) {
         return std::vector<std::string>{"remove-instance", "s1",        "--force", "--purge",
                                         "--domain-root",   P::domain(t)};
     },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: " + P::domain(t) +
                "/s1 is a symbolic link, not an instance directory; nothing removed.\n";
     },
     false},
    {"ForcedWithoutConfig",
     [](RemovalCommandsTest& t) { fs::create_directories(P::domain(t) + "/s1/data"); },
     [](const RemovalCommandsTest& t) {
         return std::vector<std::string>{"remove-instance", "s1",        "--force", "--purge",
                                         "--domain-root",   P::domain(t)};
     },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: " + P::domain(t) +
                "/s1 is not an instance directory (it holds no config directory); nothing "
                "removed.\n";
     },
     false},
    {"ForcedAfterAnInterruptedCreation",
     [](RemovalCommandsTest& t) { fs::create_directories(P::domain(t) + "/s1/config/backup"); },
     [](const RemovalCommandsTest& t) {
         return std::vector<std::string>{"remove-instance", "s1",        "--force", "--purge",
                                         "--domain-root",   P::domain(t)};
     },
     0, [](const RemovalCommandsTest&) { return std::string(); }, true},
    {"RegisteredInstance", [](RemovalCommandsTest& t) { P::make(t, "s1"); },
     [](const RemovalCommandsTest& t) {
         return std::vector<std::string>{"remove-instance", "s1", "--purge", "--domain-root",
                                         P::domain(t) + "/"};
     },
     0, [](const RemovalCommandsTest&) { return std::string(); }, true},
};

TEST_P(Purge, DeletesOnlyTheRegisteredInstanceDirectory) {
    const PurgeCase& purge = GetParam();
    purge.setup(*this);
    std::string before = picture();
    ProgramRun run = run_carvelctl(purge.arguments(*this));
    EXPECT_EQ(run.status, purge.status) << run.err;
    EXPECT_EQ(run.err, purge.err(*this));
    if (!purge.deletes) {
        EXPECT_EQ(picture(), before);
        return;
    }
    EXPECT_FALSE(fs::exists(domain_ + "/s1"));
    EXPECT_EQ(run.out.substr(run.out.find("Deleted")),
              "Deleted the instance directory " + domain_ + "/s1.\n");
    EXPECT_EQ(services(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, Purge, ::testing::ValuesIn(kPurgeCases),
                         [](const ::testing::TestParamInfo<PurgeCase>& info) {
                             return std::string(info.param.name);
                         });

// At a terminal remove-all asks for --yes and removes nothing without it.
TEST_F(RemovalCommandsTest, RemoveAllAtATerminalNeedsYes) {
    create("s1");
    const std::string command =
        std::string("script -qec '") + CARVELCTL_PATH + " remove-all' /dev/null > /dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(services().find("KorrinOrbital7.0-d1_s1"), std::string::npos);
    status = std::system(
        (std::string("script -qec '") + CARVELCTL_PATH + " remove-all --yes' /dev/null > /dev/null")
            .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(services(), "");
}

TEST_F(RemovalCommandsTest, RemoveAllRemovesEveryRegistration) {
    create("s1");
    create("s2");
    ProgramRun run = run_carvelctl({"remove-all", "--json"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"unregistered\": 2"), std::string::npos) << run.out;
    ProgramRun again = run_carvelctl({"remove-all"});
    EXPECT_EQ(again.out, "Removed the registration of every instance (0 unregistered).\n");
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
