// carvelctl: every provisioning operation from a shell or a script. Parses
// the command line, runs the chosen subcommand and exits with 0 (success),
// 1 (the operation failed) or 2 (usage error).
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/carvelctl/command_output.h"
#include "tools/carvelctl/command_suggestion.h"
#include "tools/carvelctl/machine_access.h"
#include "tools/carvelctl/parse_error_text.h"
#include "tools/carvelctl/subcommands.h"

namespace {

constexpr const char* kProgram = "carvelctl";

// The commands that report the state (and every dry run) change nothing, not
// even by making a machine state to read.
bool only_reads(const carvel::cli::Subcommand& command) {
    for (const char* reporting : {"plan", "list", "state"}) {
        if (command.name.rfind(reporting, 0) == 0) {
            return true;
        }
    }
    const CLI::Option* dry_run = command.app->get_option_no_throw("--dry-run");
    return dry_run != nullptr && dry_run->count() > 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace carvel::cli;
    CLI::App app(
        "Creates, removes and inspects instances of Korrin Orbital 7.0 and their registration. "
        "Passwords are never taken from the command line.",
        kProgram);
    app.set_version_flag("--version", std::string(kProgram) + " " + CARVEL_VERSION +
                                          " (instance provisioning of Korrin Orbital 7.0)");
    bool json = false;
    app.add_flag("--json", json, "print the result as one JSON object on standard output");
    // --json may also follow the subcommand.
    app.fallthrough();
    app.require_subcommand(1);

    Subcommands commands;
    add_create_commands(app, commands);
    add_removal_commands(app, commands);
    add_list_command(app, commands);
    add_domain_commands(app, commands);
    add_password_commands(app, commands);
    add_state_commands(app, commands);
    add_completion_command(app, commands);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            return app.exit(error);  // --help
        }
        CommandOutput output(kProgram, json);
        const std::string unknown =
            unknown_command_text(app, std::vector<std::string>(argv + 1, argv + argc));
        return output.usage_error(unknown.empty() ? parse_error_text(error.what()) : unknown);
    }
    for (const Subcommand& command : commands) {
        if (command.app->parsed()) {
            CommandOutput output(kProgram, json);
            output.set_command(command.name);
            if (only_reads(command)) {
                read_machine_only();
            }
            return command.run(output);
        }
    }
    return kExitUsage;  // unreachable: a subcommand is required
}
