/*
 * Turns the English error texts of the command-line parser into German catalogue texts when the
 * locale is German. Each known form is recognised by its fixed words, and the values between them
 * are passed on as message arguments. The checks run in a fixed order, and the first match wins.
 * Texts of any other form come back unchanged.
 */
#include "tools/carvelctl/parse_error_text.h"

#include <string_view>

#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// "<a><separator><b>" split at the first separator; false without one.
bool split(const std::string& text, std::string_view separator, std::string& a, std::string& b) {
    size_t at = text.find(separator);
    if (at == std::string::npos) {
        return false;
    }
    a = text.substr(0, at);
    b = text.substr(at + separator.size());
    return true;
}

}  // namespace

std::string parse_error_text(const std::string& english) {
    if (!german_locale()) {
        return english;
    }
    std::string a;
    std::string b;
    if (english == "A subcommand is required") {
        return tool_text("parse_subcommand_required");
    }
    // " is required" is 12 characters long. The first space must start it, so the subject is one
    // word, such as "--name", taken from "--name is required".
    if (ends_with(english, " is required") && english.find(' ') == english.size() - 12) {
        return tool_text("parse_required", {english.substr(0, english.size() - 12)});
    }
    for (std::string_view prefix : {"The following arguments were not expected: ",
                                    "The following argument was not expected: "}) {
        if (starts_with(english, prefix)) {
            return tool_text("parse_extras", {english.substr(prefix.size())});
        }
    }
    // 19 is the length of "Could not convert: ". The rest splits into the option and its value at
    // the first " = ".
    if (starts_with(english, "Could not convert: ") && split(english.substr(19), " = ", a, b)) {
        return tool_text("parse_conversion", {a, b});
    }
    // 10 is the length of "The value ".
    if (starts_with(english, "The value ") &&
        split(english.substr(10), " is not an allowed value for ", a, b)) {
        return tool_text("parse_not_allowed", {a, b});
    }
    // The part before " requires " must have no space, so it is a single option name and not a
    // sentence that happens to contain the word.
    if (english.find(' ') != std::string::npos && split(english, " requires ", a, b) &&
        a.find(' ') == std::string::npos) {
        return tool_text("parse_requires", {a, b});
    }
    if (split(english, " excludes ", a, b) && a.find(' ') == std::string::npos) {
        return tool_text("parse_excludes", {a, b});
    }
    return english;
}

}  // namespace carvel::cli
