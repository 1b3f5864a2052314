// Paths the writers and the creation sequences compose from the instance
// record. An unset field
// counts as empty text, so a record that skipped validation cannot make a
// writer read through a null pointer.
#pragma once

#include <string>

#include "provisioning/instance_spec.h"

namespace carvel {

inline std::string text_of(const char* field) {
    return field != nullptr ? field : "";
}

// "<domain root>/<server id>".
inline std::string instance_directory(const InstanceSpec& spec) {
    return text_of(spec.domain_root) + "/" + text_of(spec.server_id);
}

// The administration server's identifier and the name of its directory.
inline constexpr const char* kAdminServerName = "admin-server";

// "<domain root>/admin-server".
inline std::string admin_directory(const InstanceSpec& spec) {
    return text_of(spec.domain_root) + "/" + kAdminServerName;
}

// "<domain root>/admin-server/config".
inline std::string admin_config_directory(const InstanceSpec& spec) {
    return admin_directory(spec) + "/config";
}

// "<server root>/lib/install/templates", where the product's templates lie.
inline std::string template_directory(const InstanceSpec& spec) {
    return text_of(spec.server_root) + "/lib/install/templates";
}

}  // namespace carvel
