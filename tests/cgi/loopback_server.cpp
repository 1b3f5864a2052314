/*
 * Runs lighttpd on a loopback port as the tests' web server, and runs other commands under a time
 * bound. The constructor makes up to three start attempts. Each attempt picks a free port, links
 * the program into www/bin, writes lighttpd.conf with the CGI environment and an /icons/ alias,
 * spawns lighttpd and polls the port until it accepts a connection or kStartLimit passes. stop
 * sends SIGTERM, then SIGKILL after kStopLimit, and the destructor calls it. run_bounded shares
 * the spawn and reap helpers but gives the command its own process group so the whole group can be
 * killed.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

// The test process's environment, passed unchanged to every spawned command.
extern char** environ;

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// Time lighttpd has to accept a first connection before an attempt is given up.
constexpr auto kStartLimit = std::chrono::seconds(15);
// Time a server sent SIGTERM has to exit before SIGKILL.
constexpr auto kStopLimit = std::chrono::seconds(10);

// A port the kernel just handed out; another process could take it before
// the server binds, so the caller retries on a failed start.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port zero in the bind lets the kernel choose; getsockname reads the choice back.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        throw std::runtime_error("no free loopback port");
    }
    close(fd);
    return ntohs(address.sin_port);
}

bool accepts_connections(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

// Waits for the child until the deadline; true when it was reaped.
bool reap_until(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        // An error other than EINTR, such as having no such child, also counts as reaped, so the
        // caller stops waiting on it.
        if (done == pid || (done < 0 && errno != EINTR)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Double-quotes text for lighttpd.conf, escaping '"' and '\', so a"b becomes "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Spawns argv, searched on PATH, with stdin from /dev/null and stdout appended to log_path. With
// own_group the child leads a new group whose id equals its pid. Returns -1 when the spawn fails.
pid_t spawn(const std::vector<std::string>& argv, const std::string& log_path, bool own_group) {
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (std::string& arg : copies) {
        args.push_back(arg.data());
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // The file actions run in order, so this copies the log opened on 1 onto stderr.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return rc == 0 ? pid : -1;
}

}  // namespace

LoopbackServer::LoopbackServer(const std::string& work_dir, const std::string& program,
                               const std::map<std::string, std::string>& environment)
    : work_dir_(work_dir) {
    // Each attempt picks a fresh port, so a port taken between free_port and lighttpd's bind costs
    // only one attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (start(program, environment)) {
            return;
        }
    }
    throw std::runtime_error("lighttpd did not start; see " + error_log());
}

LoopbackServer::~LoopbackServer() {
    stop();
}

std::string LoopbackServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

bool LoopbackServer::start(const std::string& program,
                           const std::map<std::string, std::string>& environment) {
    port_ = free_port();
    std::string www = work_dir_ + "/www";
    fs::create_directories(www + "/bin");
    std::string served = www + "/bin/" + fs::path(program).filename().string();
    // create_symlink fails on an existing name, so a retry removes the link from the last attempt
    // first.
    fs::remove(served);
    fs::create_symlink(program, served);

    // The administration's base URL, as its own server would set it.
    std::map<std::string, std::string> cgi_environment = environment;
    // SERVER_URL carries this attempt's port, which is why the settings are rebuilt on each start.
    cgi_environment["SERVER_URL"] = "http://127.0.0.1:" + std::to_string(port_);
    std::string settings;
    for (const auto& [name, value] : cgi_environment) {
        // Builds lighttpd's "NAME" => "value" list, in name order as the map keeps it.
        settings += (settings.empty() ? "" : ", ") + quoted(name) + " => " + quoted(value);
    }
    // The icons of the installation's web tree, where the form's pages find them.
    auto root = environment.find("WENDREL_ROOT");
    // Without WENDREL_ROOT the alias falls back to www/icons/ under the document root.
    std::string icons =
        root == environment.end() ? www + "/icons/" : root->second + "/lib/webadmin/icons/";
    std::string config = work_dir_ + "/lighttpd.conf";
    // The temporary stream is flushed and closed at the end of this statement, before lighttpd
    // reads the file. Every URL under /bin/ is run as CGI, the empty handler meaning the file is
    // executed itself.
    std::ofstream(config) << "server.modules = (\"mod_alias\", \"mod_cgi\", \"mod_setenv\")\n"
                          << "server.document-root = " << quoted(www) << "\n"
                          << "server.bind = \"127.0.0.1\"\n"
                          << "server.port = " << port_ << "\n"
                          << "server.errorlog = " << quoted(error_log()) << "\n"
                          << "server.upload-dirs = (" << quoted(work_dir_) << ")\n"
                          << "mimetype.assign = (\".html\" => \"text/html; charset=utf-8\", "
                             "\".gif\" => \"image/gif\")\n"
                          << "alias.url = (\"/icons/\" => " << quoted(icons) << ")\n"
                          << "$HTTP[\"url\"] =~ \"^/bin/\" { cgi.assign = (\"\" => \"\") }\n"
                          << "setenv.add-environment = (" << settings << ")\n";

    // -D keeps lighttpd in the foreground, so pid_ is the server itself and can be signalled and
    // reaped directly.
    pid_ = spawn({CARVEL_LIGHTTPD, "-D", "-f", config}, work_dir_ + "/lighttpd-output.log", false);
    if (pid_ < 0) {
        return false;
    }
    auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Reaping here also clears the zombie, and the next attempt starts over with a new port.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;  // it ended: most likely the port was taken meanwhile
            return false;
        }
        if (accepts_connections(port_)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A server still running but not answering is stopped before the next attempt.
    stop();
    return false;
}

void LoopbackServer::stop() {
    if (pid_ < 0) {
        return;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    if (!reap_until(pid_, std::chrono::steady_clock::now() + kStopLimit, status)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    // A later stop, such as the destructor's, then does nothing.
    pid_ = -1;
}

int run_bounded(const std::vector<std::string>& argv, const std::string& log_path,
                int limit_seconds) {
    // A group of its own lets the negative-pid kill below reach every process the command started.
    pid_t pid = spawn(argv, log_path, true);
    if (pid < 0) {
        return -1;
    }
    int status = 0;
    // Whether or not the leader ended, the whole group is killed afterwards.
    bool ended = reap_until(
        pid, std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds), status);
    // The browser and its driver share the group; none may outlive the run.
    kill(-pid, SIGKILL);
    if (!ended) {
        // The leader was just killed but not reaped; this blocking wait collects it.
        waitpid(pid, &status, 0);
        return -1;
    }
    // A command ended by a signal also reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace carvel::testing
