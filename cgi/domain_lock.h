// An exclusive lock per domain root (flock on the directory itself), held
// from the existence test of an identifier to the end of its creation, so
// that of simultaneous requests for one identifier exactly one creates it.
#pragma once

#include <string>

namespace carvel::newinst {

class DomainLock {
  public:
    // Blocks until the lock is held; failed() tells whether it could be taken.
    explicit DomainLock(const std::string& domain_root);
    ~DomainLock();
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;

    bool failed() const { return fd_ < 0; }
    // strerror of the failure.
    const std::string& error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace carvel::newinst
