// What the machine holds of one instance: its registration (service, instance
// key, event-log key) and whether a directory may be deleted as its own.
// Shared by remove-instance and by plan/apply of a domain file.
#pragma once

#include <string>
#include <vector>

namespace carvel::cli {

// True when the service or one of the instance's registry keys exists.
bool registered(const std::string& service);

// The service and keys of a registration as they are now, one line each.
std::vector<std::string> registration_of(const std::string& service);

// True when `directory` holds config/: it is an instance directory.
bool holds_instance(const std::string& directory);

// Empty when `directory` may be deleted as this instance's: an instance
// directory (it holds config/), no link, directly inside the domain root.
// Otherwise the reason, for the user.
std::string purge_problem(const std::string& directory, const std::string& domain_root);

}  // namespace carvel::cli
