/*
 * Reads one password from a file, an environment variable or standard input, and never from an
 * argument. add_password_options registers the three options and makes them exclude each other, so
 * parsing leaves at most one set. read_password then reads that source, or standard input by
 * default when the caller asks for it. The result is always the first line without its line end. A
 * file must be regular and small, and one that others can read only gives a warning.
 */
#include "tools/carvelctl/password_source.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/carvelctl/console.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

void drop_line_end(std::string& line) {
    // Removes every trailing CR and LF, so files and terminals with CRLF line ends give the same
    // password.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
}

std::string read_stdin_line() {
    HiddenInput hidden;
    if (hidden.active()) {
        // The prompt goes to standard error, so standard output stays free for the result and the
        // JSON.
        std::fputs(tool_text("password_prompt").c_str(), stderr);
    }
    std::string line;
    // At end of input the line stays empty, so the password is empty and no error is raised.
    std::getline(std::cin, line);
    drop_line_end(line);
    if (hidden.active()) {
        // Prints the newline the user's Enter did not show, while the input is hidden.
        std::fputs("\n", stderr);
    }
    return line;
}

// A password file holds one line; anything larger is not one.
constexpr size_t kLargestPasswordFile = 4096;

bool read_file_line(const std::string& path, CommandOutput& output, std::string& line,
                    std::string& error) {
    std::string text;
    std::string reason;
    switch (read_secret_file(path, kLargestPasswordFile, text, reason)) {
        case SecretFileRead::unreadable:
            error = tool_text("password_file_unreadable", {path, reason});
            return false;
        case SecretFileRead::not_regular:
            error = tool_text("password_file_not_regular", {path});
            return false;
        case SecretFileRead::too_large:
            error =
                tool_text("password_file_too_large", {path, std::to_string(kLargestPasswordFile)});
            return false;
        case SecretFileRead::ok:
            break;
    }
    // A readable mode only warns, and the password is still used.
    if (std::string mode = readable_by_others(path); !mode.empty()) {
        output.warn(tool_text("password_file_open", {path, mode}));
    }
    // Without '\n', find gives npos and the whole text is taken.
    line = text.substr(0, text.find('\n'));
    drop_line_end(line);
    return true;
}

}  // namespace

bool PasswordSource::given() const {
    // True when any of the three sources was chosen on the command line.
    return !file.empty() || !env.empty() || from_stdin;
}

void add_password_options(CLI::App& app, PasswordSource& source, bool allow_stdin) {
    const std::string stem = "--" + source.option_stem;
    source.file_option =
        app.add_option(stem + "-file", source.file,
                       "read the " + source.description + " from the first line of FILE (mode 600)")
            ->type_name("FILE")
            ->group("Passwords");
    source.env_option =
        app.add_option(stem + "-env", source.env,
                       "read the " + source.description + " from the environment variable NAME")
            ->type_name("NAME")
            ->group("Passwords");
    // The exclusions make a second source a parse error, so read_password never has to pick
    // between two.
    source.file_option->excludes(source.env_option);
    if (allow_stdin) {
        source.stdin_option = app.add_flag(stem + "-stdin", source.from_stdin,
                                           "read the " + source.description +
                                               " from the first line of standard input")
                                  ->group("Passwords");
        source.stdin_option->excludes(source.file_option)->excludes(source.env_option);
    }
}

bool read_password(const PasswordSource& source, bool prompt_by_default, CommandOutput& output,
                   std::optional<std::string>& password, std::string& error) {
    std::string line;
    // Checked in the order file, environment, standard input. After parsing, only one of them can
    // be set.
    if (!source.file.empty()) {
        if (!read_file_line(source.file, output, line, error)) {
            return false;
        }
    } else if (!source.env.empty()) {
        const char* value = std::getenv(source.env.c_str());
        // An unset variable is an error, while a set but empty one gives an empty password.
        if (value == nullptr) {
            error = tool_text("password_env_missing", {source.env});
            return false;
        }
        line = value;
    } else if (source.from_stdin || prompt_by_default) {
        line = read_stdin_line();
    } else {
        // Resetting tells the caller that no password was given, which is different from an empty
        // one.
        password.reset();
        return true;
    }
    password = std::move(line);
    return true;
}

}  // namespace carvel::cli
