// The on-disk layout of a new instance: its directories and the files copied
// from the product's templates, as ordered step lists, and the small
// file-system operations that the creation and configuration-store code share.
#pragma once

#include <span>
#include <string>

#include "provisioning/instance_spec.h"
#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

inline constexpr int kDirectoryMode = 0755;
inline constexpr int kCopiedFileMode = 0644;

// One template copy: the source under the template directory, the target
// under the instance directory.
struct TemplateCopy {
    const char* source;
    const char* target;
};

// Directories below the instance directory, in the order they are made.
// The server's list starts with the instance directory itself ("").
extern const std::span<const char* const> kServerDirectories;       // SD1..SD10
extern const std::span<const char* const> kAdminEarlyDirectories;   // AD1..AD3
extern const std::span<const char* const> kAdminLateDirectories;    // AD4, AD5
extern const std::span<const TemplateCopy> kServerFirstCopies;      // SC1
extern const std::span<const TemplateCopy> kServerRemainingCopies;  // SC2..SC8
extern const std::span<const TemplateCopy> kAdminFirstCopies;       // AC1
extern const std::span<const TemplateCopy> kAdminConfigCopies;      // AC2..AC10
extern const std::span<const TemplateCopy> kAdminFinalCopies;       // AC11..AC15

// Makes each "<instance dir>/<entry>" in order ("" is the instance directory
// itself); an existing entry counts as made. ERR_MKDIR_FAILURE (path, system
// error text) at the first that fails.
ErrorMessage make_directories(const std::string& instance_dir,
                              std::span<const char* const> directories);

// Copies each template in order; the first copy's message ends the list.
ErrorMessage copy_templates(const InstanceSpec& spec, const std::string& instance_dir,
                            std::span<const TemplateCopy> copies);

// Records config/backup/keyfile in the store with the given description.
// ERR_KEYFILE_BACKUP when the store refuses it.
ErrorMessage register_keyfile(BackupStore& store, const std::string& instance_dir,
                              const std::string& description);

// The domain root with every missing parent (the administration creation).
ErrorMessage create_domain_root(const char* domain_root);

// The directory with every missing parent; ERR_MKDIR_FAILURE names the whole
// path given (the inner message is dropped).
ErrorMessage make_dir_tree(const char* path);

// Creates "<directory>/<name>" empty unless an entry of that name exists
// (left untouched). ERR_FILE_OPEN_WRITE (path, system error text).
ErrorMessage create_empty_file(const char* directory, const char* name);

}  // namespace carvel
