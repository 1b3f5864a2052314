// Steps that the server and the administration creation share, each mapping
// its failure to the message the creation reports.
#pragma once

#include <memory>
#include <string>

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// Creates config/backup/backups.conf empty below the instance directory and
// opens the store on it. ERR_FILE_WRITE (path, system error text) when the
// index cannot be created, ERR_CREATE_BACKUP_TREE when the store cannot open.
ErrorMessage open_instance_store(const InstanceSpec& spec, const std::string& instance_dir,
                                 std::unique_ptr<BackupStore>& store);

// Writes the index of every recorded file: ERR_FILE_WRITE when that fails.
ErrorMessage close_instance_store(std::unique_ptr<BackupStore> store,
                                  const std::string& instance_dir);

// config/dbswitch.conf from the record's directory settings.
// ERR_CREATE_DBSWITCH_CONF when it cannot be opened, ERR_FILE_WRITE when it
// could not be written completely.
ErrorMessage write_instance_dbswitch_conf(const InstanceSpec& spec,
                                          const std::string& instance_dir);

}  // namespace carvel
