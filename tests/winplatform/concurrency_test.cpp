// Two processes registering different instances at the same moment, starting
// from no machine state at all, leave every key, value and service in place.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_install.h"
#include "semantics/win32_fixtures.h"
#include "support/file_utils.h"
#include "winplatform/instance_registry.h"
#include "winplatform/posix/machine_state.h"
#include "winplatform/service_control.h"

// Passed to posix_spawn below, so each worker inherits this process's environment exactly as it
// stands.
extern char** environ;

namespace carvel {
namespace {

// Each worker registers this many instances, so the vendor key must end with 2 × 150 = 300
// subkeys.
constexpr int kInstancesPerProcess = 150;

// Starts the registration worker with `arguments` as its argv, the first entry being its program
// name, and returns its pid, or -1 when posix_spawn fails.
pid_t spawn_worker(int start_signal, const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made on descriptor 0 does not carry close-on-exec, so the pipe's read end survives
    // into the worker as its standard input while the originals close at exec.
    posix_spawn_file_actions_adddup2(&actions, start_signal, STDIN_FILENO);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // posix_spawn takes non-const pointers; the strings stay owned by `arguments`, which
        // outlives the call.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    // On failure posix_spawn returns an error number and leaves pid unspecified, so it is reset to
    // -1 for the ASSERT_GT below.
    if (posix_spawn(&pid, REGISTRATION_WORKER, &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The worker's exit code; a worker still running at the deadline is killed
// and reads as -1.
int exit_code(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    // Polls every 10 ms instead of blocking, so a hung worker cannot hold the test past the
    // deadline.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed worker so no zombie is left behind.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A worker ended by a signal also reads as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs SQLite's integrity check on the state file, opened read-only, and returns its first row:
// "ok" for a sound file, otherwise the first problem, or "(cannot open)".
std::string integrity_of(const std::string& path) {
    sqlite3* db = nullptr;
    std::string result = "(cannot open)";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
        if (sqlite3_step(check) == SQLITE_ROW) {
            // A damaged file yields one row per problem; the first is enough to fail the
            // comparison with "ok" and to show why.
            result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return result;
}

TEST(ConcurrentRegistration, TwoProcessesLeaveEveryKeyInPlace) {
    testing::TempInstall install;
    // The shared domain directory exists first: the workers race only on the
    // machine state.
    std::string domain_root = install.path("domains/d1");
    ASSERT_FALSE(make_directory_path(domain_root.c_str(), 0755));
    int start[2];
    ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);  // only the dup2'ed end reaches a worker
    std::vector<pid_t> workers;
    // Both workers are spawned and blocked before either may write. They share the server root and
    // the domain and differ only in the instance prefix, so their names never collide.
    for (const char* prefix : {"a", "b"}) {
        workers.push_back(
            spawn_worker(start[0], {"registration_worker", install.server_root(), domain_root,
                                    prefix, std::to_string(kInstancesPerProcess)}));
    }
    close(start[0]);
    // Once this last write end is closed, both workers' standard input reaches end of file at the
    // same moment.
    close(start[1]);  // both start now
    // A single 60-second deadline covers both workers together, not each one.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (pid_t worker : workers) {
        // A failed spawn (-1) stops the test here, before waitpid could be called with it.
        ASSERT_GT(worker, 0);
        EXPECT_EQ(exit_code(worker, deadline), 0);
    }

    semantics::Key vendor;
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korrin\\Orbital\\7.0", vendor.out()),
              ERROR_SUCCESS);
    // Every instance of both workers must be present; a write lost to the race leaves fewer than
    // 300.
    EXPECT_EQ(semantics::subkey_names(vendor.get()).size(), size_t{2 * kInstancesPerProcess});
    EXPECT_EQ(semantics::values_of(vendor.get()).size(), size_t{0});
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kInstancesPerProcess; ++i) {
            // Ids run from a0 to a149 and from b0 to b149; for a7 the service is
            // "KorrinOrbital7.0-d1_a7".
            std::string id = prefix + std::to_string(i);
            std::string service = "KorrinOrbital7.0-d1_" + id;
            SCOPED_TRACE(service);
            // Each process wrote its own instances' values, whole.
            std::string config = domain_root + "/" + id + "/config";
            // The stored path uses backslashes: ".../domains/d1/a7/config" is expected as
            // "...\domains\d1\a7\config".
            std::replace(config.begin(), config.end(), '/', '\\');
            EXPECT_EQ(semantics::key_values(instance_key_path(service)),
                      semantics::sorted({semantics::text_value("ConfigurationPath", config),
                                         semantics::text_value("InstanceName", id)}));
            EXPECT_EQ(semantics::key_values(event_log_key_path(service)),
                      semantics::sorted(
                          {semantics::text_value("EventMessageFile",
                                                 install.server_root() + "\\bin\\messages.dll"),
                           semantics::dword_value("TypesSupported", 7)}));
            // Registration installs each service without starting it.
            EXPECT_EQ(query_service_state(service.c_str()), service_state::stopped);
        }
    }
    // The interleaved transactions of both processes must leave the SQLite file structurally
    // sound.
    EXPECT_EQ(integrity_of(emulation::machine_state_path()), "ok");
}

}  // namespace
}  // namespace carvel
