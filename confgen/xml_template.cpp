/*
 * Escapes every token value for XML first, then feeds each name with its escaped text to a
 * TemplateProcessor in the given order and expands the template into the target; a TemplateError
 * becomes ERR_CREATE_MESG with the target path and the engine's text.
 */
#include "confgen/xml_template.h"

#include <vector>

#include "confgen/xml_text.h"
#include "support/message_catalog.h"
#include "support/template_processor.h"

namespace carvel {

ErrorMessage expand_xml_template(const std::string& template_path, const std::string& target_path,
                                 std::span<const TemplateToken> tokens, bool owner_only) {
    // The escaped texts outlive the processor, whatever it keeps of them.
    std::vector<std::string> escaped;
    escaped.reserve(tokens.size());
    for (const TemplateToken& token : tokens) {
        // A null value gives an empty entry, so escaped stays index-aligned with tokens.
        escaped.push_back(xml_escape(token.value));
    }
    try {
        TemplateProcessor processor(template_path.c_str(), target_path.c_str(), owner_only);
        for (size_t index = 0; index < tokens.size(); ++index) {
            processor.add_token(tokens[index].name,
                                tokens[index].value != nullptr ? escaped[index].c_str() : nullptr);
        }
        processor.expand();
    } catch (const TemplateError& error) {
        return provisioning_error("ERR_CREATE_MESG", {target_path.c_str(), error.text()});
    }
    return {};
}

}  // namespace carvel
