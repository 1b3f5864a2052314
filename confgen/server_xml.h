// The Java side of a server instance: server.xml and the client-container file
// korrin-acc.xml, expanded from the installation's templates.
#pragma once

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// Expands lib/install/templates/server.xml.template into
// <instance>/config/server.xml and records its backup copy. Values are
// XML-escaped; a field that is not set leaves its token as written.
ErrorMessage write_server_xml(const InstanceSpec& spec, BackupStore& store);

// The same for korrin-acc.xml.template and <instance>/config/korrin-acc.xml.
ErrorMessage write_acc_xml(const InstanceSpec& spec, BackupStore& store);

}  // namespace carvel
