// remove-instance (with and without --purge), remove-all, config-store and
// snmp install|uninstall.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "carvelctl_fixture.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/snmp_registration.h"
#include "winplatform/win32.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// create() makes the domain directory if needed and registers one instance on a free port; an
// ASSERT failure inside it ends only create itself.
class RemovalCommandsTest : public CarvelctlTest {
  protected:
    void create(const std::string& id) {
        fs::create_directories(domain_);
        // A free port for each instance keeps several creations in one test from colliding.
        ProgramRun run = run_carvelctl(server_arguments(id, free_port()));
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST_F(RemovalCommandsTest, RemoveInstanceKeepsTheFilesUnlessPurged) {
    create("s1");
    create("s2");
    // "d1" is the holding directory given as a positional argument; without --purge, only the
    // registration goes.
    ProgramRun kept = run_carvelctl({"remove-instance", "s1", "d1"});
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(kept.out,
              "Removed the registration of the instance s1 (service KorrinOrbital7.0-d1_s1).\n"
              "Its files stay in place; --purge --domain-root DIR also deletes them.\n");
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));

    // --purge needs --domain-root to find the directory it deletes.
    ProgramRun purged =
        run_carvelctl({"remove-instance", "s2", "d1", "--purge", "--domain-root", domain_});
    EXPECT_EQ(purged.status, 0);
    EXPECT_EQ(purged.out,
              "Removed the registration of the instance s2 (service KorrinOrbital7.0-d1_s2).\n"
              "Deleted the instance directory " +
                  domain_ + "/s2.\n");
    EXPECT_FALSE(fs::exists(domain_ + "/s2"));
    // Purging s2 leaves the files of s1, registered earlier and unregistered above, untouched.
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));
    // Both registrations are gone, so the emulated machine lists no services.
    EXPECT_EQ(services(), "");
}

TEST_F(RemovalCommandsTest, AnUnregisteredInstanceIsReportedAndNothingRemoved) {
    create("s1");
    // s9 was never created. Even with --json, the refusal comes as a message on standard error
    // plus an object with "ok": false on standard output.
    ProgramRun run = run_carvelctl({"remove-instance", "s9", "d1", "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "carvelctl: The instance s9 (service KorrinOrbital7.0-d1_s9) is not registered; "
              "nothing removed. After an interrupted creation, --force --purge --domain-root DIR "
              "deletes what the creation made in its directory.\n");
    EXPECT_NE(run.out.find("\"ok\": false"), std::string::npos) << run.out;
    // --force turns the missing registration into a note with status 0; it still removes nothing.
    ProgramRun forced = run_carvelctl({"remove-instance", "s9", "d1", "--force"});
    EXPECT_EQ(forced.status, 0);
    EXPECT_EQ(forced.out,
              "The instance s9 (service KorrinOrbital7.0-d1_s9) was not registered; nothing to "
              "unregister.\n");
    // s1, the instance that exists, keeps its service through both runs.
    EXPECT_NE(services().find("KorrinOrbital7.0-d1_s1"), std::string::npos);
}

// A running service is only marked for deletion: the registration is not
// gone, so nothing is purged.
TEST_F(RemovalCommandsTest, PurgeWaitsForTheRegistrationToBeGone) {
    create("s1");
    // A running service keeps its registration when removed, so the purge must stop before
    // deleting anything.
    ASSERT_TRUE(machine_control::set_service_state("KorrinOrbital7.0-d1_s1", SERVICE_RUNNING));
    ProgramRun run =
        run_carvelctl({"remove-instance", "s1", "d1", "--purge", "--domain-root", domain_});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "carvelctl: The registration of KorrinOrbital7.0-d1_s1 is still there (the service "
              "may be marked for deletion while it runs); nothing deleted.\n");
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));
}

