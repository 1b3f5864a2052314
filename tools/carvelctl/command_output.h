// How a subcommand reports: text for people (results on standard output,
// warnings and failures on standard error), or with --json one JSON object on
// standard output. Exit statuses: 0 success, 1 the operation failed, 2 usage.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace carvel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class CommandOutput {
  public:
    CommandOutput(std::string program, bool json) : program_(std::move(program)), json_(json) {}

    bool json() const { return json_; }
    void set_command(std::string command) { command_ = std::move(command); }

    // "warning: <text>" on standard error, and in the JSON result.
    void warn(const std::string& text);
    // The message on standard error; with --json also {"ok": false, ...}.
    // Returns the status to exit with.
    int fail(int status, const std::string& message) {
        return fail(status, message, nlohmann::json::object());
    }
    // The same, with `fields` beside the error in the JSON result (what was
    // done before the failure).
    int fail(int status, const std::string& message, nlohmann::json fields);
    int usage_error(const std::string& message) { return fail(kExitUsage, message); }
    // Prints `text` (people) or `fields` with "ok": true (JSON). Returns 0.
    int succeed(const std::string& text, nlohmann::json fields = nlohmann::json::object());

  private:
    void print_json(nlohmann::json result) const;

    std::string program_;
    bool json_;
    std::string command_;
    std::vector<std::string> warnings_;
};

}  // namespace carvel::cli
