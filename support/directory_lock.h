// An exclusive lock on a directory, held by every process that creates or
// removes instances in it (the installer, the web form, the command line), so
// that one creation never writes into a tree another one is building or
// undoing. Taking it again in the same process, for the same directory, only
// counts: the web form holds it around a creation that takes it too.
#pragma once

#include <string>

namespace carvel {

class DirectoryLock {
  public:
    // Blocks until the lock is held. A directory that cannot be opened leaves
    // the lock not held (held() false, error() the system's reason).
    explicit DirectoryLock(const std::string& directory);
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
