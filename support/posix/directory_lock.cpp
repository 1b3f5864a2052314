// The directory lock on POSIX: flock on a descriptor of the directory itself,
// one descriptor per directory and process (flock locks belong to the open
// descriptor, so a second one would wait for the first).
#include "support/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace carvel {

namespace {

struct HeldLock {
    int fd = -1;
    int count = 0;
};

std::mutex table_mutex;
std::map<std::string, HeldLock>& held_locks() {
    static std::map<std::string, HeldLock> table;
    return table;
}

std::string key_of(const struct stat& info) {
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory, LockMode mode) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        error_ = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    std::string key = key_of(info);
    std::lock_guard<std::mutex> guard(table_mutex);
    auto found = held_locks().find(key);
    if (found != held_locks().end()) {
        close(fd);
        ++found->second.count;
        key_ = key;
        return;
    }
    int rc;
    do {
        rc = flock(fd, mode == LockMode::shared ? LOCK_SH : LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        error_ = std::strerror(errno);
        close(fd);
        return;
    }
    held_locks()[key] = HeldLock{fd, 1};
    key_ = key;
}

DirectoryLock::~DirectoryLock() {
    if (key_.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(table_mutex);
    auto found = held_locks().find(key_);
    if (found != held_locks().end() && --found->second.count == 0) {
        close(found->second.fd);  // releases the lock
        held_locks().erase(found);
    }
}

}  // namespace carvel
