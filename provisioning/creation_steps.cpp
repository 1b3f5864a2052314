/*
 * Wraps three creation steps, each turning a library failure into a catalogue message: opening the
 * backup store on its index, closing it, and writing config/dbswitch.conf. open_instance_store
 * comes before close_instance_store, which takes over the store it filled.
 */
#include "provisioning/creation_steps.h"

#include <cstring>

#include "confgen/generated_file.h"
#include "support/dbswitch_conf.h"
#include "support/message_catalog.h"

namespace carvel {

namespace {

std::string index_path(const std::string& instance_dir) {
    return instance_dir + "/config/backup/backups.conf";
}

}  // namespace

ErrorMessage open_instance_store(const InstanceSpec& spec, const std::string& instance_dir,
                                 std::unique_ptr<BackupStore>& store) {
    const std::string index = index_path(instance_dir);
    // The empty index must exist before the store is opened on it; a failure to write it is
    // returned unchanged.
    if (ErrorMessage failure = write_generated_file(index, "")) {
        return failure;
    }
    store = open_backup_store(spec.server_root, index.c_str(), false);
    // On this failure store stays null, so the caller has nothing to close.
    if (store == nullptr) {
        return provisioning_error("ERR_CREATE_BACKUP_TREE");
    }
    return {};
}

ErrorMessage close_instance_store(std::unique_ptr<BackupStore> store,
                                  const std::string& instance_dir) {
    // The store is moved in and consumed. A nonzero result is an error number for strerror,
    // reported against the index path.
    if (int error = close_backup_store(std::move(store)); error != 0) {
        return provisioning_error("ERR_FILE_WRITE",
                                  {index_path(instance_dir).c_str(), std::strerror(error)});
    }
    return {};
}

ErrorMessage write_instance_dbswitch_conf(const InstanceSpec& spec,
                                          const std::string& instance_dir) {
    const std::string path = instance_dir + "/config/dbswitch.conf";
    bool opened = false;
    int error =
        write_dbswitch_conf_file(path.c_str(), spec.directory_url, spec.directory_base_dn,
                                 spec.directory_bind_dn, spec.directory_bind_password, &opened);
    if (error == 0) {
        return {};
    }
    // opened separates a failure to open from a failure to write, and only the write failure
    // carries the path and the system error text.
    if (!opened) {
        return provisioning_error("ERR_CREATE_DBSWITCH_CONF");
    }
    return provisioning_error("ERR_FILE_WRITE", {path.c_str(), std::strerror(error)});
}

}  // namespace carvel
