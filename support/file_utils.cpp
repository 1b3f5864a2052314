#include "support/file_utils.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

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

// Where the scan for separators begins: a drive prefix such as C:/ and the
// POSIX root are never steps of their own.
size_t first_step_index(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) {
        return 3;
    }
    return 1;
}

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

ErrorMessage make_directory_path(const char* path, int mode) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return path_error("ERR_MKDIR_FAILURE", path ? path : "");
    }
    std::string prefix(path);
    struct stat info {};
    for (size_t cut = prefix.find('/', first_step_index(prefix)); cut != std::string::npos;
         cut = prefix.find('/', cut + 1)) {
        prefix[cut] = '\0';
        if (stat(prefix.c_str(), &info) != 0 && make_directory(prefix.c_str(), mode) != 0) {
            return path_error("ERR_MKDIR_FAILURE", prefix.c_str());
        }
        prefix[cut] = '/';
    }
    if (stat(prefix.c_str(), &info) != 0 && make_directory(prefix.c_str(), mode) != 0) {
        return path_error("ERR_MKDIR_FAILURE", prefix.c_str());
    }
    return ErrorMessage();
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

}  // namespace carvel
