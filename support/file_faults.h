// For tests only: the fault hook of the file utilities. The utilities reach
// the operating system through a small table of replaceable calls (the way
// SQLite's VFS does), and every call of a kind can be made to fail once, at
// the Nth use from now, with a chosen errno. Nothing here is for shipped code.
#pragma once

#include <string>
#include <string_view>

namespace carvel {

// The kinds of call that fail_file_call can make fail.
enum class FileCall {
    create,  // creating a new temporary file beside a target
    write,   // writing file content
    flush,   // flushing a file to the disk (fsync, FlushFileBuffers)
    rename,  // renaming a finished file over its target
};

// Makes the nth call of that kind from now (1: the very next) fail with
// errno `error` (on Windows with the Win32 code the platform maps to it:
// ENOSPC, EACCES, ENOENT, EEXIST, ENOMEM; anything else reads as EINVAL).
// With a target, only calls made while putting that path in place count.
// One shot per kind; a later call for the same kind replaces the earlier.
void fail_file_call(FileCall call, int nth, int error, std::string_view target = {});

// Disarms every pending failure.
void clear_file_faults();

// Arms one failure for the scope's lifetime; every failure is disarmed at its end.
class ScopedFileFault {
  public:
    ScopedFileFault(FileCall call, int nth, int error, std::string_view target = {}) {
        fail_file_call(call, nth, error, target);
    }
    ~ScopedFileFault() { clear_file_faults(); }
    ScopedFileFault(const ScopedFileFault&) = delete;
    ScopedFileFault& operator=(const ScopedFileFault&) = delete;
};

// True while a failure of that kind is still armed (it has not fired yet).
bool file_fault_pending(FileCall call);

// The replaceable table, by the platform's own names ("open", "write",
// "fsync", "rename", "linkat", "unlink", "mkdir", "rmdir", "fchmod", "fchown"
// here; "CreateFileA", "WriteFile", "FlushFileBuffers", "MoveFileExA",
// "CreateHardLinkA", "DeleteFileA", "CreateDirectoryA", "RemoveDirectoryA" on
// Windows). A replacement must have the signature of the call it replaces.
using SystemCall = void (*)();

// Sets the named call (null restores the original). 0, or ENOENT for an
// unknown name; a null name restores every call.
int set_file_system_call(const char* name, SystemCall replacement);

// The named call as the utilities use it now; null for an unknown name.
SystemCall get_file_system_call(const char* name);

// The name after `name` in the table (the first one for null); null at the end.
const char* next_file_system_call(const char* name);

}  // namespace carvel
