/*
 * Produces a server instance's obj.conf from one fixed text block. fill_text substitutes the
 * server root, an iponly option chosen by the DNS mode, and a literal blank. The result is written
 * and backed up as obj.conf, then copied beside it as <server id>-obj.conf with mode 0644, and a
 * second backup entry is recorded for that copy. Each step stops the sequence on failure, so a
 * failed copy leaves obj.conf written and recorded but no per-instance backup.
 */
#include "confgen/server_obj_conf.h"

#include <cstring>
#include <string>
#include <string_view>

#include "confgen/generated_file.h"
#include "provisioning/instance_paths.h"
#include "support/file_utils.h"

namespace carvel {

namespace {

// "$docroot" is written literally: the server resolves it. The service-j2ee
// line ends in one blank, spelled @blank@ so that no editor trims it.
constexpr std::string_view kObjConf =
    R"conf(# Use only forward slashes in pathnames--backslashes can cause
# problems. See the documentation for more information.

<Object name="default">
AuthTrans fn="match-browser" browser="*MSIE*" ssl-unclean-shutdown="true"
NameTrans fn="ntrans-j2ee" name="j2ee"
NameTrans fn=pfx2dir from=/vr-icons dir="@server_root@/lib/icons" name="zq-internal"
NameTrans fn=document-root root="$docroot"
PathCheck fn=nt-uri-clean
PathCheck fn="check-acl" acl="default"
PathCheck fn=find-pathinfo
PathCheck fn=find-index index-names="index.html,home.html"
ObjectType fn=type-by-extension
ObjectType fn=force-type type=text/plain
Service method=(GET|HEAD) type=pellam-internal/imagemap fn=imagemap
Service method=(GET|HEAD) type=pellam-internal/directory fn=index-common
Service method=(GET|HEAD|POST) type=*~pellam-internal/* fn=send-file
Error fn="error-j2ee"
AddLog fn=flex-log name="access"@ip_only@
</Object>

<Object name="j2ee">
ObjectType fn=force-type type=text/html
Service fn="service-j2ee" method="*"@blank@
</Object>

<Object name="cgi">
ObjectType fn=force-type type=pellam-internal/cgi
Service fn=send-cgi
</Object>

<Object name="zq-internal">
PathCheck fn="check-acl" acl="zq-internal"
</Object>

)conf";

// "nolog" resolves host names but logs addresses only.
const char* ip_only_option(const char* dns_mode) {
    // Only the exact text "nolog" adds the option. A null or any other mode gives an empty string,
    // so the AddLog line ends right after name="access".
    return dns_mode != nullptr && std::strcmp(dns_mode, "nolog") == 0 ? " iponly=1" : "";
}

}  // namespace

ErrorMessage write_server_obj_conf(const InstanceSpec& spec, BackupStore& store) {
    const std::string config = instance_directory(spec) + "/config";
    const std::string obj_conf = config + "/obj.conf";
    // Example: server id "web1" gives config/web1-obj.conf.
    const std::string instance_copy = config + "/" + text_of(spec.server_id) + "-obj.conf";
    const std::string text = fill_text(kObjConf, {{"server_root", spec.server_root},
                                                  {"ip_only", ip_only_option(spec.dns_mode)},
                                                  {"blank", " "}});
    // The description is the path plus a line end. A failure here returns before the per-instance
    // copy is attempted.
    if (ErrorMessage failure = write_backed_up_file(
            store, {obj_conf, config + "/backup/obj.conf", obj_conf + "\n", "obj.conf"}, text)) {
        return failure;
    }
    // The copy is taken from the obj.conf just written, so both files hold the same text.
    if (ErrorMessage failure = copy_file_mapped(obj_conf.c_str(), instance_copy.c_str(), 0644)) {
        return failure;
    }
    // The per-instance copy's backup is taken from obj.conf itself.
    return record_backup(store,
                         {obj_conf, config + "/backup/" + text_of(spec.server_id) + "-obj.conf",
                          instance_copy + "\n", "obj.conf"});
}

}  // namespace carvel
