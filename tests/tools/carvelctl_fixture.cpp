/*
 * Starts a program as a child with posix_spawn, feeding its standard input from a file and
 * capturing its output and errors in files of a fresh temporary directory, then returns the exit
 * status and both texts as a ProgramRun. The child's environment is the parent's, adjusted by the
 * RunSettings, whose helpers each return default settings with one field changed. CarvelctlTest
 * builds the create-server and create-admin argument lists from the fixture's install paths.
 * token_arguments, which both of them append, also writes the JMS password file, so the list must
 * be built before the command that reads that file runs.
 */
#include "carvelctl_fixture.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

// The parent's environment, the starting point of every child's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace carvel::testing {

namespace {

// Collects the parent's variables in a map sorted by name, drops the locale overrides, sets LANG
// and then applies settings.env. Because settings.env comes last, it can override anything,
// including LANG; for example, env {"LC_ALL", "de_DE"} puts a removed variable back. The result is
// one "name=value" text per variable, in name order.
std::vector<std::string> child_environment(const RunSettings& settings) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text = *entry;
        size_t equals = text.find('=');
        // Entries without '=' are dropped. The name ends at the first '=', so "A=b=c" gives name A
        // and value "b=c".
        if (equals != std::string::npos) {
            variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    // LC_ALL and LC_MESSAGES outrank LANG, and LANGUAGE outranks it for message catalogs, so all
    // three are removed to let LANG alone pick the language.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) {
        variables.erase(name);
    }
    variables["LANG"] = settings.lang;
    for (const auto& [name, value] : settings.env) {
        variables[name] = value;
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : variables) {
        out.push_back(name + "=" + value);
    }
    return out;
}

// Builds the null-terminated char* array that posix_spawn expects, pointing into the strings
// themselves. The strings must stay alive and unresized until the spawn is done, and the parameter
// is non-const because data() must return char*.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) {
        out.push_back(text.data());
    }
    out.push_back(nullptr);
    return out;
}

}  // namespace

