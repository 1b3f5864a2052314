// The lock of a domain as every creation, removal and domain-file run takes
// it: shared locks on the directories above, from the top down, then the
// exclusive lock of the domain root when it exists, otherwise of its nearest
// existing ancestor, joined by the root's own once the root is made. A first
// provisioning thereby holds everything below that ancestor until it ends:
// no other holder can slip in between the making of the root and its lock.
#pragma once

#include <list>
#include <string>

#include "support/directory_lock.h"

namespace carvel {

class DomainLock {
  public:
    // Blocks until the lock is held (see DirectoryLock).
    explicit DomainLock(const std::string& domain_root);
    ~DomainLock();
    DomainLock(const DomainLock&) = delete;
    DomainLock& operator=(const DomainLock&) = delete;

    // Adds the root's own lock once the root exists; nothing when it is held.
    void root_made();

    bool held() const;
    // strerror of the failure to take a lock; empty when held.
    std::string error() const;

  private:
    // Locks each existing directory from `from` (exclusive) down to the root:
    // shared ones between, the root's exclusive.
    void lock_down_to_root(const std::string& from);

    std::string root_;       // absolute, normalised
    std::string exclusive_;  // the directory locked exclusively first
    bool root_locked_ = false;
    std::list<DirectoryLock> locks_;  // in the order taken; released in reverse
};

// The directory itself when it exists, else its nearest existing ancestor
// ("." for a relative path none of whose parts exist yet).
std::string nearest_existing_directory(std::string path);

}  // namespace carvel
