// Creation of a server instance: directory tree, Windows service, generated
// and copied configuration files, backup store and document root.
#pragma once

#include "provisioning/creation_options.h"
#include "provisioning/instance_spec.h"
#include "support/error_message.h"

namespace carvel {

// Runs the whole creation for a filled record, in a fixed order, stopping at
// the first failure. Everything that can be tested is tested before the first
// change (check_creation); the domain root's lock is held throughout. What a
// failure leaves behind is as the options ask (by default everything made so
// far stays). Opens and closes provisioning_catalog itself;
// spec.service_name is empty again on success.
ErrorMessage create_server_instance(InstanceSpec& spec, const CreationOptions& options = {});

}  // namespace carvel
