/*
 * Reports what the machine holds of an instance, using the service manager, the HKEY_LOCAL_MACHINE
 * instance and event-log keys, and the file system. It can test or list a service's registration,
 * find every registration whose directory carries a given identifier, and test whether a directory
 * holds an instance.
 */
#include "tools/carvelctl/instance_state.h"

#include <filesystem>

#include "support/unicode_text.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"

namespace carvel::cli {

namespace fs = std::filesystem;

bool registered(const std::string& service) {
    // Stops at the first piece found, so a partial registration left after an interrupted removal
    // still counts.
    return service_exists(service.c_str()) ||
           reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(service).c_str()) ||
           reg_key_exists(HKEY_LOCAL_MACHINE, event_log_key_path(service).c_str());
}

std::vector<std::string> registration_of(const std::string& service) {
    std::vector<std::string> lines;
    if (service_exists(service.c_str())) {
        lines.push_back("service " + service);
    }
    // The lines come in a fixed order: the service first, then the instance key, then the
    // event-log key. The list is empty when nothing exists.
    for (const std::string& key : {instance_key_path(service), event_log_key_path(service)}) {
        if (reg_key_exists(HKEY_LOCAL_MACHINE, key.c_str())) {
            lines.push_back("registry key HKEY_LOCAL_MACHINE\\" + key);
        }
    }
    return lines;
}

std::vector<RegisteredPlace> registered_places_of(const std::string& server_id) {
    std::vector<RegisteredPlace> places;
    for (const std::string& service : registered_service_names()) {
        const std::string directory = registered_instance_directory(service);
        const fs::path path(directory);
        // Registrations without a directory are skipped. For example, "/srv/d1/inst-a" matches
        // server_id "INST-A" and gives the domain root "/srv/d1".
        if (!directory.empty() && same_name_ignoring_case(path.filename().string(), server_id)) {
            places.push_back({service, directory, path.parent_path().string()});
        }
    }
    return places;
}

bool holds_instance(const std::string& directory) {
    std::error_code error;
    // The directory is tested without following a link, but config/ is followed. Any error makes
    // the result false.
    return fs::is_directory(fs::symlink_status(directory, error)) &&
           fs::is_directory(directory + "/config", error);
}

}  // namespace carvel::cli