// mkdtemp replaces the XXXXXX in place, so dir holds the real directory name afterwards. If it
// fails, the test is marked failed and a default ProgramRun is returned (status -1, empty texts).
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const RunSettings& settings) {
    std::string dir = fs::temp_directory_path().string() + "/program-run-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) {
        ADD_FAILURE() << "no temporary directory";
        return {};
    }
    // The input file is written even when the input is empty, so the open of descriptor 0 in the
    // child has a file to read.
    write_file(dir + "/in", settings.input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens run in the child before exec: descriptor 0 read-only, descriptors 1 and 2
    // created or truncated with mode 0600.
    posix_spawn_file_actions_addopen(&actions, 0, (dir + "/in").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir + "/out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv[0] is the program path as given.
    std::vector<std::string> argv_texts = {program};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env_texts = child_environment(settings);
    std::vector<char*> argv = pointers(argv_texts);
    std::vector<char*> envp = pointers(env_texts);
    pid_t child = 0;
    ProgramRun run;
    // posix_spawn does no PATH search, so program must be a path to the executable. On failure,
    // status keeps its -1.
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        // The child is not reaped until the callback returns, so its /proc entry stays readable
        // for the whole callback.
        if (settings.while_running) {
            settings.while_running(child);
        }
        int wait_status = 0;
        waitpid(child, &wait_status, 0);
        // A child ended by a signal yields -1, the same value as a failed start.
        run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    } else {
        ADD_FAILURE() << "cannot start " << program;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = read_file(dir + "/out");
    run.err = read_file(dir + "/err");
    // The captured texts are read before the whole directory is removed.
    fs::remove_all(dir);
    return run;
}

// Forwards to run_program with the executable path in CARVELCTL_PATH.
ProgramRun run_carvelctl(const std::vector<std::string>& arguments, const RunSettings& settings) {
    return run_program(CARVELCTL_PATH, arguments, settings);
}

// Each helper starts from default settings, so the other fields keep their defaults; for example,
// with_env still uses LANG=C.
RunSettings with_input(std::string input) {
    RunSettings settings;
    settings.input = std::move(input);
    return settings;
}

RunSettings with_env(const std::string& name, const std::string& value) {
    RunSettings settings;
    settings.env[name] = value;
    return settings;
}

RunSettings with_lang(std::string lang) {
    RunSettings settings;
    settings.lang = std::move(lang);
    return settings;
}

// Binding to port 0 lets the kernel choose an unused port, which getsockname then reports. The
// socket is closed at once, so nothing reserves the port until the caller uses it.
int free_port() {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

// Every field that a template token of server.xml or korrin-acc.xml takes,
// so that a creation leaves no placeholder (and warns of none).
std::vector<std::string> CarvelctlTest::token_arguments() const {
    // Rewritten on every call with mode 0600, so its content and mode are always the same when a
    // command reads it.
    write_secret(install_.path("jms.pw"), "jms-secret\n", 0600);
    return {"--java-home",
            "/usr/lib/jvm/java",
            "--jms-port",
            "7676",
            "--jms-user",
            "admin",
            "--jms-password-file",
            install_.path("jms.pw"),
            "--brk-bin",
            "/opt/mq/bin",
            "--brk-lib",
            "/opt/mq/lib",
            "--orb-port",
            "3700",
            "--install-config-root",
            "/opt/korrin/setup",
            "--default-locale",
            "en_US",
            "--webservices-lib",
            "/opt/ws/lib"};
}

// Uses the fixture's server root, domain and document root, then appends every token option, so a
// successful run warns of no placeholder.
std::vector<std::string> CarvelctlTest::server_arguments(const std::string& id, int port) const {
    std::vector<std::string> arguments = {"create-server",
                                          "--server-root",
                                          root_,
                                          "--domain-root",
                                          domain_,
                                          "--server-id",
                                          id,
                                          "--doc-root",
                                          docs_,
                                          "--port",
                                          std::to_string(port),
                                          "--server-name",
                                          "www.example.com",
                                          "--domain-name",
                                          "example.com"};
    std::vector<std::string> tokens = token_arguments();
    arguments.insert(arguments.end(), tokens.begin(), tokens.end());
    return arguments;
}

std::vector<std::string> CarvelctlTest::admin_arguments() const {
    // Unlike server_arguments, the port here is the fixed 8888, not a free one.
    write_secret(install_.path("admin.pw"), "adminadmin\n", 0600);
    std::vector<std::string> arguments = {"create-admin",
                                          "--server-root",
                                          root_,
                                          "--domain-root",
                                          domain_,
                                          "--doc-root",
                                          docs_,
                                          "--admin-user",
                                          "admin",
                                          "--password-file",
                                          install_.path("admin.pw"),
                                          "--domain-name",
                                          "example.com",
                                          "--port",
                                          "8888",
                                          "--icu-lib",
                                          "/usr/lib/icu",
                                          "--perl-home",
                                          "/usr/lib/perl"};
    std::vector<std::string> tokens = token_arguments();
    arguments.insert(arguments.end(), tokens.begin(), tokens.end());
    return arguments;
}

// A failed listing is reported but does not stop the test; its standard output is returned all the
// same.
std::string CarvelctlTest::services() const {
    ProgramRun run = run_carvelctl({"state", "services"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// The old directory is removed first because fs::copy with only the recursive option reports an
// error for a file that already exists.
void CarvelctlTest::use_real_bundles() const {
    fs::remove_all(root_ + "/lib/messages");
    fs::copy(std::string(CARVEL_SAMPLE_INSTALL_DIR) + "/lib/messages", root_ + "/lib/messages",
             fs::copy_options::recursive);
}

void CarvelctlTest::write_secret(const std::string& path, const std::string& content,
                                 int mode) const {
    write_file(path, content);
    // chmod after writing sets the mode exactly, whatever the umask or an earlier mode of the same
    // file.
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

}  // namespace carvel::testing