// What a destructive command may delete, decided from provenance: each row
// gives the exit status, the message and exactly which entries go; the
// whole machine (every file with its contents, every registry key and value,
// every service) must otherwise stay as it was.
struct PurgeCase {
    // This is also the test's name, through the name generator given to INSTANTIATE_TEST_SUITE_P.
    const char* name;
    // Runs before the snapshots, so what it makes counts as part of the state that must otherwise
    // stay.
    std::function<void(RemovalCommandsTest&)> setup;
    // Called after setup and before the snapshots; the indexes that some cases change depend on
    // server_arguments' layout.
    std::function<std::vector<std::string>(const RemovalCommandsTest&)> arguments;
    int status;
    // The exact expected standard error; an empty string means nothing may be written there.
    std::function<std::string(const RemovalCommandsTest&)> err;
    // The entries that go, relative to the test directory; a directory's
    // entries go with it. Registrations that go show in `services_after`.
    std::vector<std::string> deleted;
    const char* services_after;  // nullptr: the services stay as they were
};

// The case lambdas take a RemovalCommandsTest, and the static helpers downcast it to Purge to
// reach the fixture's protected members. This holds because every case runs on a Purge object.
class Purge : public RemovalCommandsTest, public ::testing::WithParamInterface<PurgeCase> {
  public:
    // A machine state in use already, as on a machine with the product.
    void SetUp() override { ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0); }

    static std::string domain(const RemovalCommandsTest& t) {
        return static_cast<const Purge&>(t).domain_;
    }
    static std::string root(const RemovalCommandsTest& t) {
        return static_cast<const Purge&>(t).root_;
    }
    static std::string temp(const RemovalCommandsTest& t, const std::string& relative) {
        return static_cast<const Purge&>(t).install_.path(relative);
    }
    static void make(RemovalCommandsTest& t, const std::string& id) {
        static_cast<Purge&>(t).create(id);
    }
    static std::vector<std::string> create_arguments(const RemovalCommandsTest& t,
                                                     const std::string& id) {
        // Port 8080 is fixed here, unlike make(), which takes a free port.
        return static_cast<const Purge&>(t).server_arguments(id, 8080);
    }
    // Every entry of the test directory: a directory, a link with its
    // target, a file with a digest of its bytes.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> entries;
        // With the error_code overloads, a failing walk stops the loop instead of throwing out of
        // files().
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(install_.dir(), error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const std::string relative = fs::relative(it->path(), install_.dir()).string();
            // Entries whose relative path starts with "machine" are skipped; the machine state is
            // compared through services() and registry() instead.
            if (relative.rfind("machine", 0) == 0) {
                continue;
            }
            // symlink_status does not follow a link. A link is recorded with its target, and the
            // walk does not descend into it, so what a link points at is checked where it lives.
            const fs::file_status status = it->symlink_status();
            entries[relative] =
                fs::is_symlink(status) ? "link " + fs::read_symlink(*it).string()
                : fs::is_directory(status)
                    ? "directory"
                    : std::to_string(std::hash<std::string>{}(read_file(it->path().string())));
        }
        return entries;
    }
    // The registry dump from "state registry", compared whole as text.
    std::string registry() const { return run_carvelctl({"state", "registry"}).out; }
};

using P = Purge;

