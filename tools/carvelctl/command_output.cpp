/*
 * Implements the reporting of CommandOutput. warn both prints each warning and keeps it, so that a
 * JSON result written later lists every warning given before it. fail and succeed either write
 * text or, in JSON mode, fill one object that goes through print_json, which adds the command name
 * and the collected warnings.
 */
#include "tools/carvelctl/command_output.h"

#include <cstdio>

#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

void CommandOutput::warn(const std::string& text) {
    std::fprintf(stderr, "%s%s\n", tool_text("warning_prefix").c_str(), text.c_str());
    warnings_.push_back(text);
}

// The message always goes to standard error, even in JSON mode. Usage errors add a prefix and a
// hint that names the program and, once set, the command. The ok, exit_status and error keys
// overwrite any caller fields of the same names.
int CommandOutput::fail(int status, const std::string& message, nlohmann::json fields) {
    std::fprintf(stderr, "%s: %s%s\n", program_.c_str(),
                 status == kExitUsage ? tool_text("usage_prefix").c_str() : "", message.c_str());
    if (status == kExitUsage) {
        std::string invocation = command_.empty() ? program_ : program_ + " " + command_;
        std::fprintf(stderr, "%s\n", tool_text("usage_hint", {invocation}).c_str());
    }
    if (json_) {
        fields["ok"] = false;
        fields["exit_status"] = status;
        fields["error"] = message;
        print_json(std::move(fields));
    }
    return status;
}

int CommandOutput::succeed(const std::string& text, nlohmann::json fields) {
    // In text mode the fields are ignored, and in JSON mode the text is ignored.
    if (!json_) {
        std::fputs(text.c_str(), stdout);
        return kExitSuccess;
    }
    fields["ok"] = true;
    print_json(std::move(fields));
    return kExitSuccess;
}

void CommandOutput::print_json(nlohmann::json result) const {
    if (!command_.empty()) {
        result["command"] = command_;
    }
    // The warnings key is always present, as an empty array when nothing was warned.
    result["warnings"] = warnings_;
    // Paths and registry data are bytes: a sequence that is not UTF-8 becomes
    // U+FFFD rather than ending the program.
    std::string text = result.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::printf("%s\n", text.c_str());
}

}  // namespace carvel::cli
