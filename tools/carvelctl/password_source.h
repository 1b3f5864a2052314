// Where a password comes from: a file, standard input or an environment
// variable, never the command line, where every user of the machine could
// read it in the process list.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "tools/carvelctl/command_output.h"

namespace carvel::cli {

struct PasswordSource {
    PasswordSource(std::string stem, std::string what)
        : option_stem(std::move(stem)), description(std::move(what)) {}

    std::string option_stem;  // "password" gives --password-file, --password-env, ...
    std::string description;  // "administrator password", for help and messages
    std::string file;
    std::string env;
    bool from_stdin = false;
    CLI::Option* file_option = nullptr;
    CLI::Option* env_option = nullptr;
    CLI::Option* stdin_option = nullptr;

    bool given() const;
};

// --<stem>-file FILE and --<stem>-env NAME, and --<stem>-stdin when
// `allow_stdin`; at most one of them.
void add_password_options(CLI::App& app, PasswordSource& source, bool allow_stdin);

// The first line of the chosen source, without its line end. Nothing when no
// source was given and `prompt_by_default` is false; otherwise standard input
// (with a prompt without echo on a terminal). A group- or world-readable file
// gives a warning. False with a usage message when the source cannot be read.
bool read_password(const PasswordSource& source, bool prompt_by_default, CommandOutput& output,
                   std::optional<std::string>& password, std::string& error);

}  // namespace carvel::cli