// Builds "remove-instance ID --purge --domain-root DIR" followed by `more`, such as {"--force"}.
std::vector<std::string> remove_args(const std::string& id, const std::string& domain_root,
                                     std::vector<std::string> more) {
    std::vector<std::string> arguments = {"remove-instance", id, "--purge", "--domain-root",
                                          domain_root};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// Listed as a deleted entry, this removes the instance directory and everything below it.
const std::string kEveryFileOfS1 = "domains/d1/s1";

const PurgeCase kPurgeCases[] = {
    // The product's own lib/ adopted as an instance, then purged.
    {"InstallationLibAdoptedWithReplace",
     [](RemovalCommandsTest&) {},
     [](const RemovalCommandsTest& t) {
         std::vector<std::string> arguments = P::create_arguments(t, "lib");
         // Aiming the domain root at the installation makes the new instance's directory the
         // installation's own lib/.
         arguments[4] = P::root(t);  // --domain-root: the installation itself
         arguments.push_back("--replace");
         return arguments;
     },
     1,
     [](const RemovalCommandsTest& t) {
         // The coded message names the refused directory first and the installation root after it.
         return "carvelctl: ERR_INSTANCE_IN_INSTALLATION|" + P::root(t) + "/lib|" + P::root(t) +
                "\n";
     },
     {},
     nullptr},
    {"InstallationLibPurgedForcibly",
     [](RemovalCommandsTest&) {},
     [](const RemovalCommandsTest& t) { return remove_args("lib", P::root(t), {"--force"}); },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: " + P::root(t) + "/lib is a directory of the product installation " +
                P::root(t) + ", not an instance directory; nothing removed.\n";
     },
     {},
     nullptr},
    // --replace takes over only a directory that a creation made, and that no
    // other registration names.
    {"ProjectFolderReplaced",
     [](RemovalCommandsTest& t) {
         // A folder with a config/ directory but no backup index: --replace must refuse it rather
         // than take it over.
         fs::create_directories(P::temp(t, "projects/webapp/config"));
         write_file(P::temp(t, "projects/webapp/config/settings.yml"), "debug: true\n");
     },
     [](const RemovalCommandsTest& t) {
         std::vector<std::string> arguments = P::create_arguments(t, "webapp");
         arguments[4] = P::temp(t, "projects");
         arguments.push_back("--replace");
         return arguments;
     },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: The directory " + P::temp(t, "projects/webapp") +
                " exists and was not made by a creation of an instance (it holds no backup "
                "index that records its files); nothing changed.\n";
     },
     {},
     nullptr},
    {"AnotherDomainsInstanceReplacedThroughALink",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         // dlink points at d1, so dlink/s1 is the same directory as the registered s1.
         fs::create_directory_symlink(P::domain(t), P::temp(t, "domains/dlink"));
     },
     [](const RemovalCommandsTest& t) {
         std::vector<std::string> arguments = P::create_arguments(t, "s1");
         arguments[4] = P::temp(t, "domains/dlink");
         // With a display name of its own, nothing but the shared directory conflicts, and the
         // refusal below names the registered instance.
         arguments[14] = "other.example.com";  // a display name of its own
         arguments.push_back("--replace");
         return arguments;
     },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: The directory " + P::temp(t, "domains/dlink/s1") +
                " is the instance directory of the registered instance with the service "
                "KorrinOrbital7.0-d1_s1; nothing changed.\n";
     },
     {},
     nullptr},
    // A project folder of the same shape as an instance.
    {"ProjectFolderPurged",
     [](RemovalCommandsTest& t) {
         fs::create_directories(P::temp(t, "projects/webapp/config"));
         fs::create_directories(P::temp(t, "projects/webapp/src"));
         // Same shape as an instance, but not registered and not forced, so the purge stops at the
         // missing registration.
         write_file(P::temp(t, "projects/webapp/src/main.c"), "int main() {}\n");
     },
     [](const RemovalCommandsTest& t) { return remove_args("webapp", P::temp(t, "projects"), {}); },
     1,
     [](const RemovalCommandsTest&) {
         return std::string(
             "carvelctl: The instance webapp (service KorrinOrbital7.0-projects_webapp) is not "
             "registered; nothing removed. After an interrupted creation, --force --purge "
             "--domain-root DIR deletes what the creation made in its directory.\n");
     },
     {},
     nullptr},
    {"ProjectFolderPurgedForcibly",
     [](RemovalCommandsTest& t) {
         fs::create_directories(P::temp(t, "projects/webapp/config"));
         fs::create_directories(P::temp(t, "projects/webapp/src"));
         write_file(P::temp(t, "projects/webapp/src/main.c"), "int main() {}\n");
         // Forced, the purge succeeds, yet `deleted` is empty: config/ holds a file that a
         // creation does not make, and src/ was never a creation's, so every entry stays.
         write_file(P::temp(t, "projects/webapp/config/settings.yml"), "debug: true\n");
     },
     [](const RemovalCommandsTest& t) {
         return remove_args("webapp", P::temp(t, "projects"), {"--force"});
     },
     0,
     [](const RemovalCommandsTest&) { return std::string(); },
     {},
     nullptr},
    // Through a link to another domain, whose instance is registered there.
    {"LinkToAnotherDomain",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         fs::create_directory_symlink(P::domain(t), P::temp(t, "domains/dlink"));
     },
     [](const RemovalCommandsTest& t) {
         // Through the link, the directory resolves to registered s1, which even --force may not
         // delete.
         return remove_args("s1", P::temp(t, "domains/dlink"), {"--force"});
     },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: " + P::temp(t, "domains/dlink/s1") +
                " is the instance directory of the registered instance with the service "
                "KorrinOrbital7.0-d1_s1, or holds it; nothing removed.\n";
     },
     {},
     nullptr},
    // A registration edited to name another instance's directory.
    {"EditedConfigurationPath",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         P::make(t, "s2");
         // The registry holds backslash paths. "/t/domains/d1" + "\\s2\\config" becomes
         // "\\t\\domains\\d1\\s2\\config" after the replace.
         std::string other = P::domain(t) + "\\s2\\config";
         std::replace(other.begin(), other.end(), '/', '\\');
         HKEY key = nullptr;
         ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE,
                               "SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d1_s1", &key),
                   ERROR_SUCCESS);
         // The size includes the terminating NUL.
         ASSERT_EQ(RegSetValueExA(key, "ConfigurationPath", 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(other.c_str()),
                                  static_cast<DWORD>(other.size() + 1)),
                   ERROR_SUCCESS);
         RegCloseKey(key);
     },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t), {}); },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: The registration of KorrinOrbital7.0-d1_s1 names the directory " +
                P::domain(t) + "/s2, not " + P::domain(t) + "/s1; nothing removed.\n";
     },
     {},
     nullptr},
    // Unregistered first, purged later: only what a creation makes goes.
    {"RegistrationRemovedBeforeThePurge",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         // After unregistering, a log file is added. It is not in `deleted`, so logs/access and
         // its directory must survive the forced purge.
         ASSERT_EQ(run_carvelctl({"remove-instance", "s1", "d1"}).status, 0);
         write_file(P::domain(t) + "/s1/logs/access", "GET /\n");
     },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t), {"--force"}); },
     0,
     [](const RemovalCommandsTest&) { return std::string(); },
     {"domains/d1/s1/applications", "domains/d1/s1/bin", "domains/d1/s1/config",
      "domains/d1/s1/lib"},
     nullptr},
    {"CopyOfTheDomainElsewhere",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         fs::create_directories(P::temp(t, "backup"));
         // The copy brings s1's backup index along, but the registration names the original path,
         // so the copy is refused.
         fs::copy(P::domain(t), P::temp(t, "backup/d1"), fs::copy_options::recursive);
     },
     [](const RemovalCommandsTest& t) {
         return remove_args("s1", P::temp(t, "backup/d1"), {"--force"});
     },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: The registration of KorrinOrbital7.0-d1_s1 names the directory " +
                P::domain(t) + "/s1, not " + P::temp(t, "backup/d1/s1") + "; nothing removed.\n";
     },
     {},
     nullptr},
    {"FileSystemRoot",
     [](RemovalCommandsTest& t) { P::make(t, "s1"); },
     [](const RemovalCommandsTest&) { return remove_args("s1", "/", {}); },
     2,
     [](const RemovalCommandsTest&) {
         // "/" has no last part from which to take a holding name.
         return std::string(
             "carvelctl: usage error: No holding directory: give HOLDING_DIR, or a --domain-root "
             "with a last part (/).\nRun \"carvelctl remove-instance --help\" for the "
             "options.\n");
     },
     {},
     nullptr},
    {"DotDotAsHoldingName",
     [](RemovalCommandsTest& t) { P::make(t, "s1"); },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t) + "/..", {}); },
     2,
     [](const RemovalCommandsTest& t) {
         // A last part of ".." counts as no holding name either.
         return "carvelctl: usage error: No holding directory: give HOLDING_DIR, or a "
                "--domain-root with a last part (" +
                P::domain(t) + "/..).\nRun \"carvelctl remove-instance --help\" for the options.\n";
     },
     {},
     nullptr},
    {"ForcedOverALink",
     [](RemovalCommandsTest& t) {
         fs::create_directories(P::temp(t, "victim/config"));
         fs::create_directories(P::domain(t));
         // s1 is a link to a directory elsewhere; the link and "victim" must both stay.
         fs::create_directory_symlink(P::temp(t, "victim"), P::domain(t) + "/s1");
     },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t), {"--force"}); },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: " + P::domain(t) +
                "/s1 is a symbolic link, not an instance directory; nothing removed.\n";
     },
     {},
     nullptr},
    {"ForcedWithoutConfig",
     [](RemovalCommandsTest& t) { fs::create_directories(P::domain(t) + "/s1/data"); },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t), {"--force"}); },
     0,
     [](const RemovalCommandsTest&) { return std::string(); },
     {},
     nullptr},
    {"ForcedAfterAnInterruptedCreation",
     [](RemovalCommandsTest& t) {
         fs::create_directories(P::domain(t) + "/s1/config/backup");
         write_file(P::domain(t) + "/s1/config/backup/backups.conf", "");
         // An empty backup index and a half-written temporary file are what an interrupted
         // creation leaves, and the forced purge removes all of s1.
         write_file(P::domain(t) + "/s1/config/.init.conf.new-x1y2z3", "half");
     },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t), {"--force"}); },
     0,
     [](const RemovalCommandsTest&) { return std::string(); },
     {kEveryFileOfS1},
     nullptr},
    // A registered instance that a creation made goes whole.
    {"RegisteredInstance",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         write_file(P::domain(t) + "/s1/logs/access", "GET /\n");
     },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t) + "/", {}); },
     0,
     [](const RemovalCommandsTest&) { return std::string(); },
     {kEveryFileOfS1},
     ""},
    {"RegisteredInstanceWithoutItsIndex",
     [](RemovalCommandsTest& t) {
         P::make(t, "s1");
         // Without its index, the directory of a registered instance cannot be shown to be a
         // creation's, so nothing is removed.
         fs::remove(P::domain(t) + "/s1/config/backup/backups.conf");
     },
     [](const RemovalCommandsTest& t) { return remove_args("s1", P::domain(t), {}); },
     1,
     [](const RemovalCommandsTest& t) {
         return "carvelctl: " + P::domain(t) +
                "/s1 was not made by a creation of this instance (its config/backup/backups.conf "
                "does not record its files); nothing removed. --force deletes only the files "
                "and directories that a creation makes there.\n";
     },
     {},
     nullptr},
};

