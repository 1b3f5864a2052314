// Service naming: the Windows service name of an instance, derived from the
// name of its domain directory and its server identifier.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carvel {

inline constexpr std::string_view kServiceNamePrefix = "KorrinOrbital7.0-";

// 'E' becomes "EE" and '_' becomes "E_", so the '_' that joins two parts
// cannot be confused with one inside a part.
std::string escape_name_part(std::string_view part);

// "<escaped first>_<escaped second>"; nullopt when a part is null.
std::optional<std::string> join_name_parts(const char* first, const char* second);

// "KorrinOrbital7.0-<joined key>"; nullopt when a part is null.
std::optional<std::string> service_name_from_parts(const char* first, const char* second);

// The service name of a configuration directory <root>/<domain>/<server>/config,
// with '/' or '\' separators and an optional trailing one; nullopt when the
// path is null or has no domain and server components.
std::optional<std::string> service_name_from_config_path(const char* path);

// As above, empty when the name cannot be derived.
std::string service_name_for_config_dir(const char* path);

// Replaces every '\' by '/' in place.
void to_forward_slashes(char* path);

}  // namespace carvel
