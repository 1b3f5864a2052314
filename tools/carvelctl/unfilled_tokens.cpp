/*
 * Reports placeholders of the form %%%NAME%%% left in written configuration files when a
 * command-line option could have filled them. unfilled_tokens reads each file whole, pairs
 * delimiters left to right, and keeps a name only when option_for finds an option for it through
 * the template token table and the instance field table. Each token is reported once, in the order
 * it is first found.
 */
#include "tools/carvelctl/unfilled_tokens.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

#include "provisioning/instance_fields.h"
#include "tools/carvelctl/template_tokens.h"

namespace carvel::cli {

namespace {

constexpr std::string_view kDelimiter = "%%%";

// The option that fills the token's field: a password's is its file.
std::string option_for(std::string_view name) {
    const InstanceField* field = find_instance_field(field_of_token(name));
    if (field == nullptr || field->option == nullptr) {
        return "";
    }
    return std::string("--") + field->option + (field->secret ? "-file" : "");
}

}  // namespace

std::vector<UnfilledToken> unfilled_tokens(const std::vector<std::string>& files) {
    std::vector<UnfilledToken> found;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        for (size_t open = text.find(kDelimiter); open != std::string::npos;) {
            size_t close = text.find(kDelimiter, open + kDelimiter.size());
            if (close == std::string::npos) {
                break;
            }
            std::string name =
                text.substr(open + kDelimiter.size(), close - open - kDelimiter.size());
            std::string option = option_for(name);
            std::string token = std::string(kDelimiter) + name + std::string(kDelimiter);
            bool known = std::any_of(found.begin(), found.end(),
                                     [&](const UnfilledToken& t) { return t.token == token; });
            if (!option.empty() && !known) {
                found.push_back({token, option});
            }
            // After a name with no option, the search resumes one character into that name's
            // closing delimiter. So in "%%%x%%%%JAVA_HOME%%%", if x has no option, the last three
            // of the four percent signs open the next token.
            open = option.empty() ? text.find(kDelimiter, close + 1)
                                  : text.find(kDelimiter, close + kDelimiter.size());
        }
    }
    return found;
}

}  // namespace carvel::cli
