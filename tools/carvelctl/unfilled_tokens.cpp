#include "tools/carvelctl/unfilled_tokens.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>

namespace carvel::cli {

namespace {

constexpr std::string_view kDelimiter = "%%%";

// The record field behind each token of the product's templates, by option.
struct TokenOption {
    std::string_view token;
    std::string_view option;
};
constexpr TokenOption kTokenOptions[] = {
    {"JMS_SERVICE_PORT", "--jms-port"},
    {"JMS_SERVICE_USER_NAME", "--jms-user"},
    {"JMS_SERVICE_PASSWORD", "--jms-password-file"},
    {"JAVA_HOME", "--java-home"},
    {"BRK_BIN", "--brk-bin"},
    {"BRK_LIB", "--brk-lib"},
    {"DEFAULT_LOCALE", "--default-locale"},
    {"WEBSERVICES_LIB", "--webservices-lib"},
    {"ORB_LISTENER1_PORT", "--orb-port"},
    {"INSTALL_CONFIG_ROOT", "--install-config-root"},
    {"ICU_LIB", "--icu-lib"},
    {"PERL_HOME", "--perl-home"},
};

std::string option_for(std::string_view name) {
    for (const TokenOption& known : kTokenOptions) {
        if (known.token == name) {
            return std::string(known.option);
        }
    }
    return "";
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
            open = option.empty() ? text.find(kDelimiter, close + 1)
                                  : text.find(kDelimiter, close + kDelimiter.size());
        }
    }
    return found;
}

}  // namespace carvel::cli
