#include "confgen/server_xml.h"

#include <initializer_list>
#include <string>

#include "confgen/generated_file.h"
#include "confgen/xml_template.h"
#include "provisioning/instance_paths.h"

namespace carvel {

namespace {

// One XML file of the instance and where it comes from.
struct XmlFile {
    const char* template_name;  // under <server root>/lib/install/templates
    const char* file_name;      // under <instance>/config
    const char* message_name;   // the argument of ERR_CREATE_BACKUP
};

ErrorMessage write_xml_file(const InstanceSpec& spec, BackupStore& store, const XmlFile& file,
                            std::initializer_list<TemplateToken> tokens, bool owner_only = false) {
    const std::string config = instance_directory(spec) + "/config";
    const std::string target = config + "/" + file.file_name;
    const std::string template_path = template_directory(spec) + "/" + file.template_name;
    if (ErrorMessage failure = expand_xml_template(template_path, target, tokens, owner_only)) {
        return failure;
    }
    return record_backup(
        store, {target, config + "/backup/" + file.file_name, target + "\n", file.message_name});
}

}  // namespace

ErrorMessage write_server_xml(const InstanceSpec& spec, BackupStore& store) {
    // INSTANCE_ROOT is the directory that holds the instances, not this one.
    // The message-service password stands in clear: the file, and with it its
    // backup copy, is then readable by its owner alone.
    return write_xml_file(spec, store, {"server.xml.template", "server.xml", "server.xml"},
                          {{"FILE_PREFIX", "file:/"},
                           {"SERVER_ROOT", spec.server_root},
                           {"HTTP_PORT", spec.port},
                           {"SERVER_NAME", spec.server_name},
                           {"SERVER_ID", spec.server_id},
                           {"INSTANCE_ROOT", spec.domain_root},
                           {"DEFAULT_DOC_ROOT", spec.doc_root},
                           {"JMS_SERVICE_PORT", spec.jms_port},
                           {"JMS_SERVICE_USER_NAME", spec.jms_user},
                           {"JMS_SERVICE_PASSWORD", spec.jms_password},
                           {"JAVA_HOME", spec.java_home},
                           {"BRK_BIN", spec.brk_bin},
                           {"BRK_LIB", spec.brk_lib},
                           {"DEFAULT_LOCALE", spec.default_locale},
                           {"WEBSERVICES_LIB", spec.webservices_lib},
                           {"ORB_LISTENER1_PORT", spec.orb_port},
                           {"INSTALL_CONFIG_ROOT", spec.install_config_root},
                           {"JAVA_SEP", ";"}},
                          holds_secret(spec.jms_password));
}

ErrorMessage write_acc_xml(const InstanceSpec& spec, BackupStore& store) {
    // The backup message names the file with an underscore, as it always has.
    return write_xml_file(spec, store,
                          {"korrin-acc.xml.template", "korrin-acc.xml", "korrin_acc.xml"},
                          {{"SERVER_ROOT", spec.server_root},
                           {"SERVER_NAME", spec.server_name},
                           {"ORB_LISTENER1_PORT", spec.orb_port},
                           {"JAVA_SEP", ";"},
                           {"FILE_PREFIX", "file:/"}});
}

}  // namespace carvel
