// The texts of carvelctl itself (usage errors, warnings, summaries) in the
// user's language: German when the default locale is German, else English.
// Messages of the operations come from the installation's catalogue instead.
#pragma once

#include <initializer_list>
#include <string>

namespace carvel::cli {

// The text of `key` with {0}, {1}, ... replaced by the arguments.
std::string tool_text(const char* key, std::initializer_list<std::string> arguments = {});

// True when the default locale (LC_ALL, LC_MESSAGES or LANG) is German.
bool german_locale();

}  // namespace carvel::cli
