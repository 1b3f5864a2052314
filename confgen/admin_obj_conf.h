// The request-processing configurations of the administration server:
// obj.conf and userclass.obj.conf.
#pragma once

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// Writes config/obj.conf of the administration server, copies it into
// config/backup and records the copy. Administration access is limited to the
// hosts of the server's domain: admdns="*.<domain_name>"; without a domain
// name (null or empty) the pattern is "*", which limits nothing, rather than
// "*." which would match no host at all.
ErrorMessage write_admin_obj_conf(const InstanceSpec& spec, BackupStore& store);

// Writes config/userclass.obj.conf likewise. Its j2ee mappings and j2ee object
// are written only when the fourth package is installed or selected.
ErrorMessage write_userclass_obj_conf(const InstanceSpec& spec, BackupStore& store);

}  // namespace carvel
