// The file calls of the seam over POSIX. DeleteFileA deletes files only, as
// Windows does: a directory is refused with access denied. CopyFileA copies
// the bytes of one file into another; a target it could not complete stays as
// far as it got (it may be a device or a link, which is not ours to remove).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "winplatform/posix/win32_api.h"

namespace {

// The Win32 code of a failed POSIX file call; missing_code is what ENOENT
// means at that place (file or path not found).
DWORD error_code_of(int error, DWORD missing_code) {
    switch (error) {
        case ENOENT:
            return missing_code;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

BOOL fail(int error, DWORD missing_code) {
    SetLastError(error_code_of(error, missing_code));
    return FALSE;
}

// Moves every byte from source to target; 0 or the errno of the failed call.
int copy_bytes(int source, int target) {
    char block[65536];
    for (;;) {
        ssize_t got = read(source, block, sizeof block);
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(target, block + done, static_cast<size_t>(got - done));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            done += put;
        }
    }
}

}  // namespace

extern "C" BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName != nullptr && unlink(lpFileName) == 0) {
        return TRUE;
    }
    return fail(lpFileName == nullptr ? ENOENT : errno, ERROR_FILE_NOT_FOUND);
}

extern "C" BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName,
                                 BOOL bFailIfExists) {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int source = open(lpExistingFileName, O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        return fail(errno, ERROR_FILE_NOT_FOUND);
    }
    struct stat info {};
    if (fstat(source, &info) != 0 || S_ISDIR(info.st_mode)) {
        int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        close(source);
        return fail(error, ERROR_FILE_NOT_FOUND);
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (bFailIfExists ? O_EXCL : O_TRUNC);
    int target = open(lpNewFileName, flags, 0644);
    if (target < 0) {
        int error = errno;
        close(source);
        return fail(error, ERROR_PATH_NOT_FOUND);
    }
    int error = copy_bytes(source, target);
    if (close(target) != 0 && error == 0) {
        error = errno;
    }
    close(source);
    if (error != 0) {
        return fail(error, ERROR_PATH_NOT_FOUND);
    }
    return TRUE;
}
