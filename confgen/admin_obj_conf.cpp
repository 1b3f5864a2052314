/*
 * Fills two obj.conf templates for the administration server and hands each text to
 * write_backed_up_file with its config path, backup path, description line and name.
 * write_admin_obj_conf fills in the admin directory and a host pattern built from the domain name.
 * write_userclass_obj_conf fills in the server root and, only when the fourth package is selected
 * or installed, the j2ee mapping lines and object block; otherwise both placeholders become empty.
 */
#include "confgen/admin_obj_conf.h"

#include <string>
#include <string_view>

#include "confgen/generated_file.h"
#include "provisioning/instance_paths.h"

namespace carvel {

namespace {

// Two blanks stand before "type=" in the force-type line, and the
// service-j2ee line ends in one blank.
constexpr std::string_view kObjConf =
    R"(# Use only forward slashes in pathnames--backslashes can cause
# problems. See the documentation for more information.

<Object name="default">
AuthTrans fn="match-browser" browser="*MSIE*" ssl-unclean-shutdown="true"
NameTrans fn="ntrans-j2ee" name="j2ee"
NameTrans fn="admin-uri2path" root="/admin"
PathCheck fn="admin-check-admpw" admpwfile="@admin_dir@/config/admpw" admdns="@admdns@" admip="*" final=true
PathCheck fn=find-pathinfo
PathCheck fn="nt-uri-clean"
PathCheck fn="ntcgicheck" extension=".exe"
PathCheck fn=find-index index-names="index.html"
ObjectType fn="type-by-extension"
ObjectType fn="force-type"  type="pellam-internal/cgi"
Service fn="send-cgi" type="pellam-internal/cgi"
Service fn="imagemap" method="GET" type="pellam-internal/imagemap"
Service fn="send-file" method="GET"
Error fn="error-j2ee"
Error fn="admin-error" reason="server error"
AddLog fn="flex-log" name="access"
</Object>

<Object name="j2ee">
ObjectType fn=force-type type=text/html
Service fn="service-j2ee" method="*" 
</Object>

<Object name="zq-internal">
PathCheck fn="check-acl" acl="zq-internal"
</Object>

)";

// The j2ee parts (@j2ee_mappings@, @j2ee_object@) are written only with the
// fourth package; unlike obj.conf's, this service-j2ee line ends without blank.
constexpr std::string_view kUserclassObjConf =
    R"(# Use only forward slashes in pathnames--backslashes can cause
# problems. See the documentation for more information.

<Object name="default">
@j2ee_mappings@NameTrans fn="document-root" root="@server_root@/bin/https/webapps/user-app"
PathCheck fn=find-pathinfo
PathCheck fn="nt-uri-clean"
PathCheck fn="ntcgicheck" extension=".exe"
ObjectType fn="type-by-extension"
ObjectType fn="force-type"  type="pellam-internal/cgi"
Service fn="send-cgi" type="pellam-internal/cgi"
Service fn="imagemap" method="GET" type="pellam-internal/imagemap"
Service fn="send-file" method="GET"
Error fn="admin-error" reason="server error"
AddLog fn="flex-log" name="access"
</Object>

@j2ee_object@)";

// Filled with the server root on its own before it goes in as @j2ee_mappings@. It ends in a
// newline because the template puts the document-root line right after the placeholder.
constexpr std::string_view kUserclassJ2eeMappings =
    R"(NameTrans fn="pfx2dir" from="/icons" dir="@server_root@/bin/https/user/icons"
AuthTrans fn="match-browser" browser="*MSIE*" ssl-unclean-shutdown="true"
NameTrans fn="ntrans-j2ee" name="j2ee"
)";

// Has no placeholder, so it goes into @j2ee_object@ unfilled as the file's last text.
constexpr const char* kUserclassJ2eeObject = R"(<Object name="j2ee">
ObjectType fn=force-type type=text/html
Service fn="service-j2ee"
</Object>

)";

// A wildcard over the hosts of one domain; "*" when there is no domain.
std::string admdns_pattern(const char* domain_name) {
    // A domain "example.com" gives "*.example.com"; a null or empty domain gives "*", which
    // matches any host.
    if (domain_name == nullptr || *domain_name == '\0') {
        return "*";
    }
    return std::string("*.") + domain_name;
}

// The administration server's file config/<name>, its copy config/backup/<name>.
BackedUpFile admin_config_file(const InstanceSpec& spec, const char* name) {
    const std::string admin_dir = admin_directory(spec);
    // For "obj.conf" this gives <admin_dir>/config/obj.conf, <admin_dir>/config/backup/obj.conf,
    // the first path plus "\n", and the bare name "obj.conf".
    return {admin_dir + "/config/" + name, admin_dir + "/config/backup/" + name,
            admin_dir + "/config/" + name + "\n", name};
}

}  // namespace

ErrorMessage write_admin_obj_conf(const InstanceSpec& spec, BackupStore& store) {
    const std::string admin_dir = admin_directory(spec);
    const std::string admdns = admdns_pattern(spec.domain_name);
    return write_backed_up_file(
        store, admin_config_file(spec, "obj.conf"),
        fill_text(kObjConf, {{"admin_dir", admin_dir.c_str()}, {"admdns", admdns.c_str()}}));
}

ErrorMessage write_userclass_obj_conf(const InstanceSpec& spec, BackupStore& store) {
    // Index 3 is the fourth package. Either selecting it now or having installed it earlier brings
    // in the j2ee lines, so a rerun without it selected keeps them.
    const bool j2ee = spec.selected_packages[3] != 0 || spec.installed_packages[3] != 0;
    const std::string mappings =
        j2ee ? fill_text(kUserclassJ2eeMappings, {{"server_root", spec.server_root}}) : "";
    const char* object = j2ee ? kUserclassJ2eeObject : "";
    return write_backed_up_file(store, admin_config_file(spec, "userclass.obj.conf"),
                                fill_text(kUserclassObjConf, {{"server_root", spec.server_root},
                                                              {"j2ee_mappings", mappings.c_str()},
                                                              {"j2ee_object", object}}));
}

}  // namespace carvel
