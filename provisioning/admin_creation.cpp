/*
 * Creates an administration server instance: validates the request, makes the domain root and
 * directories, copies templates, installs the platform service, then writes the password file, the
 * configuration through a backup store, the scheduler files and the document root. Each step
 * returns an ErrorMessage, and the first non-empty one ends the chain. A CreationTransaction is
 * told about the domain root and the service as each is made, and its finish receives the chain's
 * result. Messages are formatted from the provisioning catalogue, which stays open for the whole
 * call.
 */
#include "provisioning/admin_creation.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "confgen/admin_deny_page.h"
#include "confgen/admin_init_conf.h"
#include "confgen/admin_obj_conf.h"
#include "confgen/admin_server_xml.h"
#include "confgen/doc_root.h"
#include "confgen/generated_file.h"
#include "credentials/password_functions.h"
#include "provisioning/creation_checks.h"
#include "provisioning/creation_steps.h"
#include "provisioning/creation_transaction.h"
#include "provisioning/instance_layout.h"
#include "provisioning/instance_paths.h"
#include "support/catalog_scope.h"
#include "support/message_catalog.h"
#include "winplatform/instance_service.h"

namespace carvel {

namespace {

// Template for schedulerd.conf; fill_text fills the admin placeholder with the administration
// directory.
constexpr const char* kSchedulerdConf = R"(ConfFile @admin@/config/scheduler.conf
Dir /tmp
Status on
)";

// The name goes between double quotes in the ACL and before the colon of
// admpw; neither format can carry a quote, a colon or a line break in it.
bool is_writable_admin_user(const char* user) {
    // Null and empty names are refused before the byte scan.
    if (user == nullptr || *user == '\0') {
        return false;
    }
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(user); *c != '\0'; ++c) {
        // Bytes below 0x20 and DEL are refused; bytes from 0x80 up pass, so UTF-8 names are
        // accepted. Example: "ad:min" is refused for its colon.
        if (*c == '"' || *c == ':' || *c < 0x20 || *c == 0x7f) {
            return false;
        }
    }
    return true;
}

// Refused before anything is made: an administration server without a
// password, or one whose name would break its own password file.
ErrorMessage validate_admin_credentials(const InstanceSpec& spec) {
    // The user is checked before the password, so a call with both bad reports the user.
    if (!is_writable_admin_user(spec.admin_user)) {
        return provisioning_error("ERR_ILLEGAL_ADMIN_USER");
    }
    if (spec.admin_password == nullptr || *spec.admin_password == '\0') {
        return provisioning_error("ERR_ADMIN_PASSWORD_EMPTY");
    }
    return {};
}

// Frees the hash on every return path after it is made.
struct HeapText {
    char* text;
    ~HeapText() { std::free(text); }
};

// "user:{SHA}..." as one line without a line end, readable by its owner only.
ErrorMessage write_admin_password_file(const InstanceSpec& spec, const std::string& admin) {
    GeneratedFile file(admin + "/config/admpw", true);
    // The open's own message is dropped; ERR_CREATE_ADMPW is reported instead.
    if (ErrorMessage failure = file.open()) {
        return provisioning_error("ERR_CREATE_ADMPW");
    }
    HeapText hash{https_sha1_pw_enc(spec.admin_password)};
    // A missing hash also reports ERR_CREATE_ADMPW, and the file object still goes out of scope.
    if (hash.text == nullptr) {
        return provisioning_error("ERR_CREATE_ADMPW");
    }
    file.write(spec.admin_user);
    file.write(":");
    file.write(hash.text);
    return file.close();
}

ErrorMessage write_scheduler_files(const std::string& admin) {
    if (ErrorMessage failure =
            write_generated_file(admin + "/config/schedulerd.conf",
                                 fill_text(kSchedulerdConf, {{"admin", admin.c_str()}}))) {
        return failure;
    }
    // schedulerd.conf names this file in its ConfFile line; it is written as a single newline.
    return write_generated_file(admin + "/config/scheduler.conf", "\n");
}

// From the password file to the written store.
ErrorMessage write_admin_configuration(const InstanceSpec& spec, const std::string& admin) {
    if (ErrorMessage failure = write_admin_password_file(spec, admin)) {
        return failure;
    }
    // Opened only after the password file exists.
    std::unique_ptr<BackupStore> store;
    if (ErrorMessage failure = open_instance_store(spec, admin, store)) {
        return failure;
    }
    using Writer = ErrorMessage (*)(const InstanceSpec&, BackupStore&);
    // The writers run in a fixed order; a failure returns before close_instance_store is reached.
    for (Writer writer : {&write_admin_init_conf, &write_admin_obj_conf, &write_userclass_obj_conf,
                          &write_admin_server_xml}) {
        if (ErrorMessage failure = writer(spec, *store)) {
            return failure;
        }
    }
    write_admin_deny_page((admin + "/config/admin-denymsg.html").c_str());
    if (ErrorMessage failure = copy_templates(spec, admin, kAdminConfigCopies)) {
        return failure;
    }
    if (ErrorMessage failure = write_scheduler_files(admin)) {
        return failure;
    }
    if (ErrorMessage failure = copy_templates(spec, admin, kAdminFinalCopies)) {
        return failure;
    }
    if (ErrorMessage failure = register_keyfile(*store, admin, "config/keyfile\n")) {
        return failure;
    }
    if (ErrorMessage failure = populate_doc_root(spec)) {
        return failure;
    }
    // The store is handed over, so it is closed at most once.
    return close_instance_store(std::move(store), admin);
}

ErrorMessage run_admin_creation(InstanceSpec& spec, CreationTransaction& transaction) {
    if (ErrorMessage refused = check_creation(spec, false)) {
        return refused;
    }
    if (ErrorMessage refused = validate_admin_credentials(spec)) {
        return refused;
    }
    if (ErrorMessage failure = create_domain_root(spec.domain_root)) {
        return failure;
    }
    // Reported only once the domain root exists.
    transaction.domain_root_made(spec);
    const std::string admin = admin_directory(spec);
    if (ErrorMessage failure = make_directories(admin, kAdminEarlyDirectories)) {
        return failure;
    }
    if (ErrorMessage failure = copy_templates(spec, admin, kAdminFirstCopies)) {
        return failure;
    }
    if (ErrorMessage failure = write_instance_dbswitch_conf(spec, admin)) {
        return failure;
    }
    if (ErrorMessage failure = make_directories(admin, kAdminLateDirectories)) {
        return failure;
    }
    // The transaction learns whether a service was created even when installation fails, before
    // the failure is returned.
    transaction.before_service(spec, false);
    bool service_created = false;
    ErrorMessage failure = install_instance_service(spec, false, &service_created);
    transaction.service_installed(service_created);
    if (failure) {
        return failure;
    }
    return write_admin_configuration(spec, admin);
}

}  // namespace

// Returns an empty message when the first installed-packages entry is nonzero, creating nothing.
ErrorMessage create_admin_instance(InstanceSpec& spec, const CreationOptions& options) {
    CatalogScope catalog(provisioning_catalog, spec.server_root, "httpconf");
    if (spec.installed_packages[0] != 0) {
        return {};
    }
    // The administration server has one identifier: the name of its directory,
    // which its init.conf and server.xml repeat.
    spec.server_id = kAdminServerName;
    // finish receives the run's result, and its own return is what the caller gets.
    CreationTransaction transaction(spec, options);
    if (ErrorMessage failure = transaction.finish(run_admin_creation(spec, transaction))) {
        return failure;
    }
    // Cleared only after a successful finish.
    spec.service_name.clear();
    return {};
}

}  // namespace carvel
