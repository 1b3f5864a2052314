// completion bash | commands: what the command line offers, read from the
// parser itself, so that the bash completion script and the manual's list of
// subcommands that the build makes from it can never drift from the program.
#include <memory>
#include <string>
#include <vector>

#include "tools/carvelctl/subcommands.h"

namespace carvel::cli {

namespace {

struct CommandWords {
    std::string path;                // "state registry"
    std::vector<std::string> words;  // its own subcommands and long options
};

bool shown(const CLI::App* sub) {
    return !sub->get_group().empty();  // an empty group hides it
}

void collect(const CLI::App& app, const std::string& path, std::vector<CommandWords>& all) {
    CommandWords entry{path, {}};
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return shown(s); })) {
        entry.words.push_back(sub->get_name());
    }
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) {
            entry.words.push_back("--" + name);
        }
    }
    all.push_back(entry);
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App* s) { return shown(s); })) {
        collect(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), all);
    }
}

std::string join(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

// Completes the subcommands and options of the deepest subcommand named so
// far on the line.
std::string bash_script(const std::vector<CommandWords>& all) {
    std::string script =
        "# bash completion of carvelctl, made by `carvelctl completion bash`\n"
        "_carvelctl() {\n"
        "    local current=${COMP_WORDS[COMP_CWORD]} path= word i\n"
        "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
        "        word=${COMP_WORDS[i]}\n"
        "        case \"${path:+$path }$word\" in\n";
    for (const CommandWords& entry : all) {
        if (!entry.path.empty()) {
            script += "            \"" + entry.path + "\") path=\"" + entry.path + "\" ;;\n";
        }
    }
    script +=
        "        esac\n"
        "    done\n"
        "    local words\n"
        "    case \"$path\" in\n";
    for (const CommandWords& entry : all) {
        script += "        \"" + entry.path + "\") words=\"" + join(entry.words) + "\" ;;\n";
    }
    script +=
        "    esac\n"
        "    COMPREPLY=($(compgen -W \"$words\" -- \"$current\"))\n"
        "}\n"
        "complete -o default -F _carvelctl carvelctl\n";
    return script;
}

}  // namespace

void add_completion_command(CLI::App& app, Subcommands& commands) {
    auto kind = std::make_shared<std::string>();
    CLI::App* sub = app.add_subcommand(
        "completion", "print the bash completion script (bash), or every subcommand (commands)");
    sub->group("");  // for the build, not for the list of commands
    sub->add_option("KIND", *kind, "bash or commands")
        ->required()
        ->check(CLI::IsMember({"bash", "commands"}));
    CLI::App* top = &app;
    commands.push_back({sub, "completion", [kind, top](CommandOutput& output) {
                            std::vector<CommandWords> all;
                            collect(*top, "", all);
                            if (*kind == "bash") {
                                return output.succeed(bash_script(all));
                            }
                            std::string text;
                            for (const CommandWords& entry : all) {
                                if (!entry.path.empty()) {
                                    text += entry.path + "\n";
                                }
                            }
                            return output.succeed(text);
                        }});
}

}  // namespace carvel::cli
