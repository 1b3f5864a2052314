// DeleteFileA over unlink: deletes files only, as Windows does; a directory
// is refused with access denied.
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
