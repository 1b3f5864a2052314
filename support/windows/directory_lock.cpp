// The directory lock on Windows: a named mutex per directory, which every
// process that provisions into that directory waits for. A process that dies
// holding it leaves it abandoned, and the next one takes it over, as a killed
// process's file lock is released on POSIX.
#include "support/directory_lock.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace carvel {

namespace {

struct HeldLock {
    HANDLE mutex = nullptr;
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

// A mutex name holds no '\' after its namespace and is short: the path's
// 64-bit FNV-1a hash names it, the same in every process and program.
std::string mutex_name(const std::string& key) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : key) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Global\\KorrinCarvelDomain-%016llx",
                  static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& directory, LockMode mode) {
    if (mode == LockMode::shared) {
        key_ = "shared";  // a named mutex has no shared mode; nothing to release
        return;
    }
    DWORD attributes = GetFileAttributesA(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error_ = std::strerror(ENOENT);
        return;
    }
    std::string key = key_of(directory);
    std::lock_guard<std::mutex> guard(table_mutex);
    auto found = held_locks().find(key);
    if (found != held_locks().end()) {
        ++found->second.count;
        key_ = key;
        return;
    }
    HANDLE mutex = CreateMutexA(nullptr, FALSE, mutex_name(key).c_str());
    if (mutex == nullptr) {
        error_ = std::strerror(EACCES);
        return;
    }
    DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        error_ = std::strerror(EACCES);
        return;
    }
    held_locks()[key] = HeldLock{mutex, 1};
    key_ = key;
}

DirectoryLock::~DirectoryLock() {
    if (key_.empty() || key_ == "shared") {
        return;
    }
    std::lock_guard<std::mutex> guard(table_mutex);
    auto found = held_locks().find(key_);
    if (found != held_locks().end() && --found->second.count == 0) {
        ReleaseMutex(found->second.mutex);
        CloseHandle(found->second.mutex);
        held_locks().erase(found);
    }
}

}  // namespace carvel
