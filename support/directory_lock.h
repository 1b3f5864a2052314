// An exclusive lock on a directory, held by every process that creates or
// removes instances in it (the installer, the web form, the command line), so
// that one creation never writes into a tree another one is building or
// undoing. Taking it again in the same process, for the same directory, only
// counts: the web form holds it around a creation that takes it too.
#pragma once

#include <string>

namespace carvel {

// A shared lock is what a holder takes on the directories above the one it
// locks exclusively: it waits while another holds one of them exclusively (a
// first provisioning that is making the directories below), and lets the
// holders of other domains below pass. On Windows, where the lock is a named
// mutex, a shared lock is held at once and guards nothing.
enum class LockMode { exclusive, shared };

class DirectoryLock {
  public:
    // Blocks until the lock is held. A directory that cannot be opened leaves
    // the lock not held (held() false, error() the system's reason). A
    // directory that this process holds already, in either mode, is only
    // counted: a holder takes a directory's exclusive lock before any shared
    // one of it, never after.
    explicit DirectoryLock(const std::string& directory, LockMode mode = LockMode::exclusive);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    bool held() const { return !key_.empty(); }
    // strerror of the failure to take the lock.
    const std::string& error() const { return error_; }

  private:
    std::string key_;  // names the held lock in this process's table
    std::string error_;
};

}  // namespace carvel
