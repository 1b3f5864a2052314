#include "support/backup_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    if (text == nullptr) {
        return false;
    }
    const char* line_end = std::strchr(text, '\n');
    return line_end != nullptr && line_end[1] != '\0';
}

int copy_contents(int in, int out) {
    char block[65536];
    for (;;) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        if (int failure = write_fully(out, block, static_cast<size_t>(got))) {
            return failure;
        }
    }
}

// A copy grants no access that its source withholds; an older copy that did
// is narrowed.
int match_source_permissions(int out, mode_t source_mode) {
    struct stat info {};
    if (fstat(out, &info) != 0) {
        return errno;
    }
    mode_t wanted = (source_mode & 0777) | S_IRUSR | S_IWUSR;
    if (S_ISREG(info.st_mode) && (info.st_mode & 0777 & ~wanted) != 0 &&
        fchmod(out, info.st_mode & wanted & 0777) != 0) {
        return errno;
    }
    return 0;
}

// Copies source over target. Returns 0 or the errno of the first failure; a
// target left incomplete is removed.
int copy_into_store(const std::string& source, const std::string& target) {
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    struct stat source_info {};
    if (fstat(in, &source_info) != 0) {
        int failure = errno;
        close(in);
        return failure;
    }
    mode_t mode = (source_info.st_mode & 0777) | S_IRUSR | S_IWUSR;
    int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        int failure = errno;
        close(in);
        return failure;
    }
    int failure = match_source_permissions(out, source_info.st_mode);
    if (failure == 0) {
        failure = copy_contents(in, out);
    }
    close(in);
    if (close(out) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        unlink(target.c_str());
    }
    return failure;
}

// Writes text into a new file beside path and renames it over path: the old
// index stays whole until the new one is complete on the disk. The new file
// takes over the old one's permissions (and its owner where we may).
int replace_file(const std::string& path, std::string_view text, std::FILE* old_stream) {
    std::string temporary = path + ".tmp.XXXXXX";
    int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        return errno;
    }
    struct stat old_info {};
    int failure = 0;
    if (fstat(fileno(old_stream), &old_info) == 0) {
        if (fchmod(out, old_info.st_mode & 07777) != 0) {
            failure = errno;
        } else if (fchown(out, old_info.st_uid, old_info.st_gid) != 0 && errno != EPERM) {
            failure = errno;
        }
    }
    if (failure == 0) {
        failure = write_fully(out, text.data(), text.size());
    }
    if (failure == 0 && fsync(out) != 0) {
        failure = errno;
    }
    if (close(out) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && rename(temporary.c_str(), path.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        unlink(temporary.c_str());
        return failure;
    }
    // The rename itself lasts only once the directory is on the disk too.
    std::string directory = index_directory(path);
    int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

BackupTag snapshot(const BackupStore& store, long time, const char* description) {
    BackupTag tag;
    tag.time = time;
    tag.description = description != nullptr ? description : "\n";
    for (size_t index = 0; index < store.entries.size(); ++index) {
        tag.items.push_back({index, store.entries[index].version});
    }
    return tag;
}

}  // namespace

std::string resolve_backup_path(const std::string& root, const std::string& path) {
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
    entry.modified = static_cast<long>(info.st_mtime);
    if (description != nullptr) {
        entry.description = description;
    }
    std::string copy = store->directory + "/" + candidate + ".1";
    if (int failure = copy_into_store(resolved, copy)) {
        return failure;  // nothing recorded over a missing or cut-short copy
    }
    store->entries.push_back(std::move(entry));
    ++store->state;
    struct stat copy_info {};
    if (stat(copy.c_str(), &copy_info) != 0) {
        return errno;  // the entry stays recorded, without a tag
    }
    store->tags.push_back(snapshot(*store, static_cast<long>(copy_info.st_mtime), tag_description));
    return 0;
}

int close_backup_store(std::unique_ptr<BackupStore> store) {
    if (store == nullptr) {
        return 0;
    }
    int failure = 0;
    if (store->state > 1 && store->stream != nullptr) {
        failure = replace_file(store->index_path, format_backup_index(*store), store->stream.get());
    }
    if (store->stream != nullptr && std::fclose(store->stream.release()) != 0 && failure == 0) {
        failure = errno;
    }
    return failure;
}

}  // namespace carvel
