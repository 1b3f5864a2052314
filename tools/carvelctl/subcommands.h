// The subcommands of carvelctl. Each adder registers its subcommands on the
// program's parser and the function that runs one once it is chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "tools/carvelctl/command_output.h"

namespace carvel::cli {

struct Subcommand {
    CLI::App* app;
    std::string name;  // as shown in JSON results: "create-server", "state registry"
    std::function<int(CommandOutput&)> run;
};

using Subcommands = std::vector<Subcommand>;

void add_create_commands(CLI::App& app, Subcommands& commands);
void add_removal_commands(CLI::App& app, Subcommands& commands);
void add_password_commands(CLI::App& app, Subcommands& commands);
void add_state_commands(CLI::App& app, Subcommands& commands);
void add_list_command(CLI::App& app, Subcommands& commands);
// plan and apply of a domain file.
void add_domain_commands(CLI::App& app, Subcommands& commands);
// Last: it reads every other subcommand from the parser.
void add_completion_command(CLI::App& app, Subcommands& commands);

}  // namespace carvel::cli
