// DeleteFileA over unlink: deletes files only, as Windows does; a directory
// is refused with access denied. CopyFileA through read and write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "winplatform/posix/win32_api.h"

extern "C" BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName != nullptr && unlink(lpFileName) == 0) {
        return TRUE;
    }
    switch (lpFileName == nullptr ? ENOENT : errno) {
        case ENOENT:
            SetLastError(ERROR_FILE_NOT_FOUND);
            break;
        case ENOTDIR:
            SetLastError(ERROR_PATH_NOT_FOUND);
            break;
        default:
            SetLastError(ERROR_ACCESS_DENIED);
            break;
    }
    return FALSE;
}

namespace {

// Codes of <windows.h> that only the copy reports.
constexpr DWORD kErrorSharingViolation = 32;
constexpr DWORD kErrorFileExists = 80;
constexpr DWORD kErrorDiskFull = 112;

DWORD copy_error_code(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return kErrorFileExists;
        case EBUSY:
            return kErrorSharingViolation;
        case ENOSPC:
        case EFBIG:
            return kErrorDiskFull;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

int write_all(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        ssize_t written = write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

int copy_stream(int source, int target) {
    char buffer[65536];
    for (;;) {
        ssize_t count = read(source, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            return 0;
        }
        if (int error = write_all(target, buffer, count)) {
            return error;
        }
    }
}

// Returns 0 or the errno of the step that failed. A copy that failed after
// the target was emptied is removed, as the platform does, unless the target
// is no plain file (a device is never unlinked).
int copy_file_contents(const char* source_path, const char* target_path, bool fail_if_exists) {
    int source = open(source_path, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return errno;
    }
    struct stat source_info {};
    struct stat target_info {};
    if (fstat(source, &source_info) != 0 || S_ISDIR(source_info.st_mode)) {
        int error = S_ISDIR(source_info.st_mode) ? EISDIR : errno;
        close(source);
        return error;
    }
    // Emptying the target would destroy a source that is the same file.
    if (stat(target_path, &target_info) == 0 && target_info.st_dev == source_info.st_dev &&
        target_info.st_ino == source_info.st_ino) {
        close(source);
        return fail_if_exists ? EEXIST : EBUSY;
    }
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (fail_if_exists ? O_EXCL : 0);
    int target = open(target_path, flags, source_info.st_mode & 0777);
    if (target < 0) {
        int error = errno;
        close(source);
        return error;
    }
    int error = copy_stream(source, target);
    bool plain_target = fstat(target, &target_info) == 0 && S_ISREG(target_info.st_mode);
    if (close(target) != 0 && error == 0) {
        error = errno;
    }
    close(source);
    if (error != 0 && plain_target) {
        unlink(target_path);
    }
    return error;
}

}  // namespace

extern "C" BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                 BOOL bFailIfExists) {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int error = copy_file_contents(lpExistingFileName, lpNewFileName, bFailIfExists != FALSE);
    if (error != 0) {
        SetLastError(copy_error_code(error));
        return FALSE;
    }
    return TRUE;
}
