#include "confgen/server_init_conf.h"

#include <cstring>
#include <string>
#include <string_view>

#include "confgen/generated_file.h"
#include "confgen/text_lines.h"
#include "provisioning/instance_paths.h"
#include "support/file_utils.h"

namespace carvel {

namespace {

constexpr std::string_view kInitConfHead = R"conf(WendrelRoot @server_root@
ServerID @server_id@
ServerName @server_name@
ExtraPath @server_root@/bin/
DNS @dns@
Security @security@
)conf";

// The language directives of the administration server come between the head
// and this tail.
constexpr std::string_view kInitConfTail = R"conf(RqThrottle 128

Init fn=flex-init access="$accesslog" format.access="%Ses->client.ip% - %Req->vars.auth-user% [%SYSDATE%] \"%Req->reqpb.clf-request%\" %Req->srvhdrs.clf-status% %Req->srvhdrs.content-length%"
Init fn=stats-init
Init fn="load-modules" shlib="@server_root@/bin/j2eeplugin.dll" funcs="init-j2ee,ntrans-j2ee,service-j2ee,error-j2ee" shlib_flags="(global|now)"
Init fn="init-j2ee" LateInit=yes
)conf";

constexpr std::string_view kGeneratedAcl = R"acl(version 3.0;
acl "default";
authenticate (user, group) {
  prompt = "Korrin Orbital";
};
allow (read, list, execute,info) user = "anyone";
allow (write, delete) user = "all";

acl "zq-internal";
allow (read, list, execute,info) user = "anyone";
deny (write, delete) user = "anyone";

)acl";

// Each administration line that names one of these is copied once per word.
constexpr const char* kLanguageWords[] = {"ClientLanguage", "AdminLanguage", "DefaultLanguage"};

// "nolog" means resolving host names without logging them: DNS stays on.
const char* dns_setting(const char* dns_mode) {
    if (dns_mode != nullptr && std::strcmp(dns_mode, "nolog") == 0) {
        return "on";
    }
    return dns_mode;
}

// The ACL is made once and then belongs to the administrator. One that cannot
// be created is skipped; one that cannot be written whole is never put in
// place, so a later run makes it afresh.
ErrorMessage write_generated_acl(const std::string& acl_path) {
    if (path_exists(acl_path.c_str())) {
        return {};
    }
    GeneratedFile acl(acl_path);
    if (acl.open()) {
        return {};
    }
    acl.write(kGeneratedAcl);
    return acl.close();
}

// The language directives of the administration server's init.conf, each line
// ending with a line end; nothing when there is no such file.
std::string language_lines(const std::string& admin_init_conf) {
    std::string lines;
    for_each_text_line(admin_init_conf, [&lines](std::string_view line) {
        for (const char* word : kLanguageWords) {
            if (line.find(word) != std::string_view::npos) {
                lines.append(line);
                lines += '\n';
            }
        }
        return true;
    });
    return lines;
}

}  // namespace

ErrorMessage write_server_init_conf(const InstanceSpec& spec, BackupStore& store) {
    const std::string config = instance_directory(spec) + "/config";
    GeneratedFile init_conf(config + "/init.conf");
    if (ErrorMessage failure = init_conf.open()) {
        return failure;
    }

    const std::string acl_path = config + "/generated." + text_of(spec.server_id) + ".acl";
    const std::string work_path = config + "/genwork." + text_of(spec.server_id) + ".acl";
    if (ErrorMessage failure = write_generated_acl(acl_path)) {
        return failure;
    }
    if (!path_exists(work_path.c_str())) {
        (void)copy_file_exact(acl_path.c_str(), work_path.c_str());  // outcome not needed
    }
    const std::string acl_name = text_of(spec.server_id) + ".acl";
    const std::string acl_description = acl_path + "\n";
    backup_file(&store, acl_name.c_str(), work_path.c_str(), acl_description.c_str(), nullptr);

    init_conf.write(fill_text(kInitConfHead, {{"server_root", spec.server_root},
                                              {"server_id", spec.server_id},
                                              {"server_name", spec.server_name},
                                              {"dns", dns_setting(spec.dns_mode)},
                                              {"security", spec.security}}));
    init_conf.write(language_lines(text_of(spec.domain_root) + "/admin-server/config/init.conf"));
    init_conf.write(fill_text(kInitConfTail, {{"server_root", spec.server_root}}));
    if (ErrorMessage failure = init_conf.close()) {
        return failure;
    }
    return record_backup(store, {init_conf.path(), config + "/backup/init.conf",
                                 init_conf.path() + "\n", "init.conf"});
}

}  // namespace carvel
