// A server instance creation killed with SIGKILL at many moments (after the
// Nth change it makes to a file or to the machine state) leaves a machine
// state that SQLite finds intact, every backups.conf whole (the old or the new
// index, never a part), and a machine on which the next creation succeeds.
// The documented recovery (remove-instance --purge, with --force when nothing
// was registered yet) clears the remains, after which the same creation gives
// the same files as one never disturbed.
// CARVEL_KILL_POINTS=all tries every moment; a number N tries N moments
// spread over the creation (the default keeps the run short).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <fcntl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures/expected_server_files.h"
#include "fixtures/temp_install.h"
#include "support/backup_store.h"
#include "winplatform/posix/machine_state.h"

extern char** environ;

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempInstall;

constexpr int kDefaultKillPoints = 20;

struct Outcome {
    bool killed = false;
    int exit_code = -1;
};

// Runs the program with the arguments (the first is its name) and the
// environment, one of its outputs going to the file `output`; its wait status,
// or -1 when it could not start.
int spawn_and_wait(const char* program, std::vector<std::string> arguments,
                   std::vector<std::string> environment, int redirected,
                   const std::string& output) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, redirected, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), envp.data()) == 0) {
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

// This process's environment, with CARVEL_KILL_AFTER_WRITE as given.
std::vector<std::string> environment_killing_after(long kill_after) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::string_view(*variable).rfind("CARVEL_KILL_AFTER_WRITE=", 0) != 0) {
            variables.emplace_back(*variable);
        }
    }
    variables.push_back("CARVEL_KILL_AFTER_WRITE=" + std::to_string(kill_after));
    return variables;
}

// Runs the creation of `server_id` in its own process, killed after the Nth
// counted write when kill_after > 0; its standard output goes to `output`.
Outcome run_creation(const TempInstall& install, const std::string& server_id, long kill_after,
                     const std::string& output) {
    int status = spawn_and_wait(CREATION_PROCESS,
                                {"creation_process", install.server_root(),
                                 install.path("domains/d1"), install.path("docs"), server_id},
                                environment_killing_after(kill_after), STDOUT_FILENO, output);
    Outcome outcome;
    if (status != -1) {
        outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return outcome;
}

// carvelctl with the arguments; its exit status, and its error output in `err`.
int run_carvelctl(std::vector<std::string> arguments, std::string& err, const std::string& output) {
    arguments.insert(arguments.begin(), CARVELCTL_PATH);
    int status = spawn_and_wait(CARVELCTL_PATH, arguments, environment_killing_after(0),
                                STDERR_FILENO, output);
    err = read_file(output);
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The recovery after an interrupted creation: the registration goes with its
// directory; when nothing was registered yet, --force deletes the directory.
void recover(const TempInstall& install, const std::string& id, const std::string& output) {
    std::vector<std::string> arguments = {"remove-instance", id, "--purge", "--domain-root",
                                          install.path("domains/d1")};
    std::string err;
    if (run_carvelctl(arguments, err, output) == 0) {
        return;
    }
    arguments.push_back("--force");
    EXPECT_EQ(run_carvelctl(arguments, err, output), 0) << err;
}

// Every file below the directory with its bytes (backup times masked).
std::map<std::string, std::string> contents(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        std::string relative = fs::relative(entry.path(), dir).string();
        std::string text = entry.is_directory() ? "" : read_file(entry.path().string());
        if (relative == "config/backup/backups.conf") {
            text = testing::mask_backup_index_times(text);
        }
        files[relative] = text;
    }
    return files;
}

std::string integrity_of(const std::string& database) {
    sqlite3* db = nullptr;
    std::string verdict = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        verdict = "cannot check";
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return verdict;
}

// Every index below the directory that is not whole, with the reason.
std::vector<std::string> broken_indexes(const std::string& dir, const std::string& root) {
    std::vector<std::string> broken;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename() != "backups.conf") {
            continue;
        }
        const std::string path = entry.path().string();
        const std::string text = read_file(path);
        const std::string end = "--EOF--\n";
        bool whole = text.empty() || (text.size() >= end.size() &&
                                      text.compare(text.size() - end.size(), end.size(), end) == 0);
        auto store = open_backup_store(root.c_str(), path.c_str(), true);
        if (!whole || store == nullptr) {
            broken.push_back(path + (whole ? " (does not open)" : " (cut short)"));
        }
    }
    return broken;
}

// The kill points: every one, or `count` spread evenly over 1..writes.
std::vector<long> kill_points(long writes) {
    const char* setting = std::getenv("CARVEL_KILL_POINTS");
    std::vector<long> points;
    if (setting != nullptr && std::string(setting) == "all") {
        for (long point = 1; point <= writes; ++point) {
            points.push_back(point);
        }
        return points;
    }
    long count = setting != nullptr ? std::atol(setting) : kDefaultKillPoints;
    count = std::max(1L, std::min(count, writes));
    for (long i = 0; i < count; ++i) {
        points.push_back(1 + i * (writes - 1) / std::max(1L, count - 1));
    }
    return points;
}

TEST(CreationKilled, LeavesTheStateIntactAndTheNextCreationSucceeds) {
    TempInstall install;
    fs::create_directories(install.path("domains/d1"));
    const std::string output = install.path("creation.out");

    // Two undisturbed creations first: the second, on a machine state that
    // exists already like every later one, tells how many writes there are.
    ASSERT_EQ(run_creation(install, "probe1", 0, output).exit_code, 0);
    ASSERT_EQ(run_creation(install, "probe2", 0, output).exit_code, 0);
    const std::string report = read_file(output);
    ASSERT_EQ(report.rfind("writes=", 0), 0u) << report;
    const long writes = std::atol(report.c_str() + 7);
    ASSERT_GT(writes, 10);
    const std::string database = emulation::machine_state_path();

    int killed = 0;
    for (long point : kill_points(writes)) {
        const std::string id = std::to_string(point);
        Outcome outcome = run_creation(install, "k" + id, point, output);
        EXPECT_TRUE(outcome.killed) << "kill point " << point;
        killed += outcome.killed ? 1 : 0;
        EXPECT_EQ(integrity_of(database), "ok") << "kill point " << point;
        EXPECT_EQ(broken_indexes(install.path("domains"), install.server_root()),
                  std::vector<std::string>{})
            << "kill point " << point;
        EXPECT_EQ(run_creation(install, "after" + id, 0, output).exit_code, 0)
            << "kill point " << point << ": " << read_file(output);

        const std::string instance = install.path("domains/d1/k" + id);
        recover(install, "k" + id, output);
        EXPECT_FALSE(fs::exists(instance)) << "kill point " << point;
        ASSERT_EQ(run_creation(install, "k" + id, 0, output).exit_code, 0)
            << "kill point " << point << ": " << read_file(output);
        const std::map<std::string, std::string> recovered = contents(instance);
        recover(install, "k" + id, output);
        ASSERT_EQ(run_creation(install, "k" + id, 0, output).exit_code, 0);
        EXPECT_EQ(recovered, contents(instance)) << "kill point " << point;
    }
    std::printf("kill points: %d killed of %zu tried, %ld writes per creation\n", killed,
                kill_points(writes).size(), writes);
}

}  // namespace
}  // namespace carvel
