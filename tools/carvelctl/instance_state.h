// What the machine holds of one instance: its registration (service, instance
// key, event-log key) and whether a directory holds an instance's config/.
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

}  // namespace carvel::cli