TEST_P(Purge, DeletesOnlyWhatACreationMade) {
    const PurgeCase& purge = GetParam();
    purge.setup(*this);
    const std::vector<std::string> arguments = purge.arguments(*this);  // may write a password file
    const std::map<std::string, std::string> before = files();
    const std::string registry_before = registry();
    const std::string services_before = services();
    // Nothing is written between the snapshots and this run, so every difference afterwards comes
    // from carvelctl.
    ProgramRun run = run_carvelctl(arguments);
    EXPECT_EQ(run.status, purge.status) << run.err;
    EXPECT_EQ(run.err, purge.err(*this));

    std::map<std::string, std::string> expected = before;
    for (const std::string& gone : purge.deleted) {
        for (auto it = expected.begin(); it != expected.end();) {
            // This removes `gone` and everything below it. "domains/d1/s1" takes
            // "domains/d1/s1/config/x", but not "domains/d1/s10", because of the "/" that is
            // appended.
            it = it->first == gone || it->first.rfind(gone + "/", 0) == 0 ? expected.erase(it)
                                                                          : std::next(it);
        }
    }
    const std::map<std::string, std::string> after = files();
    for (const auto& [path, content] : after) {
        auto found = expected.find(path);
        // Catches any entry that changed and any that was added, since an added entry is missing
        // from `expected`.
        EXPECT_TRUE(found != expected.end() && found->second == content) << "changed: " << path;
    }
    for (const auto& [path, content] : expected) {
        // Catches any entry deleted beyond the case's list.
        EXPECT_TRUE(after.count(path) == 1) << "deleted: " << path;
    }
    if (purge.services_after == nullptr) {
        EXPECT_EQ(services(), services_before);
        EXPECT_EQ(registry(), registry_before);
    } else {
        // Only the services are checked here; the registry is not compared when the case names the
        // services that remain.
        EXPECT_EQ(services(), purge.services_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Purge, ::testing::ValuesIn(kPurgeCases),
                         [](const ::testing::TestParamInfo<PurgeCase>& info) {
                             // Test names may hold only letters, digits and underscores; every
                             // case name keeps to that.
                             return std::string(info.param.name);
                         });

// A forced purge says what stays, and its dry run lists exactly what would go.
TEST_F(RemovalCommandsTest, ForcedPurgeListsWhatStays) {
    fs::create_directories(install_.path("projects/webapp/config"));
    fs::create_directories(install_.path("projects/webapp/src"));
    const std::vector<std::string> arguments = {"remove-instance", "webapp",
                                                "--force",         "--purge",
                                                "--domain-root",   install_.path("projects")};
    std::vector<std::string> dry = arguments;
    dry.push_back("--dry-run");
    // The dry run runs first and must leave config/ in place; its listing names the same entries
    // as the real run's output.
    ProgramRun rehearsed = run_carvelctl(dry);
    EXPECT_EQ(rehearsed.status, 0) << rehearsed.err;
    const std::string project = install_.path("projects/webapp");
    EXPECT_EQ(rehearsed.out, "Dry run, nothing changed. The removal would remove:\n  " + project +
                                 "/config\n  stays, not made by a creation: " + project + "/src\n");
    EXPECT_TRUE(fs::is_directory(project + "/config"));

    ProgramRun run = run_carvelctl(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "The instance webapp (service KorrinOrbital7.0-projects_webapp) was not registered; "
              "nothing to unregister.\nDeleted what a creation makes in " +
                  project + ".\n  stays, not made by a creation: " + project + "/src\n");
    EXPECT_FALSE(fs::exists(project + "/config"));
    // config/ was empty and is one that a creation makes, so it goes; src/ stays and is reported.
    EXPECT_TRUE(fs::is_directory(project + "/src"));
}

// remove-instance with the identifier alone finds the domain from the
// registration; on a machine with two domains (s1 in both, s2 in d1 only).
TEST_F(RemovalCommandsTest, TheIdentifierAloneFindsItsRegistration) {
    const std::string d2 = install_.path("domains/d2");
    create("s1");
    create("s2");
    fs::create_directories(d2);
    std::vector<std::string> in_d2 = server_arguments("s1", free_port());
    // The same index positions as in the Purge cases: the domain root becomes d2, with a display
    // name of its own.
    in_d2[4] = d2;
    in_d2[14] = "other.example.com";  // a display name of its own
    ASSERT_EQ(run_carvelctl(in_d2).status, 0);
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
    } rows[] = {
        {{"remove-instance", "s1"},
         2,
         "",
         "carvelctl: usage error: The identifier s1 is registered in several domains; give "
         "--domain-root to choose one:\n  " +
             domain_ + "/s1 (KorrinOrbital7.0-d1_s1)\n  " + d2 +
             "/s1 (KorrinOrbital7.0-d2_s1)\nRun \"carvelctl remove-instance --help\" for the "
             "options.\n"},
        {{"remove-instance", "s2", "--purge"},
         0,
         "Removed the registration of the instance s2 (service KorrinOrbital7.0-d1_s2).\n"
         "Deleted the instance directory " +
             domain_ + "/s2.\n",
         ""},
        {{"remove-instance", "s1", "--domain-root", d2},
         0,
         "Removed the registration of the instance s1 (service KorrinOrbital7.0-d2_s1).\n"
         "Its files stay in place; --purge --domain-root DIR also deletes them.\n",
         ""},
        {{"remove-instance", "s1"},
         0,
         "Removed the registration of the instance s1 (service KorrinOrbital7.0-d1_s1).\n"
         "Its files stay in place; --purge --domain-root DIR also deletes them.\n",
         ""},
        {{"remove-instance", "s1"},
         1,
         "",
         "carvelctl: No instance s1 is registered on this machine; nothing removed.\n"},
        {{"remove-instance", "s1", "--ignore-missing"},
         0,
         "The instance s1 is not registered; nothing to remove.\n",
         ""},
        {{"remove-instance", "s1", "--ignore-missing"},
         0,
         "The instance s1 is not registered; nothing to remove.\n",
         ""},
        {{"remove-instance", "s1", "d1", "--ignore-missing", "--json"},
         0,
         "{\n  \"command\": \"remove-instance\",\n  \"ok\": true,\n  \"purged\": false,\n"
         "  \"server_id\": \"s1\",\n  \"service_name\": \"KorrinOrbital7.0-d1_s1\",\n"
         "  \"warnings\": [],\n  \"was_registered\": false\n}\n",
         ""},
    };
    // The rows run in order and each depends on the ones before it. s1 is ambiguous at first
    // (status 2). Then s2 goes by its registration alone, and its directory with it. s1 in d2
    // goes, which leaves s1 in d1 unique. After that, none is left (status 1), and
    // --ignore-missing gives status 0 each time.
    for (const auto& row : rows) {
        // The label is the last argument, so several rows share the same label.
        SCOPED_TRACE(row.arguments.back());
        ProgramRun run = run_carvelctl(row.arguments);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.out, row.out);
        EXPECT_EQ(run.err, row.err);
    }
    // No row purged either s1, so both directories remain, while every registration is gone.
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));
    EXPECT_TRUE(fs::is_directory(d2 + "/s1/config"));
    EXPECT_EQ(services(), "");
}

