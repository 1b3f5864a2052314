/*
 * Keeps a backup store: an index file read and written through backup_index, plus a copy of each
 * recorded file next to it. Opening reads the index whole and resolves every entry's path against
 * the root. Recording a file copies it, adds an entry, raises the state and adds a tag of every
 * entry's current version. Closing rewrites the index only when a writable store has recorded
 * something. The state is 0 for read-only, 1 for writable and untouched, and one higher per
 * recorded file.
 */
#include "support/backup_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "support/backup_index.h"
#include "support/file_utils.h"

namespace carvel {

namespace {

// The index's directory: cut at its last '/', a trailing one not counted.
std::string index_directory(const std::string& index_path) {
    if (index_path.size() < 2) {
        return ".";
    }
    // The search starts before the last character, so "conf/backups.conf/" and "conf/backups.conf"
    // both give "conf".
    size_t slash = index_path.rfind('/', index_path.size() - 2);
    return slash == std::string::npos ? "." : index_path.substr(0, slash);
}

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Entry names never hold ':', the index's field separator.
std::string entry_name(std::string text) {
    std::replace(text.begin(), text.end(), ':', '_');
    return text;
}

const BackupEntry* find_entry(const BackupStore& store, const std::string& name) {
    for (const BackupEntry& entry : store.entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

bool holds_line_end(const char* text) {
    return text != nullptr && std::strchr(text, '\n') != nullptr;
}

// A line end anywhere but at the very end would split an index record.
bool breaks_a_record(const char* text) {
    // "note\n" passes, but "a\nb" would start a new index line.
    if (text == nullptr) {
        return false;
    }
    const char* line_end = std::strchr(text, '\n');
    return line_end != nullptr && line_end[1] != '\0';
}

BackupTag snapshot(const BackupStore& store, long time, const char* description) {
    BackupTag tag;
    tag.time = time;
    // Every entry is listed at its current version, the one just added included.
    tag.description = description != nullptr ? description : "\n";
    for (size_t index = 0; index < store.entries.size(); ++index) {
        tag.items.push_back({index, store.entries[index].version});
    }
    return tag;
}

}  // namespace

std::string resolve_backup_path(const std::string& root, const std::string& path) {
    // A ':' anywhere, as in a drive letter, or a leading '/' marks the path as absolute; root "r"
    // and path "a/b" give "r/a/b".
    if (path.find(':') != std::string::npos || (!path.empty() && path.front() == '/')) {
        return path;
    }
    return root + "/" + path;
}

std::unique_ptr<BackupStore> open_backup_store(const char* root, const char* index_path,
                                               bool read_only) {
    if (root == nullptr || index_path == nullptr) {
        return nullptr;
    }
    struct stat info {};
    // A missing index, or one that is a directory, gives no store.
    if (stat(index_path, &info) != 0 || S_ISDIR(info.st_mode)) {
        return nullptr;
    }
    std::FILE* stream = std::fopen(index_path, read_only ? "r" : "r+");
    if (stream == nullptr) {
        return nullptr;
    }
    auto store = std::make_unique<BackupStore>();
    store->stream.reset(stream);
    store->state = read_only ? 0 : 1;
    store->root = root;
    store->index_path = index_path;
    store->directory = index_directory(index_path);
    if (!read_backup_index(stream, *store)) {
        return nullptr;  // a partial read must not be written back as the whole
    }
    for (BackupEntry& entry : store->entries) {
        entry.resolved_path = resolve_backup_path(store->root, entry.path);
    }
    if (read_only) {
        // A read-only store keeps no file open once it has been read.
        store->stream.reset();
    }
    return store;
}

int backup_file(BackupStore* store, const char* name, const char* path, const char* description,
                const char* tag_description) {
    if (store == nullptr || path == nullptr) {
        return EINVAL;
    }
    std::string resolved = resolve_backup_path(store->root, path);
    if (store->state == 0) {
        return kBackupStoreReadOnly;
    }
    // Names and paths may hold no line end at all, while descriptions may end in one but hold none
    // before it.
    if (holds_line_end(name) || holds_line_end(path) || breaks_a_record(description) ||
        breaks_a_record(tag_description)) {
        return EINVAL;
    }
    struct stat info {};
    if (stat(resolved.c_str(), &info) != 0) {
        return errno;
    }
    std::string base = name != nullptr ? name : base_name(path);
    std::string candidate = entry_name(base);
    // "a:b" becomes "a_b", then "a_b.1", "a_b.2" while those names belong to other paths. An entry
    // of the same name whose path text is identical means the file is already recorded, and
    // nothing is copied again.
    for (int k = 1; const BackupEntry* existing = find_entry(*store, candidate); ++k) {
        if (existing->path == path) {
            return 0;
        }
        candidate = entry_name(base + "." + std::to_string(k));
    }
    BackupEntry entry;
    entry.name = candidate;
    entry.path = path;
    entry.resolved_path = resolved;
    // The source file's own modification time, not the copy's.
    entry.modified = static_cast<long>(info.st_mtime);
    if (description != nullptr) {
        entry.description = description;
    }
    std::string copy = store->directory + "/" + candidate + ".1";
    if (int failure = copy_file_exact(resolved.c_str(), copy.c_str())) {
        return failure;  // nothing recorded over a missing or cut-short copy
    }
    store->entries.push_back(std::move(entry));
    // Raising the state past 1 is what makes close rewrite the index.
    ++store->state;
    struct stat copy_info {};
    if (stat(copy.c_str(), &copy_info) != 0) {
        return errno;  // the entry stays recorded, without a tag
    }
    // The tag time is taken from the copy's modification time.
    store->tags.push_back(snapshot(*store, static_cast<long>(copy_info.st_mtime), tag_description));
    return 0;
}

int close_backup_store(std::unique_ptr<BackupStore> store) {
    if (store == nullptr) {
        return 0;
    }
    // Worked out before the stream is released, since releasing it empties the pointer this test
    // reads.
    const bool changed = store->state > 1 && store->stream != nullptr;
    // The old index is closed first: Windows renames nothing over an open file.
    if (store->stream != nullptr) {
        std::fclose(store->stream.release());
    }
    if (!changed) {
        return 0;
    }
    // An untouched or read-only store returns 0 after merely closing its stream.
    return replace_file_contents(store->index_path, format_backup_index(*store));
}

}  // namespace carvel
