// The request-processing configuration obj.conf of a server instance and its
// per-instance copy <server id>-obj.conf.
#pragma once

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// Writes <instance>/config/obj.conf anew, copies it to <server id>-obj.conf
// beside it and records backup copies of both.
ErrorMessage write_server_obj_conf(const InstanceSpec& spec, BackupStore& store);

}  // namespace carvel
