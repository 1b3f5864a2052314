// The directory lock on Windows: a handle of the directory opened without
// sharing, which no other process can open until it is closed; the others
// wait and try again.
#include "support/directory_lock.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

namespace carvel {

namespace {

constexpr DWORD kRetryMilliseconds = 50;

struct HeldLock {
    HANDLE handle = INVALID_HANDLE_VALUE;
    int count = 0;
};

std::mutex table_mutex;
std::map<std::string, HeldLock>& held_locks() {
    static std::map<std::string, HeldLock> table;
    return table;
}

// Windows compares paths without regard to case and takes both separators.
std::string key_of(const std::string& directory) {
    std::string key = directory;
    std::replace(key.begin(), key.end(), '/', '\\');
    while (key.size() > 1 && key.back() == '\\') {
        key.pop_back();
    }
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory) {
    std::string key = key_of(directory);
    std::lock_guard<std::mutex> guard(table_mutex);
    auto found = held_locks().find(key);
    if (found != held_locks().end()) {
        ++found->second.count;
        key_ = key;
        return;
    }
    for (;;) {
        HANDLE handle = CreateFileA(directory.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            held_locks()[key] = HeldLock{handle, 1};
            key_ = key;
            return;
        }
        DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION) {
            error_ = std::strerror(
                error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES);
            return;
        }
        Sleep(kRetryMilliseconds);
    }
}

DirectoryLock::~DirectoryLock() {
    if (key_.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(table_mutex);
    auto found = held_locks().find(key_);
    if (found != held_locks().end() && --found->second.count == 0) {
        CloseHandle(found->second.handle);
        held_locks().erase(found);
    }
}

}  // namespace carvel
