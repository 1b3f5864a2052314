/*
 * Holds the ordered directory and template-copy lists that build an instance on disk, and the
 * helpers that carry them out. make_directories and copy_templates each walk one span, join every
 * entry under the instance directory through below, and stop at the first failure, returning its
 * message. An empty ErrorMessage means every step succeeded. Directory lists must run before the
 * copies whose targets lie inside them. instance_provenance.cpp reads the same exported spans to
 * recognise the names a creation made.
 */
#include "provisioning/instance_layout.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "provisioning/instance_paths.h"
#include "support/file_utils.h"
#include "support/message_catalog.h"

namespace carvel {

namespace {

// Each parent comes before its children ("config" before "config/backup"), and "" makes the
// instance directory itself first.
constexpr const char* kServerDirectoryList[] = {
    "",
    "config",
    "config/backup",
    "logs",
    "lib",
    "bin",
    "applications",
    "applications/j2ee-apps",
    "applications/j2ee-modules",
    "applications/lifecycle-modules",
};
constexpr const char* kAdminEarlyDirectoryList[] = {"", "config", "config/backup"};
constexpr const char* kAdminLateDirectoryList[] = {"logs", "bin"};

constexpr TemplateCopy kServerFirstCopyList[] = {
    {"certmap.conf", "config/certmap.conf"},
};
// mime.types and keyfile land twice, in config and in config/backup, so config/backup must already
// exist from the directory list.
constexpr TemplateCopy kServerRemainingCopyList[] = {
    {"mime.types", "config/mime.types"},           {"mime.types", "config/backup/mime.types"},
    {"default-web.xml", "config/default-web.xml"}, {"login.conf", "config/login.conf"},
    {"server.policy", "config/server.policy"},     {"keyfile", "config/keyfile"},
    {"keyfile", "config/backup/keyfile"},
};
constexpr TemplateCopy kAdminFirstCopyList[] = {
    {"certmap.conf", "config/certmap.conf"},
};
constexpr TemplateCopy kAdminConfigCopyList[] = {
    {"obj.conf.template", "config/backup/obj.conf.template"},
    {"template.acl", "config/backup/template.acl"},
    {"mime.types", "config/mime.types"},
    {"mime.types", "config/backup/mime.types"},
    {"lookgate.conf", "config/lookgate.conf"},
    {"lookgate-language.conf", "config/lookgate-language.conf"},
    {"lookgate-orgperson.conf", "config/lookgate-orgperson.conf"},
    {"lookgatefilter.conf", "config/lookgatefilter.conf"},
    {"lookgatesearchprefs.conf", "config/lookgatesearchprefs.conf"},
};
// The admin instance's config/server.policy comes from server.policy.admin, so a target name need
// not match its source.
constexpr TemplateCopy kAdminFinalCopyList[] = {
    {"default-web.xml", "config/default-web.xml"},
    {"login.conf", "config/login.conf"},
    {"server.policy.admin", "config/server.policy"},
    {"keyfile", "config/keyfile"},
    {"keyfile", "config/backup/keyfile"},
};

// Joins one list entry under a directory; "" stands for the directory itself: below("d/s1",
// "logs") gives "d/s1/logs", below("d/s1", "") gives "d/s1".
std::string below(const std::string& directory, const char* entry) {
    return *entry == '\0' ? directory : directory + "/" + entry;
}

// A null path part becomes "" so path joins and message arguments never dereference null.
const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// Views over the arrays above, which have static storage, so the spans stay valid for the whole
// program.
const std::span<const char* const> kServerDirectories{kServerDirectoryList};
const std::span<const char* const> kAdminEarlyDirectories{kAdminEarlyDirectoryList};
const std::span<const char* const> kAdminLateDirectories{kAdminLateDirectoryList};
const std::span<const TemplateCopy> kServerFirstCopies{kServerFirstCopyList};
const std::span<const TemplateCopy> kServerRemainingCopies{kServerRemainingCopyList};
const std::span<const TemplateCopy> kAdminFirstCopies{kAdminFirstCopyList};
const std::span<const TemplateCopy> kAdminConfigCopies{kAdminConfigCopyList};
const std::span<const TemplateCopy> kAdminFinalCopies{kAdminFinalCopyList};

// Directories made before a failure stay on disk; nothing is rolled back.
ErrorMessage make_directories(const std::string& instance_dir,
                              std::span<const char* const> directories) {
    for (const char* directory : directories) {
        std::string path = below(instance_dir, directory);
        if (make_directory(path.c_str(), kDirectoryMode) != 0) {
            // errno is read right after the failing call, before anything else can overwrite it.
            return provisioning_error("ERR_MKDIR_FAILURE", {path.c_str(), std::strerror(errno)});
        }
    }
    return {};
}

ErrorMessage copy_templates(const InstanceSpec& spec, const std::string& instance_dir,
                            std::span<const TemplateCopy> copies) {
    // Computed once per call from spec.server_root; every source is joined to it with "/".
    const std::string templates = template_directory(spec);
    for (const TemplateCopy& copy : copies) {
        std::string source = templates + "/" + copy.source;
        std::string target = below(instance_dir, copy.target);
        // copy_file_mapped's own message is passed back unchanged and ends the list.
        if (ErrorMessage failure =
                copy_file_mapped(source.c_str(), target.c_str(), kCopiedFileMode)) {
            return failure;
        }
    }
    return {};
}

// The path is fixed to config/backup/keyfile, where the keyfile entries of the server and admin
// copy lists place a copy.
ErrorMessage register_keyfile(BackupStore& store, const std::string& instance_dir,
                              const std::string& description) {
    std::string backup = instance_dir + "/config/backup/keyfile";
    // Any nonzero result from backup_file gives ERR_KEYFILE_BACKUP, with no arguments.
    if (backup_file(&store, nullptr, backup.c_str(), description.c_str(), nullptr) != 0) {
        return provisioning_error("ERR_KEYFILE_BACKUP");
    }
    return {};
}

// Returns make_directory_path's message as is, unlike make_dir_tree, which replaces it.
ErrorMessage create_domain_root(const char* domain_root) {
    return make_directory_path(domain_root, kDirectoryMode);
}

ErrorMessage make_dir_tree(const char* path) {
    // The inner message is dropped and rebuilt as ERR_MKDIR_FAILURE naming the whole path given.
    if (ErrorMessage inner = make_directory_path(path, kDirectoryMode)) {
        return provisioning_error("ERR_MKDIR_FAILURE", {text_or_empty(path), std::strerror(errno)});
    }
    return {};
}

ErrorMessage create_empty_file(const char* directory, const char* name) {
    std::string path = std::string(text_or_empty(directory)) + "/" + text_or_empty(name);
    // An existing entry of any kind counts as success and is left untouched.
    if (path_exists(path.c_str())) {
        return {};
    }
    // replace_file returns an error number, 0 on success; that number, not errno, supplies the
    // system text.
    if (int error = replace_file(path, "")) {
        return provisioning_error("ERR_FILE_OPEN_WRITE", {path.c_str(), std::strerror(error)});
    }
    return {};
}

}  // namespace carvel
