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

// One registration of an instance: its service, the instance directory it
// names and the domain root that holds that directory.
struct RegisteredPlace {
    std::string service;
    std::string directory;
    std::string domain_root;
};

// The registrations, in any domain, whose instance directory is named
// `server_id` (compared as the service manager compares names).
std::vector<RegisteredPlace> registered_places_of(const std::string& server_id);

// True when `directory` holds config/: it is an instance directory.
bool holds_instance(const std::string& directory);

}  // namespace carvel::cli
