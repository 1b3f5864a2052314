// The start-up configuration init.conf of a server instance, with the
// generated access-control list and its working copy.
#pragma once

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// Writes <instance>/config/init.conf anew and records its backup copy. The
// generated ACL and its working copy are made only when absent, so edits to
// them survive a second run. The language directives of the administration
// server's init.conf, when there is one, are carried over.
ErrorMessage write_server_init_conf(const InstanceSpec& spec, BackupStore& store);

}  // namespace carvel
