// "Did you mean …" for a mistyped command: the command word that the parser
// could not place, and the known command closest to it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace carvel::cli {

// The optimal string alignment distance (Damerau-Levenshtein with adjacent
// transpositions) between two words, as git measures its suggestions.
size_t edit_distance(const std::string& a, const std::string& b);

// The usage message for a command word of `arguments` (the program's, without
// its name) that names no subcommand where one is expected: the word, and the
// closest known command when one is near enough. Empty when every command
// word is known.
std::string unknown_command_text(const CLI::App& app, const std::vector<std::string>& arguments);

}  // namespace carvel::cli
