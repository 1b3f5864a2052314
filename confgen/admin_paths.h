// Where the administration server of a domain lives: the directory
// "admin-server" below the domain root, and its configuration directory.
#pragma once

#include <string>

#include "provisioning/instance_spec.h"

namespace carvel {

inline constexpr const char* kAdminServerName = "admin-server";

// "<domain_root>/admin-server"
inline std::string admin_directory(const InstanceSpec& spec) {
    std::string directory = spec.domain_root != nullptr ? spec.domain_root : "";
    return directory + "/" + kAdminServerName;
}

// "<domain_root>/admin-server/config"
inline std::string admin_config_directory(const InstanceSpec& spec) {
    return admin_directory(spec) + "/config";
}

}  // namespace carvel
