// The administration server's start-up configuration init.conf, with its
// generated access-control list and the list's working copy.
#pragma once

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// Writes config/init.conf of the administration server anew, copies it into
// config/backup and records the copy. The generated ACL and its working copy
// are made only while absent, so edits (and the first administrator named)
// survive a second run; the working copy is recorded as "admin-server.acl".
// An ACL that cannot be created is skipped; one that fails while being
// written is removed and reported as ERR_FILE_WRITE.
ErrorMessage write_admin_init_conf(const InstanceSpec& spec, BackupStore& store);

}  // namespace carvel
