/*
 * Takes an exclusive flock on a descriptor opened on the domain root directory, retrying while a
 * signal interrupts the wait. The destructor releases the lock by closing that descriptor. On any
 * failure the descriptor is left at -1 and error_ keeps the strerror text.
 */
#include "cgi/domain_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace carvel::newinst {

DomainLock::DomainLock(const std::string& domain_root) {
    fd_ = open(domain_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = std::strerror(errno);
        return;
    }
    int rc;
    do {
        rc = flock(fd_, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        error_ = std::strerror(errno);
        close(fd_);
        fd_ = -1;
    }
}

DomainLock::~DomainLock() {
    if (fd_ >= 0) {
        close(fd_);  // releases the lock
    }
}

}  // namespace carvel::newinst
