// The file utilities on POSIX: open, mmap, mkdir, stat, rename. The calls
// that change the file system go through the replaceable table below, so that
// tests can make any of them fail (support/file_faults.h).
#include "support/file_utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/file_journal.h"
#include "support/file_system_calls.h"
#include "support/message_catalog.h"

namespace carvel {

namespace {

// The calls of the table, with fixed signatures (open always takes a mode).
int system_open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t system_write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}
int system_linkat(const char* from, const char* to) {
    // No AT_SYMLINK_FOLLOW: a link is linked as itself, never what it names.
    return ::linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

template <typename Function>
constexpr SystemCallSlot slot(const char* name, Function* function) {
    return {name, reinterpret_cast<SystemCall>(function), reinterpret_cast<SystemCall>(function)};
}

SystemCallSlot system_calls[] = {
    slot("open", &system_open), slot("write", &system_write),   slot("fsync", &::fsync),
    slot("rename", &::rename),  slot("linkat", &system_linkat), slot("unlink", &::unlink),
    slot("mkdir", &::mkdir),    slot("rmdir", &::rmdir),        slot("fchmod", &::fchmod),
    slot("fchown", &::fchown),
};

enum SlotIndex {
    kOpen,
    kWrite,
    kFsync,
    kRename,
    kLinkat,
    kUnlink,
    kMkdir,
    kRmdir,
    kFchmod,
    kFchown
};

template <typename Function>
Function* call(SlotIndex index) {
    return reinterpret_cast<Function*>(system_calls[index].current);
}

// Each call first asks the fault hook, then the table.
int os_create(const char* path, int flags, mode_t mode, const std::string& target) {
    if (int error = injected_fault(FileCall::create, target)) {
        errno = error;
        return -1;
    }
    return call<int(const char*, int, mode_t)>(kOpen)(path, flags, mode);
}
ssize_t os_write(int fd, const void* data, size_t size, const std::string& target) {
    if (int error = injected_fault(FileCall::write, target)) {
        errno = error;
        return -1;
    }
    return call<ssize_t(int, const void*, size_t)>(kWrite)(fd, data, size);
}
int os_fsync(int fd, const std::string& target) {
    if (int error = injected_fault(FileCall::flush, target)) {
        errno = error;
        return -1;
    }
    return call<int(int)>(kFsync)(fd);
}
int os_rename(const char* from, const std::string& to) {
    if (int error = injected_fault(FileCall::rename, to)) {
        errno = error;
        return -1;
    }
    return call<int(const char*, const char*)>(kRename)(from, to.c_str());
}
int os_link(const char* from, const char* to) {
    return call<int(const char*, const char*)>(kLinkat)(from, to);
}
int os_unlink(const char* path) {
    return call<int(const char*)>(kUnlink)(path);
}
int os_mkdir(const char* path, mode_t mode) {
    return call<int(const char*, mode_t)>(kMkdir)(path, mode);
}
int os_rmdir(const char* path) {
    return call<int(const char*)>(kRmdir)(path);
}
int os_fchmod(int fd, mode_t mode) {
    return call<int(int, mode_t)>(kFchmod)(fd, mode);
}
int os_fchown(int fd, uid_t owner, gid_t group) {
    return call<int(int, uid_t, gid_t)>(kFchown)(fd, owner, group);
}

// errno survives the formatting, so a caller can still name the same cause.
ErrorMessage path_error(const char* key, const char* path) {
    const int error = errno;
    ErrorMessage message = provisioning_error(key, {path, std::strerror(error)});
    errno = error;
    return message;
}

ErrorMessage path_error(const char* key, const char* path, int error) {
    errno = error;
    return path_error(key, path);
}

// Closes a descriptor and unmaps a view on every return path.
struct MappedSource {
    int fd = -1;
    void* view = MAP_FAILED;
    size_t size = 0;
    ~MappedSource() {
        if (view != MAP_FAILED) {
            munmap(view, size);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
};

// The rename lasts only once the directory is on the disk too.
void flush_directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

// A previous plain file, not shared by a hard link, hands its permissions
// (within the limit) and its owner to its replacement.
int take_previous_attributes(int fd, const std::string& target, int mode_limit) {
    struct stat old {};
    if (lstat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode) || old.st_nlink != 1) {
        return 0;
    }
    if (os_fchmod(fd, old.st_mode & 0777 & static_cast<mode_t>(mode_limit)) != 0) {
        return errno;
    }
    if (os_fchown(fd, old.st_uid, old.st_gid) != 0 && errno != EPERM) {
        return errno;
    }
    return 0;
}

// Keeps the entry at target under a new name beside it, as a second hard link
// (the entry itself stays in place); where the file system refuses the link,
// the entry is renamed there (`moved`). Returns 0 with the name, or the errno.
int save_previous(const std::string& target, std::string& saved, bool& moved) {
    moved = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        saved = sibling_name(target, "old");
        if (os_link(target.c_str(), saved.c_str()) == 0) {
            return 0;
        }
        if (errno == EEXIST) {
            continue;
        }
        struct stat taken {};
        if (lstat(saved.c_str(), &taken) == 0) {
            continue;
        }
        if (call<int(const char*, const char*)>(kRename)(target.c_str(), saved.c_str()) != 0) {
            return errno;
        }
        moved = true;
        return 0;
    }
    return EEXIST;
}

}  // namespace

std::span<SystemCallSlot> platform_system_calls() {
    return system_calls;
}

int FileReplacement::begin(const std::string& target, const ReplaceOptions& options) {
    abort();
    if (base_name_of(target).size() > kLongestFileName) {
        return ENAMETOOLONG;
    }
    // Only a plain file or a link is ever replaced: a directory is refused as
    // opening it for writing would be, and a device, pipe or socket is never
    // swapped for a plain file (a privileged writer would break the system).
    struct stat info {};
    if (lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        return S_ISDIR(info.st_mode) ? EISDIR : EPERM;
    }
    const mode_t mode = static_cast<mode_t>(options.mode & options.mode_limit & 0777);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = sibling_name(target, "new");
        int fd = os_create(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           mode, target);
        if (fd >= 0) {
            target_ = target;
            temporary_ = std::move(temporary);
            options_ = options;
            handle_ = fd;
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int FileReplacement::write(std::string_view content) {
    if (handle_ < 0) {
        return EBADF;
    }
    const char* data = content.data();
    size_t size = content.size();
    while (size > 0) {
        ssize_t written = os_write(static_cast<int>(handle_), data, size, target_);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            abort();
            return error;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int FileReplacement::commit() {
    if (handle_ < 0) {
        return EBADF;
    }
    const int fd = static_cast<int>(handle_);
    int failure = take_previous_attributes(fd, target_, options_.mode_limit);
    if (failure == 0 && os_fsync(fd, target_) != 0) {
        failure = errno;
    }
    handle_ = -1;
    if (close(fd) != 0 && failure == 0) {
        failure = errno;
    }
    FileJournal* journal = active_file_journal();
    std::string saved;
    bool moved = false;
    struct stat old {};
    const bool existed = lstat(target_.c_str(), &old) == 0;
    if (failure == 0 && journal != nullptr && existed) {
        failure = save_previous(target_, saved, moved);
    }
    if (failure == 0 && os_rename(temporary_.c_str(), target_) != 0) {
        failure = errno;
        if (moved) {
            call<int(const char*, const char*)>(kRename)(saved.c_str(), target_.c_str());
        } else if (!saved.empty()) {
            os_unlink(saved.c_str());
        }
    }
    if (failure != 0) {
        os_unlink(temporary_.c_str());
        temporary_.clear();
        return failure;
    }
    temporary_.clear();
    if (journal != nullptr) {
        if (existed) {
            journal->note_file_replaced(target_, saved);
        } else {
            journal->note_file_made(target_);
        }
    }
    flush_directory_of(target_);
    return 0;
}

void FileReplacement::abort() {
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
        handle_ = -1;
    }
    if (!temporary_.empty()) {
        os_unlink(temporary_.c_str());
        temporary_.clear();
    }
}

ErrorMessage copy_file_mapped(const char* source, const char* target, int mode) {
    if (source == nullptr || target == nullptr) {
        errno = EINVAL;
        return path_error(source ? "ERR_FILE_OPEN_WRITE" : "ERR_FILE_OPEN_READ", "");
    }
    MappedSource in;
    in.fd = open(source, O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) {
        return path_error("ERR_FILE_OPEN_READ", source);
    }
    struct stat info {};
    if (fstat(in.fd, &info) != 0) {
        return path_error("ERR_FILE_OPEN_READ", source);
    }
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return path_error("ERR_FILE_OPEN_READ", source);
    }
    if (info.st_size == 0) {
        // A mapping of nothing is refused, as the platform refuses an empty file.
        errno = EINVAL;
        return path_error("ERR_CREATE_FILE_MAPPING", source);
    }
    in.size = static_cast<size_t>(info.st_size);
    in.view = mmap(nullptr, in.size, PROT_READ, MAP_PRIVATE, in.fd, 0);
    if (in.view == MAP_FAILED) {
        return path_error("ERR_MAP_FILE", source);
    }
    // The target entry itself, not what a link there names: the same file
    // (also as another hard link) already holds its own content.
    struct stat target_info {};
    if (lstat(target, &target_info) == 0 && target_info.st_dev == info.st_dev &&
        target_info.st_ino == info.st_ino) {
        return ErrorMessage();
    }
    FileReplacement out;
    const int limit = static_cast<int>(info.st_mode & 0777) | S_IRUSR | S_IWUSR;
    if (int error = out.begin(target, {false, mode, limit})) {
        return path_error("ERR_FILE_OPEN_WRITE", target, error);
    }
    if (int error = out.write({static_cast<const char*>(in.view), in.size})) {
        return path_error("ERR_FILE_WRITE", target, error);
    }
    if (int error = out.commit()) {
        return path_error("ERR_FILE_WRITE", target, error);
    }
    return ErrorMessage();
}

int make_directory(const char* path, int mode) {
    if (path_exists(path)) {
        return 0;
    }
    // Another process may create the same entry between the test and mkdir;
    // the entry exists then, which is all the caller asked for. A name taken
    // by a dangling symbolic link is refused as EEXIST yet leads nowhere: that
    // is a failure, reported with mkdir's own reason.
    if (os_mkdir(path, static_cast<mode_t>(mode)) == 0) {
        if (FileJournal* journal = active_file_journal()) {
            journal->note_directory_made(path);
        }
        return 0;
    }
    int error = errno;
    if (error == EEXIST && path_exists(path)) {
        return 0;
    }
    errno = error;
    return -1;
}

int path_exists(const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 ? 1 : 0;
}

int copy_file_exact(const char* source, const char* target) {
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    struct stat source_info {};
    if (fstat(in, &source_info) != 0) {
        int failure = errno;
        close(in);
        return failure;
    }
    const int mode = static_cast<int>(source_info.st_mode & 0777) | S_IRUSR | S_IWUSR;
    FileReplacement out;
    int failure = out.begin(target, {false, mode, mode});
    char block[65536];
    while (failure == 0) {
        ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            failure = got < 0 ? errno : out.commit();
            break;
        }
        failure = out.write({block, static_cast<size_t>(got)});
    }
    close(in);
    return failure;
}

int replace_file(const std::string& path, std::string_view content, const ReplaceOptions& options) {
    FileReplacement out;
    int failure = out.begin(path, options);
    if (failure == 0) {
        failure = out.write(content);
    }
    return failure == 0 ? out.commit() : failure;
}

int replace_file_contents(const std::string& path, std::string_view text) {
    return replace_file(path, text);
}

int remove_file_entry(const char* path) {
    struct stat info {};
    if (lstat(path, &info) != 0) {
        return errno;
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    return os_unlink(path) == 0 ? 0 : errno;
}

int rename_file_entry(const char* from, const char* to) {
    return call<int(const char*, const char*)>(kRename)(from, to) == 0 ? 0 : errno;
}

int remove_empty_directory(const char* path) {
    return os_rmdir(path) == 0 ? 0 : errno;
}

int remove_plain_file(const char* path) {
    struct stat info {};
    if (lstat(path, &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        return EPERM;
    }
    FileJournal* journal = active_file_journal();
    if (journal == nullptr) {
        return os_unlink(path) == 0 ? 0 : errno;
    }
    // Moved aside under a free name beside it, so an undo can put it back.
    std::string saved;
    bool moved = false;
    if (int failure = save_previous(path, saved, moved)) {
        return failure;
    }
    if (!moved && os_unlink(path) != 0) {
        const int failure = errno;
        os_unlink(saved.c_str());
        return failure;
    }
    journal->note_file_removed(path, saved);
    return 0;
}

}  // namespace carvel
