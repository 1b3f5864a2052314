#include "tools/carvelctl/command_suggestion.h"

#include <algorithm>

#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

size_t edit_distance(const std::string& a, const std::string& b) {
    // Three rows of the classic table: the one before the previous is needed
    // for a transposition of two adjacent characters.
    std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        previous[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
            current[j] =
                std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        before.swap(previous);
        previous.swap(current);
    }
    return previous[b.size()];
}

std::string unknown_command_text(const CLI::App& app, const std::vector<std::string>& arguments) {
    const CLI::App* level = &app;
    for (const std::string& word : arguments) {
        const std::vector<const CLI::App*> commands = level->get_subcommands({});
        if (commands.empty()) {
            return "";  // the rest are the command's own arguments
        }
        if (word.empty() || word.front() == '-') {
            continue;  // an option of this level (the top level's take no value)
        }
        auto known = std::find_if(commands.begin(), commands.end(), [&](const CLI::App* command) {
            return command->check_name(word);
        });
        if (known != commands.end()) {
            level = *known;
            continue;
        }
        // Near enough: at most two edits, and fewer than half the word's letters.
        const CLI::App* closest = nullptr;
        size_t best = std::min<size_t>(3, (word.size() + 1) / 2);
        for (const CLI::App* command : commands) {
            const size_t distance = edit_distance(word, command->get_name());
            if (distance < best) {
                best = distance;
                closest = command;
            }
        }
        return closest != nullptr
                   ? tool_text("unknown_command_suggestion", {word, closest->get_name()})
                   : tool_text("unknown_command", {word});
    }
    return "";
}

}  // namespace carvel::cli
