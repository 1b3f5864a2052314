// Expansion of an XML template of the installation into a generated file:
// every value XML-escaped, a template failure turned into ERR_CREATE_MESG.
#pragma once

#include <span>
#include <string>

#include "support/error_message.h"

namespace carvel {

struct TemplateToken {
    const char* name;
    const char* value;  // null leaves the token in the file unreplaced
};

// Expands the template into the target with the tokens in the given order; an
// owner-only target (it holds a password) is readable by its owner alone.
// ERR_CREATE_MESG (target path, the template engine's message) on failure.
ErrorMessage expand_xml_template(const std::string& template_path, const std::string& target_path,
                                 std::span<const TemplateToken> tokens, bool owner_only = false);

// Whether a value is a secret written in clear: a password that is set.
inline bool holds_secret(const char* password) {
    return password != nullptr && *password != '\0';
}

}  // namespace carvel
