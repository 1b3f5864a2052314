// The record field behind each placeholder of the product's templates
// (%%%JAVA_HOME%%% is java_home), as the configuration writers fill them.
#pragma once

#include <string_view>

namespace carvel::cli {

struct TokenField {
    std::string_view token;
    std::string_view field;
};

inline constexpr TokenField kTokenFields[] = {
    {"JMS_SERVICE_PORT", "jms_port"},
    {"JMS_SERVICE_USER_NAME", "jms_user"},
    {"JMS_SERVICE_PASSWORD", "jms_password"},
    {"JAVA_HOME", "java_home"},
    {"BRK_BIN", "brk_bin"},
    {"BRK_LIB", "brk_lib"},
    {"DEFAULT_LOCALE", "default_locale"},
    {"WEBSERVICES_LIB", "webservices_lib"},
    {"ORB_LISTENER1_PORT", "orb_port"},
    {"INSTALL_CONFIG_ROOT", "install_config_root"},
    {"ICU_LIB", "icu_lib"},
    {"PERL_HOME", "perl_home"},
    {"HTTP_PORT", "port"},
    {"SERVER_NAME", "server_name"},
    {"DEFAULT_DOC_ROOT", "doc_root"},
    {"SERVER_ROOT", "server_root"},
    {"INSTANCE_ROOT", "domain_root"},
    {"SERVER_ID", "server_id"},
};

// The field name behind a placeholder's name, or "".
constexpr std::string_view field_of_token(std::string_view token) {
    for (const TokenField& known : kTokenFields) {
        if (known.token == token) {
            return known.field;
        }
    }
    return {};
}

}  // namespace carvel::cli
