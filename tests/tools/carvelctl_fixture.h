// Runs the built carvelctl as a child process in a private copy of the sample
// installation, and the pieces most tests share: a free port, the paths of a
// test domain and the arguments that create an instance in it.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"

namespace carvel::testing {

struct ProgramRun {
    int status = -1;  // the exit status; -1 when the program did not exit normally
    std::string out;
    std::string err;
};

struct RunSettings {
    std::string input;                       // standard input
    std::string lang = "C";                  // LANG; LC_ALL and LC_MESSAGES are unset
    std::map<std::string, std::string> env;  // further variables
    // Called with the child's process id while it runs, before it is waited for.
    std::function<void(pid_t)> while_running;
};

RunSettings with_input(std::string input);
RunSettings with_env(const std::string& name, const std::string& value);
RunSettings with_lang(std::string lang);

// The program at `program` with `arguments`, waited for.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const RunSettings& settings = {});

// carvelctl with `arguments`; KORRIN_MACHINE_STATE comes from the fixture.
ProgramRun run_carvelctl(const std::vector<std::string>& arguments,
                         const RunSettings& settings = {});

// A TCP port that nothing listened on a moment ago.
int free_port();

class CarvelctlTest : public ::testing::Test {
  protected:
    // The options that fill every template token of the Java configuration.
    std::vector<std::string> token_arguments() const;
    // Arguments of create-server for the instance `id` of domain d1.
    std::vector<std::string> server_arguments(const std::string& id, int port) const;
    // create-admin for domain d1, the password from the file admin.pw (600).
    std::vector<std::string> admin_arguments() const;
    // `state services` as text.
    std::string services() const;
    // Replaces lib/messages of the copy with the real bundles (English, German).
    void use_real_bundles() const;
    // The file's mode is set exactly (umask aside).
    void write_secret(const std::string& path, const std::string& content, int mode) const;

    TempInstall install_;
    std::string root_ = install_.server_root();
    std::string domain_ = install_.path("domains/d1");
    std::string docs_ = install_.path("docs");
};

}  // namespace carvel::testing
