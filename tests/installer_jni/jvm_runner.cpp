/*
 * Starts programs with posix_spawnp, their standard output and error redirected into files, and
 * reads those files back. run_jvm writes the request lines into jvm-request.txt in the test's
 * directory, starts the driver with the sanitizer settings followed by the caller's changes, and
 * splits the driver's standard output into one result per line. program_output runs a tool the
 * same way from its own temporary directory, removes it afterwards and returns only standard
 * output.
 */
#include "jvm_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

// The inherited environment, which environment_with copies because posix_spawnp is given an
// explicit one.
extern char** environ;

namespace carvel::testing {
namespace {

// Under the sanitizer build libcarvel.so needs the ASan runtime loaded before
// anything else in the java process, and the JVM must keep its own SIGSEGV,
// SIGBUS and SIGFPE handlers (it uses these signals for null checks, safepoints
// and mapped files). Leak detection is off: the JVM's own allocations at exit
// are not ours to judge. See tests/installer_jni/CMakeLists.txt.
EnvironmentChanges sanitizer_environment() {
#ifdef CARVEL_JVM_ASAN_RUNTIME
    return {{"LD_PRELOAD", CARVEL_JVM_ASAN_RUNTIME},
            {"ASAN_OPTIONS",
             "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allow_user_segv_handler=1:"
             "detect_leaks=0:abort_on_error=1"},
            {"UBSAN_OPTIONS",
             "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:print_stacktrace=1:halt_on_error=1"}};
#else
    return {};
#endif
}

// Drops every inherited entry whose name is one of the changes, matched together with its '=' so
// that PATH does not drop PATHX, then appends each change that has a value; a change with an empty
// value thus only removes the variable.
std::vector<std::string> environment_with(const EnvironmentChanges& changes) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        bool replaced = false;
        for (const auto& [name, value] : changes) {
            replaced = replaced || text.substr(0, name.size() + 1) == name + "=";
        }
        if (!replaced) {
            result.emplace_back(text);
        }
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) {
            result.push_back(name + "=" + value);
        }
    }
    return result;
}

// Pointers into the strings' own buffers, ended by nullptr as argv and envp require; the strings
// must stay alive and unchanged until the spawn returns.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Runs argv with its output in two files; the exit code, or -1 after a signal.
int run_program(std::vector<std::string> argv, std::vector<std::string> environment,
                const std::string& out_path, const std::string& err_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Opened in the child only, on descriptors 1 and 2, truncating whatever an earlier run left at
    // the same path.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    std::vector<char*> args = pointers(argv);
    std::vector<char*> env = pointers(environment);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns the error number itself rather than setting errno,
    // hence strerror(spawned).
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error(std::string("cannot start ") + args[0] + ": " +
                                 std::strerror(spawned));
    }
    int status = 0;
    // Retries a waitpid that fails, such as one interrupted by a signal.
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

std::string call_line(std::string_view method, const std::vector<std::string>& arguments) {
    std::string line(method);
    for (const std::string& argument : arguments) {
        line += '\t';
        line += argument;
    }
    return line;
}

std::string java_unit(char16_t unit) {
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04X", static_cast<unsigned>(unit));
    return text;
}

JvmRun run_jvm(const TempInstall& install, const std::vector<std::string>& request_lines,
               const EnvironmentChanges& changes) {
    // Fixed names in the install directory: a second run in one TempInstall overwrites the request
    // and both outputs.
    const std::string request_path = install.path("jvm-request.txt");
    std::string request;
    for (const std::string& line : request_lines) {
        request += line + "\n";
    }
    write_file(request_path, request);

    EnvironmentChanges all = sanitizer_environment();
    all.insert(all.end(), changes.begin(), changes.end());
    JvmRun run;
    run.exit_code = run_program(
        {CARVEL_JAVA, "-Xcheck:jni", "-Xmx64m", "-XX:+UseSerialGC", "-XX:-UsePerfData",
         std::string("-Dcarvel.library=") + CARVEL_LIBRARY, "-cp", CARVEL_DRIVER_CLASSPATH,
         "JniDriver", request_path},
        environment_with(all), install.path("jvm-out.txt"), install.path("jvm-err.txt"));
    run.out = read_file(install.path("jvm-out.txt"));
    run.err = read_file(install.path("jvm-err.txt"));
    run.results = lines_of(run.out);
    return run;
}

void expect_clean(const JvmRun& run) {
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // A JNI warning from -Xcheck:jni shows on standard output containing "WARNING"; standard error
    // must stay empty.
    EXPECT_EQ(run.out.find("WARNING"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
}

std::string program_output(const std::vector<std::string>& argv) {
    char directory[] = "/tmp/carvel-program-XXXXXX";
    if (mkdtemp(directory) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    const std::string out = std::string(directory) + "/out";
    const std::string err = std::string(directory) + "/err";
    // environment_with({}) keeps the inherited environment as it is, without the sanitizer
    // settings that run_jvm adds.
    const int code = run_program(argv, environment_with({}), out, err);
    std::string text = read_file(out);
    std::remove(out.c_str());
    std::remove(err.c_str());
    rmdir(directory);
    // A failing exit counts as a test failure, yet whatever output was written is still returned.
    EXPECT_EQ(code, 0) << argv[0];
    return text;
}

}  // namespace carvel::testing
