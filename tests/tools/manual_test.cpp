// The manual page and the bash completion that the build makes: every
// subcommand that the program's help lists, nested ones included, is in both.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "carvelctl_fixture.h"

namespace carvel::testing {
namespace {

// The subcommands a help text lists under "Subcommands:".
std::vector<std::string> listed_subcommands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    std::string line;
    bool in_list = false;
    while (std::getline(lines, line)) {
        if (line == "Subcommands:") {
            in_list = true;
        } else if (in_list && line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ') {
            names.push_back(line.substr(2, line.find(' ', 2) - 2));
        } else if (in_list && line.empty()) {
            in_list = false;
        }
    }
    return names;
}

// "snmp install" and the like too, from each subcommand's own help.
std::vector<std::string> every_subcommand() {
    std::vector<std::string> all;
    for (const std::string& name : listed_subcommands(run_carvelctl({"--help"}).out)) {
        all.push_back(name);
        for (const std::string& nested : listed_subcommands(run_carvelctl({name, "--help"}).out)) {
            all.push_back(name + " " + nested);
        }
    }
    return all;
}

using Manual = CarvelctlTest;

TEST_F(Manual, AndCompletionNameEverySubcommand) {
    const std::vector<std::string> commands = every_subcommand();
    ASSERT_GE(commands.size(), 14u);  // the list itself was read
    const std::string manual = read_file(CARVELCTL_MANUAL);
    const std::string completion = read_file(CARVELCTL_COMPLETION);
    EXPECT_NE(manual.find(".TH CARVELCTL \"1\""), std::string::npos);
    for (const std::string& command : commands) {
        EXPECT_NE(manual.find(".SS " + command + "\n"), std::string::npos) << command;
        EXPECT_NE(completion.find("\"" + command + "\") words=\""), std::string::npos) << command;
    }
}

// The script completes in bash itself: a nested subcommand, an option of the
// subcommand already on the line.
TEST_F(Manual, CompletionCompletesInBash) {
    const std::pair<std::string, std::string> cases[] = {
        {"(carvelctl state r) 2", "registry"},
        {"(carvelctl remove-instance s1 --p) 3", "--purge"},
        {"(carvelctl li) 1", "list"},
    };
    for (const auto& [words, expected] : cases) {
        const std::string array = words.substr(0, words.rfind(' '));
        const std::string index = words.substr(words.rfind(' ') + 1);
        const std::string command = "bash -c 'source " + std::string(CARVELCTL_COMPLETION) +
                                    "; COMP_WORDS=" + array + "; COMP_CWORD=" + index +
                                    "; _carvelctl; echo \"${COMPREPLY[*]}\"'";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[256] = {};
        std::string out = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
        pclose(pipe);
        EXPECT_EQ(out, expected + "\n") << words;
    }
}

}  // namespace
}  // namespace carvel::testing
