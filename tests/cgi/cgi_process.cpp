/*
 * Drives one CGI program through pipes the way a web server would. start spawns it with a chosen
 * environment and with its stdin and stdout wired to two pipes. A writer thread then feeds the
 * request body into stdin, and finish drains stdout under a one-minute deadline, reaps the child
 * and joins the writer. CgiResponse's helpers split the collected text at its first "\n\n",
 * treating what comes before as the header block. The destructor runs finish if the test did not,
 * so each constructed process is reaped and its writer joined before the object goes away.
 */
#include "cgi_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace carvel::testing {
namespace {

// Bound on the whole of finish, counted from its start; past it the child is killed.
constexpr auto kRequestLimit = std::chrono::seconds(60);

// Runs on the writer thread and owns fd from here. It retries writes cut short by a signal and
// closes the pipe at the end so the program sees end of input; a failing write, such as EPIPE once
// the program closed stdin, ends it early.
void write_all(int fd, const std::string& body) {
    size_t done = 0;
    while (done < body.size()) {
        ssize_t n = write(fd, body.data() + done, body.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // the program stopped reading: its answer tells the rest
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

}  // namespace

std::string CgiResponse::headers() const {
    // Keeps the newline of the last header line, so each header line ends with '\n'; with no blank
    // line the whole output counts as headers.
    size_t end = output.find("\n\n");
    return end == std::string::npos ? output : output.substr(0, end + 1);
}

std::string CgiResponse::body() const {
    size_t end = output.find("\n\n");
    // Skips both newlines of the blank line; with no blank line there is no body.
    return end == std::string::npos ? std::string() : output.substr(end + 2);
}

std::string CgiResponse::header(std::string_view name) const {
    std::string block = headers();
    size_t start = 0;
    // Returns the value of the first line made of exactly `name`, then ": ", matched
    // case-sensitively; e.g. "Status" on "Status: 302 Found" gives "302 Found".
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        std::string_view line(block.data() + start, end - start);
        if (line.size() > name.size() + 1 && line.substr(0, name.size()) == name &&
            line.substr(name.size(), 2) == ": ") {
            return std::string(line.substr(name.size() + 2));
        }
        start = end + 1;
    }
    return "";
}

bool CgiResponse::has_one_header_block() const {
    size_t end = output.find("\n\n");
    if (end == std::string::npos) {
        return false;
    }
    std::string block = output.substr(0, end + 1);
    for (size_t start = 0; start < block.size();) {
        size_t line_end = block.find('\n', start);
        std::string line = block.substr(start, line_end - start);
        // A header line needs ": " after a non-empty name with no space in it: "Content-type:
        // text/html" passes, while "Bad line", ": x" and "A b: c" fail.
        size_t colon = line.find(": ");
        if (colon == std::string::npos || colon == 0 || line.find(' ') < colon) {
            return false;
        }
        start = line_end + 1;
    }
    // A second header block would show as a header line inside the body.
    std::string rest = body();
    return rest.find("Content-type:") == std::string::npos &&
           rest.find("Status:") == std::string::npos;
}

CgiEnvironment inherited_environment() {
    CgiEnvironment environment;
    // Only these names, and only when set, reach the child, so it gets PATH and the sanitizer
    // settings but nothing else of the test's environment.
    for (const char* name :
         {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "KORRIN_MACHINE_INJECTION"}) {
        if (const char* value = std::getenv(name)) {
            environment[name] = value;
        }
    }
    return environment;
}

CgiProcess::CgiProcess(const std::string& program, const CgiEnvironment& environment,
                       std::string body) {
    int input = start(program, environment);
    // The thread closes the input pipe when done, and finish joins it.
    writer_ = std::thread(write_all, input, std::move(body));
}

CgiProcess::CgiProcess(const std::string& program, const CgiEnvironment& environment,
                       GeneratedBody body) {
    int input = start(program, environment);
    // Streams body.size bytes without holding them all: up to size bytes of head, then filler in
    // chunks of at most 64 KiB. E.g. head "ab", size 5 writes "ab", then "aaa".
    writer_ = std::thread([input, body = std::move(body)] {
        std::string chunk = body.head.substr(0, body.size);
        size_t left = body.size - chunk.size();
        for (;;) {
            size_t done = 0;
            while (done < chunk.size()) {
                ssize_t n = write(input, chunk.data() + done, chunk.size() - done);
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n <= 0) {
                    close(input);  // the program stopped reading
                    return;
                }
                done += static_cast<size_t>(n);
            }
            if (left == 0) {
                break;
            }
            chunk.assign(std::min<size_t>(left, 1 << 16), body.filler);
            left -= chunk.size();
        }
        close(input);
    });
}

int CgiProcess::start(const std::string& program, const CgiEnvironment& environment) {
    // Process-wide: a write to a program that closed its input then fails with EPIPE instead of
    // ending the test process.
    signal(SIGPIPE, SIG_IGN);
    int input[2];
    int output[2];
    // O_CLOEXEC keeps these ends out of the child except as the dup2 copies on 0 and 1. A stray
    // copy of the input's write end would keep the program from ever seeing end of input.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        // nullopt leaves the variable out of envp.
        if (value) {
            entries.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    for (std::string& entry : entries) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    std::string program_copy = program;
    char* argv[] = {program_copy.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends, so end of output arrives once the child closes its
    // stdout.
    close(input[0]);
    close(output[1]);
    if (rc != 0) {
        close(input[1]);
        close(output[0]);
        throw std::runtime_error("cannot start " + program);
    }
    output_fd_ = output[0];
    return input[1];
}

CgiResponse CgiProcess::finish() {
    CgiResponse response;
    auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{output_fd_, POLLIN, 0};
        // The remaining milliseconds are recomputed on each pass, so the one limit holds across
        // many reads; poll returning 0 means the time ran out.
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) == 0) {
            timed_out = true;
            break;
        }
        char chunk[65536];
        ssize_t n = read(output_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero means the program closed its standard output, normally by exiting.
        if (n <= 0) {
            break;
        }
        response.output.append(chunk, static_cast<size_t>(n));
    }
    if (timed_out) {
        // Makes the child end so the wait below returns.
        kill(pid_, SIGKILL);
    }
    close(output_fd_);
    output_fd_ = -1;
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills in its resource usage, the source of peak_memory_kib.
    while (wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    response.peak_memory_kib = usage.ru_maxrss;
    // The wait comes first: once the child is gone and its read end is closed, a writer still
    // blocked on the pipe fails and returns.
    writer_.join();
    finished_ = true;
    // A signal death or a timeout reports -1 rather than status bits.
    response.exit_code = !timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return response;
}

CgiProcess::~CgiProcess() {
    if (!finished_) {
        finish();
    }
}

}  // namespace carvel::testing
