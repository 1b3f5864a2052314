// Creation of the administration server of a domain ("admin-server" below the
// domain root): its tree, service, password file, configuration and store.
#pragma once

#include "provisioning/creation_options.h"
#include "provisioning/instance_spec.h"
#include "support/error_message.h"

namespace carvel {

// As create_server_instance, in the administration server's own order. Does
// nothing and succeeds when the package file's first flag is set.
ErrorMessage create_admin_instance(InstanceSpec& spec, const CreationOptions& options = {});

}  // namespace carvel
