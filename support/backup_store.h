// The configuration backup store of an instance: the index backups.conf in
// config/backup and one numbered copy ("<entry name>.1") of every recorded file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace carvel {

// What backup_file returns for a store opened read-only (EACCES).
inline constexpr int kBackupStoreReadOnly = 13;

struct BackupEntry {
    std::string name;  // unique in the store, never holds ':'
    std::string path;  // as the caller gave it
    std::string resolved_path;
    int version = 1;
    long modified = 0;  // seconds since 1970-01-01 UTC
    // Free text ending in its own line end, or none.
    std::optional<std::string> description;
};

struct BackupTagItem {
    size_t entry_index = 0;
    int version = 1;
};

// A snapshot: which version of every recorded file belonged together.
struct BackupTag {
    long time = 0;  // seconds since 1970-01-01 UTC
    std::vector<BackupTagItem> items;
    std::string description = "\n";
};

struct StreamCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};

struct BackupStore {
    // 0: read-only; 1: open and unchanged; above 1: changed.
    int state = 0;
    long disk_quota = 0;     // carried, not acted on
    int max_tags = 0;        // carried, not acted on
    std::string root;        // relative recorded paths are resolved against it
    std::string index_path;  // the index file as opened
    std::string directory;   // of the index file, "." when it names none
    // The index, open for reading and writing while the store is writable.
    std::unique_ptr<std::FILE, StreamCloser> stream;
    std::vector<BackupEntry> entries;
    std::vector<BackupTag> tags;
};

// Reads the index. Null when it is missing, is a directory, cannot be opened or
// cannot be read to its end. Lines it cannot make sense of are skipped.
std::unique_ptr<BackupStore> open_backup_store(const char* root, const char* index_path,
                                               bool read_only);

// Records a copy of the file at path (under name, or its base name) and makes
// a tag. Returns 0 on success or when the path is recorded already,
// kBackupStoreReadOnly for a read-only store, otherwise the errno of the step
// that failed; a copy that could not be completed is withdrawn again.
int backup_file(BackupStore* store, const char* name, const char* path, const char* description,
                const char* tag_description);

// Writes the index when the store changed, then releases it. Returns 0 or the
// errno of the failed write. The new index is written whole into a temporary
// file beside the old one, flushed to the disk and renamed over it, so that
// a reader (or a process killed at any moment) finds either the old or the
// new index complete. Destroying a store without closing it leaves the index
// as it was.
int close_backup_store(std::unique_ptr<BackupStore> store);

// The path used to reach a recorded file: itself when absolute (it begins with
// '/' or holds a ':' as drive letters do), otherwise "<root>/<path>".
std::string resolve_backup_path(const std::string& root, const std::string& path);

}  // namespace carvel
