// Two command lines creating the same instance at the same moment: the domain
// lock lets one build it and the other is refused without touching the
// winner's tree, which is complete and equal to an undisturbed creation.
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "carvelctl_fixture.h"
#include "fixtures/expected_server_files.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

using ConcurrentCreation = CarvelctlTest;

// Every file below the directory with its bytes (backup times masked).
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string relative = fs::relative(entry.path(), dir).string();
        if (entry.is_directory()) {
            files[relative + "/"] = "";
        } else if (relative == "config/backup/backups.conf") {
            files[relative] = mask_backup_index_times(read_file(entry.path().string()));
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

}  // namespace
}  // namespace carvel::testing