// At a terminal remove-all asks for --yes and removes nothing without it.
TEST_F(RemovalCommandsTest, RemoveAllAtATerminalNeedsYes) {
    create("s1");
    // script runs the command under a pseudo-terminal, so remove-all sees a terminal; its output
    // goes to /dev/null.
    const std::string command =
        std::string("script -qec '") + CARVELCTL_PATH + " remove-all' /dev/null > /dev/null";
    int status = std::system(command.c_str());
    // WEXITSTATUS is meaningful only after a normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    // Without --yes the run ends in a usage error (status 2), and s1 is still registered.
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
    // Both s1 and s2 counted; a second run finds nothing and reports 0.
    EXPECT_NE(run.out.find("\"unregistered\": 2"), std::string::npos) << run.out;
    ProgramRun again = run_carvelctl({"remove-all"});
    EXPECT_EQ(again.out, "Removed the registration of every instance (0 unregistered).\n");
    EXPECT_EQ(services(), "");
    ProgramRun vendor =
        run_carvelctl({"state", "registry", "HKLM\\SOFTWARE\\Korrin\\Orbital\\7.0"});
    // Status 1 from the lookup shows that the vendor key went along with the last registration.
    EXPECT_EQ(vendor.status, 1);
    // remove-all leaves the instance files in place.
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/config"));
}

