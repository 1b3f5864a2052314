// The administration server's server.xml, expanded from the product's
// administration template "server.xml.template.admin".
#pragma once

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// Expands lib/install/templates/server.xml.template.admin of the server root
// into config/server.xml of the administration server, copies it into
// config/backup and records the copy. Every value is XML-escaped; a null
// value leaves its token as written, as the template engine does. A failure
// of the expansion is ERR_CREATE_MESG (target path, the engine's text) and
// records nothing.
ErrorMessage write_admin_server_xml(const InstanceSpec& spec, BackupStore& store);

}  // namespace carvel
