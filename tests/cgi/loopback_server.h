// A real web server for the tests: lighttpd on a free loopback port, running
// newinst as a CGI program with the environment the administration gives it.
// Started and stopped by the test; its configuration lives in the test's
// directory.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace carvel::testing {

class LoopbackServer {
  public:
    // Serves `program` as /bin/<name> from a document root under `work_dir`
    // (`work_dir`/www, where other static pages may be put), with `environment`
    // and SERVER_URL added to each CGI request, and /icons/ from the icons of
    // the installation named by WENDREL_ROOT. Throws when the server does not
    // answer within its start-up bound.
    LoopbackServer(const std::string& work_dir, const std::string& program,
                   const std::map<std::string, std::string>& environment);
    // Stops the server (TERM, then KILL after a bound).
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // http://127.0.0.1:<port>
    std::string base_url() const;
    // The document root, for static pages.
    std::string document_root() const { return work_dir_ + "/www"; }
    // The server's error log, where the CGI's standard error lands too.
    std::string error_log() const { return work_dir_ + "/lighttpd-error.log"; }

  private:
    bool start(const std::string& program, const std::map<std::string, std::string>& environment);
    void stop();

    std::string work_dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Runs a command in its own process group with its output in `log_path`;
// after `limit_seconds` the whole group is killed. Returns the exit code, or
// -1 when it did not end by itself. Any process the command left behind in
// its group is killed as well.
int run_bounded(const std::vector<std::string>& argv, const std::string& log_path,
                int limit_seconds);

}  // namespace carvel::testing