TEST_F(RemovalCommandsTest, ConfigStoreMakesItsMarkersOrFailsWithTheMessage) {
    std::string store = install_.path("setup/store");
    ProgramRun made = run_carvelctl({"config-store", store, "--server-root", root_});
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.out, "Configuration store ready: " + store + "\n");
    EXPECT_TRUE(fs::is_regular_file(store + "/domains.bin"));
    EXPECT_TRUE(fs::is_regular_file(store + "/domains.lck"));

    // "plain" is a regular file, so a directory below it cannot be made, and the coded message
    // carries the system's text.
    write_file(install_.path("plain"), "x");
    ProgramRun failed =
        run_carvelctl({"config-store", install_.path("plain/store"), "--server-root", root_});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "carvelctl: ERR_MKDIR_FAILURE|" + install_.path("plain/store") +
                              "|Not a directory\n");
}

TEST_F(RemovalCommandsTest, SnmpInstallNeedsTheAgentListAndRunsOnce) {
    // The agent list key does not exist yet, so registering fails with status 1.
    ProgramRun no_list = run_carvelctl({"snmp", "install", "--server-root", root_});
    EXPECT_EQ(no_list.status, 1);
    EXPECT_EQ(no_list.err,
              "carvelctl: The SNMP sub-agent was not registered: the SNMP service has no agent "
              "list on this machine, or the sub-agent is registered already.\n");

    HKEY list = nullptr;
    // Creating the agent list key in the emulated registry is what makes the install possible.
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, std::string(kSnmpAgentListPath).c_str(), &list),
              ERROR_SUCCESS);
    RegCloseKey(list);
    ProgramRun installed = run_carvelctl({"snmp", "install", "--server-root", root_});
    EXPECT_EQ(installed.status, 0);
    EXPECT_EQ(
        installed.out,
        "Registered the SNMP sub-agent SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP\\CurrentVersion.\n");
    // A second install fails the same way, since the sub-agent is registered already.
    EXPECT_EQ(run_carvelctl({"snmp", "install", "--server-root", root_}).status, 1);

    ProgramRun removed = run_carvelctl({"snmp", "uninstall"});
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.out, "Removed the registration of the SNMP sub-agent.\n");
    // Uninstalling twice: the second run finds nothing and fails with status 1.
    ProgramRun again = run_carvelctl({"snmp", "uninstall"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "carvelctl: The SNMP sub-agent was not registered; nothing removed.\n");
}

}  // namespace
}  // namespace carvel::testing
