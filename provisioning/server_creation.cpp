/*
 * Drives the creation of one server instance in three nested stages: the public entry opens the
 * catalog scope and a transaction, the inner run checks the record, makes the directories and
 * installs the service, and a last pass writes every configuration file through one backup store.
 * Each stage returns an ErrorMessage and stops at the first one that is set. The transaction is
 * told about the service both before and right after the install, and receives the run's result
 * through finish.
 */
#include "provisioning/server_creation.h"

#include <memory>
#include <string>

#include "confgen/doc_root.h"
#include "confgen/server_init_conf.h"
#include "confgen/server_obj_conf.h"
#include "confgen/server_xml.h"
#include "provisioning/creation_checks.h"
#include "provisioning/creation_steps.h"
#include "provisioning/creation_transaction.h"
#include "provisioning/instance_layout.h"
#include "provisioning/instance_paths.h"
#include "support/catalog_scope.h"
#include "winplatform/instance_service.h"

namespace carvel {

namespace {

// Everything after the service: the store, the writers, the copies and the
// document root. The store is written only when every step has passed.
ErrorMessage write_server_configuration(InstanceSpec& spec, const std::string& instance) {
    std::unique_ptr<BackupStore> store;
    if (ErrorMessage failure = open_instance_store(spec, instance, store)) {
        return failure;
    }
    using Writer = ErrorMessage (*)(const InstanceSpec&, BackupStore&);
    for (Writer writer :
         {&write_server_init_conf, &write_server_obj_conf, &write_server_xml, &write_acc_xml}) {
        if (ErrorMessage failure = writer(spec, *store)) {
            return failure;
        }
    }
    if (ErrorMessage failure = copy_templates(spec, instance, kServerFirstCopies)) {
        return failure;
    }
    if (ErrorMessage failure = write_instance_dbswitch_conf(spec, instance)) {
        return failure;
    }
    if (ErrorMessage failure = copy_templates(spec, instance, kServerRemainingCopies)) {
        return failure;
    }
    // The keyfile text passed here carries its own line end after the instance path.
    if (ErrorMessage failure = register_keyfile(*store, instance, instance + "/config/keyfile\n")) {
        return failure;
    }
    if (ErrorMessage failure = populate_doc_root(spec)) {
        return failure;
    }
    return close_instance_store(std::move(store), instance);
}

ErrorMessage run_server_creation(InstanceSpec& spec, CreationTransaction& transaction) {
    if (ErrorMessage refused = check_creation(spec, true)) {
        return refused;
    }
    const std::string instance = instance_directory(spec);
    if (ErrorMessage failure = make_directories(instance, kServerDirectories)) {
        return failure;
    }
    // The noting happens after the directories exist and before the service is touched, so it sees
    // the registry as the install finds it.
    transaction.before_service(spec, true);
    bool service_created = false;
    ErrorMessage failure = install_instance_service(spec, true, &service_created);
    // Reported before the failure test, so a service that a failing install still created is known
    // to the transaction.
    transaction.service_installed(service_created);
    if (failure) {
        return failure;
    }
    return write_server_configuration(spec, instance);
}

}  // namespace

ErrorMessage create_server_instance(InstanceSpec& spec, const CreationOptions& options) {
    CatalogScope catalog(provisioning_catalog, spec.server_root, "httpconf");
    // With neither the first package selected nor the creation flag set, there is nothing to make
    // and success is returned.
    if (spec.selected_packages[0] == 0 && spec.create_server_flag == 0) {
        return {};
    }
    CreationTransaction transaction(spec, options);
    // The transaction gets the run's result, and only what finish returns reaches the caller.
    if (ErrorMessage failure = transaction.finish(run_server_creation(spec, transaction))) {
        return failure;
    }
    spec.service_name.clear();
    return {};
}

}  // namespace carvel
