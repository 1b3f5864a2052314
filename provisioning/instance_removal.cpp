#include "provisioning/instance_removal.h"

#include <optional>
#include <string>

#include "provisioning/instance_layout.h"
#include "support/naming.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"

namespace carvel {

ErrorMessage create_config_store(const char* directory) {
    if (ErrorMessage failure = make_dir_tree(directory)) {
        return failure;
    }
    if (ErrorMessage failure = create_empty_file(directory, "domains.bin")) {
        return failure;
    }
    return create_empty_file(directory, "domains.lck");
}

int uninstall_servers() {
    remove_registered_instances();
    delete_vendor_key();
    return 0;
}

// Every step is attempted whatever the one before reported: a missing
// service or key is no failure, and a second run finds nothing to do.
int uninstall_server_instance(const char* server_id, const char* holding_directory) {
    std::optional<std::string> name = service_name_from_parts(holding_directory, server_id);
    if (!name) {
        return 0;
    }
    delete_service(name->c_str());
    reg_delete_tree(HKEY_LOCAL_MACHINE, instance_key_path(*name).c_str());
    reg_delete_tree(HKEY_LOCAL_MACHINE, event_log_key_path(*name).c_str());
    return 0;
}

}  // namespace carvel
