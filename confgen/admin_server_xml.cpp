/*
 * Expands the administration template into the administration server's server.xml and records a
 * backup copy of it. admin_tokens builds a fresh token table on each call, and that table goes to
 * expand_xml_template along with an owner-only flag. record_backup runs only once the expansion
 * has succeeded, so a failed expansion leaves the backup store untouched.
 */
#include "confgen/admin_server_xml.h"

#include <array>
#include <string>

#include "confgen/generated_file.h"
#include "confgen/xml_template.h"
#include "provisioning/instance_paths.h"

namespace carvel {

namespace {

// The server's list plus ICU_LIB and PERL_HOME, in the order they are added.
std::array<TemplateToken, 20> admin_tokens(const InstanceSpec& spec) {
    // FILE_PREFIX and JAVA_SEP are fixed texts. Every other value is the spec field as it stands,
    // null included, so the table always holds exactly the twenty entries the array size demands.
    return {{{"FILE_PREFIX", "file:/"},
             {"SERVER_ROOT", spec.server_root},
             {"HTTP_PORT", spec.port},
             {"SERVER_NAME", spec.server_name},
             {"SERVER_ID", spec.server_id},
             {"INSTANCE_ROOT", spec.domain_root},
             {"DEFAULT_DOC_ROOT", spec.doc_root},
             {"JMS_SERVICE_PORT", spec.jms_port},
             {"JMS_SERVICE_USER_NAME", spec.jms_user},
             {"JMS_SERVICE_PASSWORD", spec.jms_password},
             {"BRK_BIN", spec.brk_bin},
             {"BRK_LIB", spec.brk_lib},
             {"WEBSERVICES_LIB", spec.webservices_lib},
             {"ICU_LIB", spec.icu_lib},
             {"DEFAULT_LOCALE", spec.default_locale},
             {"PERL_HOME", spec.perl_home},
             {"JAVA_HOME", spec.java_home},
             {"JAVA_SEP", ";"},
             {"ORB_LISTENER1_PORT", spec.orb_port},
             {"INSTALL_CONFIG_ROOT", spec.install_config_root}}};
}

}  // namespace

ErrorMessage write_admin_server_xml(const InstanceSpec& spec, BackupStore& store) {
    const std::string admin_dir = admin_directory(spec);
    const std::string template_path = template_directory(spec) + "/server.xml.template.admin";
    // The recorded description is the target path plus a line end, and "server.xml" is the name
    // ERR_CREATE_BACKUP would report.
    const BackedUpFile server_xml{admin_dir + "/config/server.xml",
                                  admin_dir + "/config/backup/server.xml",
                                  admin_dir + "/config/server.xml\n", "server.xml"};
    // holds_secret on the message-service password chooses the fourth argument, which is the same
    // owner-only flag that write_xml_file passes on.
    if (ErrorMessage failure = expand_xml_template(
            template_path, server_xml.path, admin_tokens(spec), holds_secret(spec.jms_password))) {
        return failure;
    }
    // Reached only after the file is in place, because the backup copy is taken from the file just
    // written.
    return record_backup(store, server_xml);
}

}  // namespace carvel
