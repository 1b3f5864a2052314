#include "tools/carvelctl/password_source.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/carvelctl/console.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

void drop_line_end(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
}

std::string read_stdin_line() {
    HiddenInput hidden;
    if (hidden.active()) {
        std::fputs(tool_text("password_prompt").c_str(), stderr);
    }
    std::string line;
    std::getline(std::cin, line);
    drop_line_end(line);
    if (hidden.active()) {
        std::fputs("\n", stderr);
    }
    return line;
}

bool read_file_line(const std::string& path, CommandOutput& output, std::string& line,
                    std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = tool_text("password_file_unreadable", {path, std::strerror(errno)});
        return false;
    }
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        error = tool_text("password_file_unreadable", {path, std::strerror(EISDIR)});
        return false;
    }
    if (std::string mode = readable_by_others(path); !mode.empty()) {
        output.warn(tool_text("password_file_open", {path, mode}));
    }
    std::getline(in, line);
    drop_line_end(line);
    return true;
}

}  // namespace

bool PasswordSource::given() const {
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
    if (!source.file.empty()) {
        if (!read_file_line(source.file, output, line, error)) {
            return false;
        }
    } else if (!source.env.empty()) {
        const char* value = std::getenv(source.env.c_str());
        if (value == nullptr) {
            error = tool_text("password_env_missing", {source.env});
            return false;
        }
        line = value;
    } else if (source.from_stdin || prompt_by_default) {
        line = read_stdin_line();
    } else {
        password.reset();
        return true;
    }
    password = std::move(line);
    return true;
}

}  // namespace carvel::cli
