// The file utilities on POSIX: open, mmap, mkdir, stat.
#include "support/file_utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/message_catalog.h"

namespace carvel {

namespace {

// errno survives the formatting, so a caller can still name the same cause.
ErrorMessage path_error(const char* key, const char* path) {
    const int error = errno;
    ErrorMessage message = provisioning_error(key, {path, std::strerror(error)});
    errno = error;
    return message;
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

}  // namespace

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
    // The target is not emptied before it is known to be another file: a copy
    // onto the source itself (also through a link) would empty the file under
    // its own mapping. It is cut to the source's size after writing.
    int out = open(target, O_RDWR | O_CREAT | O_CLOEXEC, mode);
    if (out < 0) {
        return path_error("ERR_FILE_OPEN_WRITE", target);
    }
    struct stat target_info {};
    if (fstat(out, &target_info) != 0) {
        ErrorMessage failure = path_error("ERR_FILE_OPEN_WRITE", target);
        close(out);
        return failure;
    }
    if (target_info.st_dev == info.st_dev && target_info.st_ino == info.st_ino) {
        close(out);
        return ErrorMessage();  // the file already holds itself
    }
    ErrorMessage failure;
    if (int error = write_fully(out, static_cast<const char*>(in.view), in.size)) {
        errno = error;
        failure = path_error("ERR_FILE_WRITE", target);
    }
    if (!failure && ftruncate(out, static_cast<off_t>(in.size)) != 0) {
        failure = path_error("ERR_FILE_WRITE", target);
    }
    if (!failure && fdatasync(out) != 0) {
        failure = path_error("ERR_FILE_WRITE", target);
    }
    if (close(out) != 0 && !failure) {
        failure = path_error("ERR_FILE_WRITE", target);
    }
    return failure;
}

int make_directory(const char* path, int mode) {
    if (path_exists(path)) {
        return 0;
    }
    // Another process may create the same entry between the test and mkdir;
    // the entry exists then, which is all the caller asked for. A name taken
    // by a dangling symbolic link is refused as EEXIST yet leads nowhere: that
    // is a failure, reported with mkdir's own reason.
    if (mkdir(path, static_cast<mode_t>(mode)) == 0) {
        return 0;
    }
    int error = errno;
    if (error == EEXIST && path_exists(path)) {
        return 0;
    }
    errno = error;
    return -1;
}

int write_fully(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

int path_exists(const char* path) {
    struct stat info {};
    return path != nullptr && stat(path, &info) == 0 ? 1 : 0;
}

namespace {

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

}  // namespace

std::FILE* open_text_output(const char* path, bool owner_only) {
    if (!owner_only) {
        return std::fopen(path, "w");
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    // An older file keeps its mode on O_TRUNC: narrow it before the secret lands.
    std::FILE* stream = fchmod(fd, 0600) == 0 ? fdopen(fd, "w") : nullptr;
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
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
    mode_t mode = (source_info.st_mode & 0777) | S_IRUSR | S_IWUSR;
    int out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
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
        unlink(target);
    }
    return failure;
}

void remove_plain_file(const char* path) {
    struct stat info {};
    if (lstat(path, &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
        unlink(path);
    }
}

int replace_file_contents(const std::string& path, std::string_view text) {
    std::string temporary = path + ".tmp.XXXXXX";
    int out = mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        return errno;
    }
    int failure = 0;
    struct stat old_info {};
    if (stat(path.c_str(), &old_info) == 0) {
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
    size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int dir = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

}  // namespace carvel
