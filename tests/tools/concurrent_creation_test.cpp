// Two command lines creating the same instance at the same moment: the domain
// lock lets one build it and the other is refused without touching the
// winner's tree, which is complete and equal to an undisturbed creation.
#include <sys/syscall.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "domain_fixture.h"
#include "fixtures/expected_server_files.h"
#include "support/domain_lock.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

using ConcurrentCreation = CarvelctlTest;

// Every file below the directory with its bytes (backup times and the
// password hash's salt masked).
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string relative = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            files[relative + "/"] = "";
        } else if (entry.path().filename() == "backups.conf") {
            files[relative] = mask_backup_index_times(read_file(entry.path().string()));
        } else if (entry.path().filename() == "admpw") {
            const std::string text = read_file(entry.path().string());
            files[relative] = text.substr(0, text.find(':'));
        } else {
            files[relative] = read_file(entry.path().string());
        }
    }
    return files;
}

TEST_F(ConcurrentCreation, OneOfTwoCommandLinesWinsWithACompleteTree) {
    fs::create_directories(domain_);
    const std::vector<std::string> arguments = server_arguments("s1", free_port());
    ASSERT_EQ(run_carvelctl(arguments).status, 0);
    const std::map<std::string, std::string> undisturbed = contents(domain_ + "/s1");

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0);
        fs::remove_all(domain_ + "/s1");
        ProgramRun first;
        ProgramRun second;
        std::thread one([&] { first = run_carvelctl(arguments); });
        std::thread other([&] { second = run_carvelctl(arguments); });
        one.join();
        other.join();
        const ProgramRun& loser = first.status == 0 ? second : first;
        EXPECT_EQ(first.status + second.status, 1) << first.err << second.err;
        // Refused by the instance directory the winner made, or, when both
        // passed that test, by the service it registered meanwhile.
        EXPECT_TRUE(loser.err.find("ERR_SERVICE_EXISTS|Korrin Orbital 7 (example.com:s1)") !=
                        std::string::npos ||
                    loser.err.find("/s1 exists already; nothing changed.") != std::string::npos)
            << loser.err;
        EXPECT_EQ(contents(domain_ + "/s1"), undisturbed);
    }
}

// The paths whose contents differ between two pictures, one a line.
std::string differing_paths(const std::map<std::string, std::string>& a,
                            const std::map<std::string, std::string>& b) {
    std::string text;
    for (const auto& [path, content] : a) {
        auto found = b.find(path);
        if (found == b.end() || found->second != content) {
            text += path + "\n";
        }
    }
    for (const auto& [path, content] : b) {
        if (a.count(path) == 0) {
            text += path + " (added)\n";
        }
    }
    return text;
}

// True once the process sleeps in flock(2), waiting for a lock; false when
// it ended (or ran for two minutes) without ever waiting there.
bool waits_for_a_lock(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < give_up) {
        std::ifstream stat(proc + "/stat");
        std::string pid_text, name, state;
        if (!(stat >> pid_text >> name >> state) || state == "Z") {
            return false;
        }
        std::ifstream syscall(proc + "/syscall");
        long number = -1;
        if (syscall >> number && number == SYS_flock) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

using DomainLockTest = DomainTest;

// While another process holds the domain's lock, a creation and a first
// provisioning (whose domain root does not exist yet, so the lock is its
// nearest existing ancestor's) wait for it before they make anything.
TEST_F(DomainLockTest, ACreationWaitsForTheDomainsLock) {
    const std::string domain_file =
        write_domain("web.toml", {kAdminTable, instance_table("a", free_port())});
    for (bool first_provisioning : {false, true}) {
        SCOPED_TRACE(first_provisioning ? "apply of a new domain" : "create-server");
        ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0);
        fs::remove_all(install_.path("domains"));
        if (!first_provisioning) {
            fs::create_directories(domain_);
        }
        const std::vector<std::string> arguments =
            first_provisioning ? std::vector<std::string>{"apply", domain_file}
                               : server_arguments("a", free_port());
        std::optional<DomainLock> held(std::in_place, domain_);
        ASSERT_TRUE(held->held());
        bool waited = false;
        bool untouched = false;
        RunSettings watch = settings();
        watch.while_running = [&](pid_t child) {
            waited = waits_for_a_lock(child);
            untouched = first_provisioning ? !fs::exists(domain_) : !fs::exists(domain_ + "/a");
            held.reset();
        };
        ProgramRun run = run_carvelctl(arguments, watch);
        EXPECT_TRUE(waited);
        EXPECT_TRUE(untouched);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(fs::is_regular_file(domain_ + "/a/config/server.xml"));
    }
}

// Three first provisionings of one domain at once: one makes it, the others
// find it made; each round gives the tree of an undisturbed apply.
TEST_F(DomainLockTest, ConcurrentFirstProvisioningsGiveOneDomain) {
    const std::string domain_file = write_domain(
        "web.toml", {kAdminTable, instance_table("a", 18180), instance_table("b", 18181)});
    fs::remove_all(install_.path("domains"));
    ASSERT_EQ(run({"apply", domain_file}).status, 0);
    const std::map<std::string, std::string> undisturbed = contents(domain_);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0);
        fs::remove_all(install_.path("domains"));
        ProgramRun runs[3];
        std::thread applies[3];
        for (int i = 0; i < 3; ++i) {
            applies[i] = std::thread([&, i] {
                runs[i] = run({"apply", domain_file, "--replace", "--json"});
            });
        }
        int changed = 0;
        for (int i = 0; i < 3; ++i) {
            applies[i].join();
            EXPECT_EQ(runs[i].status, 0) << runs[i].err;
            changed += runs[i].out.find("\"changed\": true") != std::string::npos;
        }
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(differing_paths(contents(domain_), undisturbed), "");
        EXPECT_EQ(run({"plan", domain_file}).status, 0);
    }
}

}  // namespace
}  // namespace carvel::testing
