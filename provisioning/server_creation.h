// Creation of a server instance: directory tree, Windows service, generated
// and copied configuration files, backup store and document root.
#pragma once

#include "provisioning/instance_spec.h"
#include "support/error_message.h"

namespace carvel {

// Runs the whole creation for a filled record, in a fixed order, stopping at
// the first failure (nothing done before is undone). Opens and closes
// provisioning_catalog itself; spec.service_name is empty again on success.
ErrorMessage create_server_instance(InstanceSpec& spec);

}  // namespace carvel
