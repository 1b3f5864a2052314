// Where an instance lives and what it is called: its directory below the
// domain root, its configuration path as the registry records it, and its
// service name. Every part of the system asks here instead of joining the
// pieces itself, so creation and removal always agree. An unset field counts
// as empty text, so a record that skipped validation cannot make a caller read
// through a null pointer.
#pragma once

#include <string>
#include <string_view>

#include "provisioning/instance_spec.h"

namespace carvel {

// The administration server's identifier and the name of its directory.
inline constexpr const char* kAdminServerName = "admin-server";

inline std::string text_of(const char* field) {
    return field != nullptr ? field : "";
}

// The domain root without trailing separators ('/' or '\'): "d1/" and "d1//"
// are the directory "d1". A root made of separators only is kept as given.
std::string trimmed_domain_root(const char* domain_root);

// The name of the directory that holds the instances: the last component of
// the domain root after trailing separators are dropped. Empty when the root
// has no such component (a file-system root, a drive root such as "C:/").
std::string holding_name(const char* domain_root);

// The name of the instance's directory: the server identifier, or
// "admin-server" for the administration server.
std::string instance_name(const InstanceSpec& spec, bool is_server);

// "<domain root>/<server id>" (trailing separators of the root dropped).
std::string instance_directory(const InstanceSpec& spec, bool is_server = true);

// "<domain root>/admin-server".
inline std::string admin_directory(const InstanceSpec& spec) {
    return instance_directory(spec, false);
}

// "<domain root>/admin-server/config".
inline std::string admin_config_directory(const InstanceSpec& spec) {
    return admin_directory(spec) + "/config";
}

// "<server root>/lib/install/templates", where the product's templates lie.
inline std::string template_directory(const InstanceSpec& spec) {
    return text_of(spec.server_root) + "/lib/install/templates";
}

// "<domain root>\<instance name>\config" with every '/' turned into '\', as
// the registry records it.
std::string instance_config_path(const InstanceSpec& spec, bool is_server);

// "KorrinOrbital7.0-<holding name>_<instance name>", escaped.
std::string instance_service_name(const InstanceSpec& spec, bool is_server);

}  // namespace carvel
