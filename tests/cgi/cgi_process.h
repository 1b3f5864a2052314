// Runs a CGI program as a web server does: its environment, the request body
// on standard input, the response read from standard output.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace carvel::testing {

// Variable → value; nullopt leaves the variable out.
using CgiEnvironment = std::map<std::string, std::optional<std::string>>;

struct CgiResponse {
    int exit_code = -1;  // -1 when the program did not exit normally
    std::string output;
    // The largest resident set of the program. Linux counts in the starting
    // process's set at the moment of the start as well, so this is an upper
    // bound: keep the test's own memory small when it matters.
    long peak_memory_kib = 0;

    // The text before the first empty line, and after it.
    std::string headers() const;
    std::string body() const;
    // Value of a header line ("Status", "Content-type"), empty when absent.
    std::string header(std::string_view name) const;
    // True when the output is one header block of "Name: value" lines, an
    // empty line, and a body.
    bool has_one_header_block() const;
};

// A body of `size` bytes: `head`, then `filler` up to the size. Written as it
// goes, so the test holds a chunk of it at a time.
struct GeneratedBody {
    std::string head;
    size_t size = 0;
    char filler = 'a';
};

// One running request. Started at construction, so several run at once.
class CgiProcess {
  public:
    CgiProcess(const std::string& program, const CgiEnvironment& environment, std::string body);
    CgiProcess(const std::string& program, const CgiEnvironment& environment, GeneratedBody body);
    ~CgiProcess();
    CgiProcess(const CgiProcess&) = delete;
    CgiProcess& operator=(const CgiProcess&) = delete;

    // Reads the whole response and waits for the exit; a program still
    // running after a minute is killed and reported with exit code -1.
    CgiResponse finish();

  private:
    // Starts the program; returns the write end of its standard input.
    int start(const std::string& program, const CgiEnvironment& environment);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    std::thread writer_;
    bool finished_ = false;
};

// Sanitizer and PATH settings of the test run, for a child's environment.
CgiEnvironment inherited_environment();

}  // namespace carvel::testing
