#include "confgen/admin_init_conf.h"

#include <cstring>
#include <string>
#include <string_view>

#include "confgen/generated_file.h"
#include "provisioning/instance_paths.h"
#include "support/file_utils.h"

namespace carvel {

namespace {

// The thread-pool values are constants of the administration server.
constexpr std::string_view kInitConf = R"conf(#ServerRoot @admin_dir@
WendrelRoot @server_root@
ServerID @server_id@
ServerName @server_name@
ExtraPath @server_root@/bin
AdminUsers @admin_dir@/config/admpw
DNS @dns@
Security @security@
RqThrottleMin 8
RqThrottle 32
ThreadIncrement 4

Init fn=flex-init access="$accesslog" format.access="%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\" %Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%"
Init fn="load-modules" shlib="@server_root@/bin/j2eeplugin.dll" funcs="init-j2ee,ntrans-j2ee,service-j2ee,error-j2ee" shlib_flags="(global|now)"
Init fn="init-j2ee" LateInit=yes
)conf";

constexpr std::string_view kGeneratedAcl = R"(version 3.0;
acl "admin-defaults";
authenticate(user, group)  {
    method="basic";
    database="default";
};
deny with file="@config_dir@/admin-denymsg.html";
allow absolute (all) user="@admin_user@";

allow (all) user="*";

)";

// "nolog" still resolves host names; it only keeps them out of the log.
const char* dns_setting(const char* dns_mode) {
    if (dns_mode != nullptr && std::strcmp(dns_mode, "nolog") == 0) {
        return "on";
    }
    return dns_mode;
}

// An ACL that cannot be created is skipped. One that cannot be written whole
// is never put in place, so a later run makes it afresh.
ErrorMessage write_new_acl(const std::string& path, std::string_view text) {
    GeneratedFile acl(path);
    if (ErrorMessage skipped = acl.open()) {
        return {};
    }
    acl.write(text);
    return acl.close();
}

// The ACL and its working copy are made on first creation only. Neither the
// copy nor the record of the working copy stops the writer.
ErrorMessage make_generated_acl(const InstanceSpec& spec, BackupStore& store,
                                const std::string& config_dir) {
    const std::string acl = config_dir + "/generated." + kAdminServerName + ".acl";
    const std::string working_copy = config_dir + "/genwork." + kAdminServerName + ".acl";
    if (!path_exists(acl.c_str())) {
        const std::string text = fill_text(
            kGeneratedAcl, {{"config_dir", config_dir.c_str()}, {"admin_user", spec.admin_user}});
        if (ErrorMessage failure = write_new_acl(acl, text)) {
            return failure;
        }
    }
    if (!path_exists(working_copy.c_str())) {
        (void)copy_file_exact(acl.c_str(), working_copy.c_str());
    }
    const std::string name = std::string(kAdminServerName) + ".acl";
    const std::string description = acl + "\n";
    (void)backup_file(&store, name.c_str(), working_copy.c_str(), description.c_str(), nullptr);
    return {};
}

}  // namespace

ErrorMessage write_admin_init_conf(const InstanceSpec& spec, BackupStore& store) {
    const std::string admin_dir = admin_directory(spec);
    const std::string config_dir = admin_dir + "/config";
    GeneratedFile init_conf(config_dir + "/init.conf");
    if (ErrorMessage failure = init_conf.open()) {
        return failure;
    }
    init_conf.write(fill_text(kInitConf, {{"admin_dir", admin_dir.c_str()},
                                          {"server_root", spec.server_root},
                                          {"server_id", spec.server_id},
                                          {"server_name", spec.server_name},
                                          {"dns", dns_setting(spec.dns_mode)},
                                          {"security", spec.security}}));
    // The ACL is made while the new init.conf is pending: a failed ACL leaves
    // the previous init.conf as it was.
    if (ErrorMessage failure = make_generated_acl(spec, store, config_dir)) {
        return failure;
    }
    if (ErrorMessage failure = init_conf.close()) {
        return failure;
    }
    return record_backup(store, {init_conf.path(), config_dir + "/backup/init.conf",
                                 admin_dir + "/config/init.conf\n", "init.conf"});
}

}  // namespace carvel
