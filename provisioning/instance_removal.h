// The installer's configuration store, and the removal of registered
// instances. Removal touches only the service manager and the registry: the
// instance directories stay on disk.
#pragma once

#include "support/error_message.h"

namespace carvel {

// The directory with all missing parents, holding the empty markers
// "domains.bin" and "domains.lck" (existing ones are left alone). Messages come
// from provisioning_catalog, which the caller keeps open.
ErrorMessage create_config_store(const char* directory);

// Deletes the service, instance key and event-log key of every registered
// instance, then the vendor key. Always 0.
int uninstall_servers();

// Deletes the service, instance key and event-log key of the instance
// `server_id` held in the directory named `holding_directory`. Always 0.
int uninstall_server_instance(const char* server_id, const char* holding_directory);

}  // namespace carvel
