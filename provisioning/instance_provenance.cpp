/*
 * Decides whether a directory was made by a creation and which names below an instance directory a
 * creation produces. Name checks combine the layout spans of instance_layout.cpp, the
 * generated-file list and the backup store's recorded names, with "{id}" replaced by the instance
 * name. Path checks go through same_path, which uses file-system identity when both paths exist
 * and normalised real paths otherwise; path_within applies it to inner and each of inner's
 * parents. made_by_creation reads the instance's backup index and requires every recorded path to
 * lie in its config directory.
 */
#include "provisioning/instance_provenance.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>

#include "provisioning/instance_layout.h"
#include "support/backup_store.h"
#include "support/file_system_calls.h"

namespace carvel {

namespace fs = std::filesystem;

namespace {

// The files the configuration writers, the service step and the
// administration sequence generate; "{id}" stands for the instance's name.
constexpr std::array kGeneratedFiles = {
    "bin/startserv.bat",
    "bin/stopserv.bat",
    "config/init.conf",
    "config/obj.conf",
    "config/{id}-obj.conf",
    "config/generated.{id}.acl",
    "config/genwork.{id}.acl",
    "config/server.xml",
    "config/korrin-acc.xml",
    "config/dbswitch.conf",
    "config/userclass.obj.conf",
    "config/admpw",
    "config/admin-denymsg.html",
    "config/scheduler.conf",
    "config/schedulerd.conf",
    "config/backup/backups.conf",
    "config/backup/init.conf",
    "config/backup/obj.conf",
    "config/backup/{id}-obj.conf",
    "config/backup/server.xml",
    "config/backup/korrin-acc.xml",
    "config/backup/userclass.obj.conf",
};

// The names under which the backup store records its copies
// ("config/backup/<name>.<version>").
constexpr std::array kRecordedNames = {
    "init.conf",  "obj.conf",       "{id}-obj.conf", "{id}.acl",
    "server.xml", "korrin-acc.xml", "keyfile",       "userclass.obj.conf",
};

// The trailing slash makes the prefix test match only entries inside config/backup, not a sibling
// such as "config/backupx".
constexpr std::string_view kBackupDirectory = "config/backup/";

// The installation's own directories that the system reads or names: its
// messages and templates, its programs, its package file.
constexpr std::array kInstallationParts = {"lib", "bin", "setup"};

// The search resumes after the inserted name, so a name holding "{id}" is not expanded again:
// "config/{id}-obj.conf" with "s1" gives "config/s1-obj.conf".
std::string with_name(std::string_view pattern, std::string_view instance_name) {
    std::string text(pattern);
    for (size_t at = text.find("{id}"); at != std::string::npos; at = text.find("{id}", at)) {
        text.replace(at, 4, instance_name);
        at += instance_name.size();
    }
    return text;
}

// Compares against the layout's directory entries as text, so "" matches the instance directory
// itself.
bool is_layout_directory(std::string_view relative) {
    for (std::span<const char* const> list :
         {kServerDirectories, kAdminEarlyDirectories, kAdminLateDirectories}) {
        if (std::find(list.begin(), list.end(), relative) != list.end()) {
            return true;
        }
    }
    return false;
}

// The targets of all five copy lists count, server and admin alike.
bool is_template_copy(std::string_view relative) {
    for (std::span<const TemplateCopy> list :
         {kServerFirstCopies, kServerRemainingCopies, kAdminFirstCopies, kAdminConfigCopies,
          kAdminFinalCopies}) {
        for (const TemplateCopy& copy : list) {
            if (relative == copy.target) {
                return true;
            }
        }
    }
    return false;
}

// "config/backup/init.conf.3": file "init.conf.3", suffix "3" all digits, base "init.conf"
// recorded, so true. "config/backup/init.conf" fails here because "conf" is not digits.
bool is_numbered_copy(std::string_view relative, std::string_view instance_name) {
    if (relative.substr(0, kBackupDirectory.size()) != kBackupDirectory) {
        return false;
    }
    std::string_view file = relative.substr(kBackupDirectory.size());
    size_t dot = file.rfind('.');
    // A trailing dot ("x.") leaves an empty suffix and is rejected.
    if (dot == std::string_view::npos || dot + 1 == file.size() ||
        !std::all_of(file.begin() + static_cast<long>(dot) + 1, file.end(),
                     [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return std::any_of(kRecordedNames.begin(), kRecordedNames.end(), [&](const char* name) {
        return file.substr(0, dot) == with_name(name, instance_name);
    });
}

bool is_created_file(std::string_view relative, std::string_view instance_name) {
    return is_template_copy(relative) || is_numbered_copy(relative, instance_name) ||
           std::any_of(kGeneratedFiles.begin(), kGeneratedFiles.end(), [&](const char* pattern) {
               return relative == with_name(pattern, instance_name);
           });
}

// A temporary or saved sibling of a file of ours: what the atomic write of
// that file leaves when the process dies inside it.
bool is_write_leftover(std::string_view relative, std::string_view instance_name) {
    // parent keeps its trailing slash so that parent plus target rebuilds a full relative path.
    const size_t slash = relative.rfind('/');
    const std::string_view parent =
        slash == std::string_view::npos ? "" : relative.substr(0, slash + 1);
    const std::string_view target = sibling_target(relative.substr(parent.size()));
    // An empty result from sibling_target counts as no leftover; otherwise the name it yields,
    // rejoined to the same parent, must itself be a created file.
    return !target.empty() &&
           is_created_file(std::string(parent) + std::string(target), instance_name);
}

}  // namespace

// Any error from absolute or weakly_canonical yields an empty string; make_preferred converts
// separators to the platform's preferred one.
std::string real_path_of(const std::string& path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? std::string() : real.lexically_normal().make_preferred().string();
}

bool same_path(const std::string& a, const std::string& b) {
    std::error_code error;
    // equivalent needs both paths to exist; otherwise the real paths are compared, and an empty
    // real path never matches.
    if (fs::exists(a, error) && fs::exists(b, error)) {
        return fs::equivalent(a, b, error) && !error;
    }
    const std::string real = real_path_of(a);
    return !real.empty() && real == real_path_of(b);
}

// inner "/srv/d1/s1/config/x", outer "/srv/d1/s1/config": the first pass compares x with outer and
// fails, the second compares its parent and succeeds. The loop ends at an empty parent or at the
// root, whose parent is itself.
bool path_within(const std::string& inner, const std::string& outer) {
    if (inner.empty() || outer.empty()) {
        return false;
    }
    std::error_code error;
    fs::path part = fs::absolute(inner, error).lexically_normal();
    for (;;) {
        if (same_path(part.string(), outer)) {
            return true;
        }
        fs::path parent = part.parent_path();
        if (parent.empty() || parent == part) {
            return false;
        }
        part = parent;
    }
}

bool made_by_creation(const std::string& directory) {
    std::error_code error;
    // symlink_status does not follow links, so a link to a directory is rejected.
    if (!fs::is_directory(fs::symlink_status(directory, error))) {
        return false;
    }
    const std::string index = directory + "/config/backup/backups.conf";
    if (!fs::is_regular_file(fs::symlink_status(index, error))) {
        return false;
    }
    const std::string config = directory + "/config";
    std::unique_ptr<BackupStore> store = open_backup_store("", index.c_str(), true);
    // An unreadable index, or one recording nothing, does not prove a creation.
    if (store == nullptr || store->entries.empty()) {
        return false;
    }
    // A single entry outside this directory's config is enough to disown the whole directory.
    const bool ours =
        std::all_of(store->entries.begin(), store->entries.end(),
                    [&](const BackupEntry& entry) { return path_within(entry.path, config); });
    close_backup_store(std::move(store));
    return ours;
}

bool is_installation_directory(const std::string& directory, const std::string& server_root) {
    if (directory.empty() || server_root.empty()) {
        return false;
    }
    // A true result here means the directory is the server root or one of its ancestors.
    if (path_within(server_root, directory)) {
        return true;  // the installation itself, or a directory that holds it
    }
    // Catches directories inside the installation's lib, bin or setup.
    return std::any_of(kInstallationParts.begin(), kInstallationParts.end(), [&](const char* part) {
        return path_within(directory, server_root + "/" + part);
    });
}

// Directories match the layout lists only, so instance_name plays no part for them.
bool is_created_name(std::string_view relative, std::string_view instance_name, bool directory) {
    if (directory) {
        return is_layout_directory(relative);
    }
    return is_created_file(relative, instance_name) || is_write_leftover(relative, instance_name);
}

}  // namespace carvel
