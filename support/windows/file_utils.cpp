// The file utilities on Windows: CreateFileA, GetFileSize, CreateFileMappingA,
// MapViewOfFile, WriteFile, FlushFileBuffers, CreateDirectoryA. A failed Win32
// call leaves its cause in errno, mapped from GetLastError, so that messages
// carry the same strerror text as a failing runtime call (fopen) would.
#include "support/file_utils.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/message_catalog.h"

namespace carvel {

namespace {

// The runtime's own mapping of the Win32 codes a file call gives; anything
// else reads as an invalid argument, as the runtime has it.
int errno_of(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
        case ERROR_CURRENT_DIRECTORY:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_NOT_ENOUGH_QUOTA:
            return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        default:
            return EINVAL;
    }
}

// errno from the last Win32 failure; GetLastError is read before anything
// else can change it.
void take_last_error() {
    errno = errno_of(GetLastError());
}

ErrorMessage path_error(const char* key, const char* path) {
    take_last_error();
    const int error = errno;
    ErrorMessage message = provisioning_error(key, {path, std::strerror(error)});
    errno = error;
    return message;
}

// Closes a handle on every return path.
class Handle {
  public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Closes now; false when CloseHandle failed (GetLastError says why).
    bool close() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return CloseHandle(handle) != FALSE;
    }

  private:
    HANDLE handle_;
};

class View {
  public:
    explicit View(const void* view) : view_(view) {}
    ~View() {
        if (view_ != nullptr) {
            UnmapViewOfFile(view_);
        }
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    const char* data() const { return static_cast<const char*>(view_); }

  private:
    const void* view_;
};

// Whether two open handles reach the same file (also through a link).
bool same_file(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return GetFileInformationByHandle(a, &first) && GetFileInformationByHandle(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// WriteFile until everything is written; each call is offered all that remains
// (up to the largest count one call takes).
bool write_all(HANDLE file, const char* data, uint64_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            SetLastError(ERROR_HANDLE_DISK_FULL);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

ErrorMessage copy_file_mapped(const char* source, const char* target, int /*mode*/) {
    if (source == nullptr || target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return path_error(source ? "ERR_FILE_OPEN_WRITE" : "ERR_FILE_OPEN_READ", "");
    }
    Handle in(CreateFileA(source, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        return path_error("ERR_FILE_OPEN_READ", source);
    }
    // A size whose low half is all ones is told from a failure by the error
    // code alone, so no older code may linger.
    SetLastError(NO_ERROR);
    DWORD high = 0;
    const DWORD low = GetFileSize(in.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        return path_error("ERR_FILE_OPEN_READ", source);
    }
    const uint64_t size = (static_cast<uint64_t>(high) << 32) | low;
    if (size == 0) {
        // Windows refuses to map a file of length zero; said here so that the
        // outcome does not rest on how a particular Windows words it.
        SetLastError(ERROR_FILE_INVALID);
        return path_error("ERR_CREATE_FILE_MAPPING", source);
    }
    Handle mapping(CreateFileMappingA(in.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.valid()) {
        return path_error("ERR_CREATE_FILE_MAPPING", source);
    }
    View view(MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
    if (view.data() == nullptr) {
        return path_error("ERR_MAP_FILE", source);
    }
    // Opened without emptying: a copy onto the source itself must not empty
    // the file under its own view. It is cut to the source's size afterwards.
    Handle out(CreateFileA(target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        return path_error("ERR_FILE_OPEN_WRITE", target);
    }
    if (same_file(in.get(), out.get())) {
        return ErrorMessage();  // the file already holds itself
    }
    if (!write_all(out.get(), view.data(), size) || !SetEndOfFile(out.get()) ||
        !FlushFileBuffers(out.get()) || !out.close()) {
        return path_error("ERR_FILE_WRITE", target);
    }
    return ErrorMessage();
}

int make_directory(const char* path, int /*mode*/) {
    if (path_exists(path)) {
        return 0;
    }
    if (CreateDirectoryA(path, nullptr)) {
        return 0;
    }
    // Made meanwhile by another process: the entry exists, as asked.
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS && path_exists(path)) {
        return 0;
    }
    errno = errno_of(code);
    return -1;
}

int path_exists(const char* path) {
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int write_fully(int fd, const char* data, size_t size) {
    while (size > 0) {
        const unsigned chunk = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        const int written = _write(fd, data, chunk);
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return ENOSPC;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return 0;
}

std::FILE* open_text_output(const char* path, bool /*owner_only*/) {
    // A file on Windows takes the access that its directory hands down; there
    // are no permission bits to narrow.
    return std::fopen(path, "w");
}

int copy_file_exact(const char* source, const char* target) {
    // Binary on both ends: the copy holds the very bytes, CR LF included.
    const int in = _open(source, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (in < 0) {
        return errno;
    }
    const int out = _open(target, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (out < 0) {
        const int failure = errno;
        _close(in);
        return failure;
    }
    int failure = 0;
    char block[65536];
    for (int got; failure == 0 && (got = _read(in, block, sizeof block)) != 0;) {
        failure = got < 0 ? errno : write_fully(out, block, static_cast<size_t>(got));
    }
    _close(in);
    if (_close(out) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure != 0) {
        DeleteFileA(target);
    }
    return failure;
}

void remove_plain_file(const char* path) {
    // DeleteFileA removes a file or a link and refuses a directory.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        DeleteFileA(path);
    }
}

int replace_file_contents(const std::string& path, std::string_view text) {
    const std::string temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        return errno;
    }
    int failure = 0;
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0 ||
        _commit(_fileno(out)) != 0) {
        failure = errno != 0 ? errno : EIO;
    }
    if (std::fclose(out) != 0 && failure == 0) {
        failure = errno;
    }
    if (failure == 0 && !MoveFileExA(temporary.c_str(), path.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        take_last_error();
        failure = errno;
    }
    if (failure != 0) {
        DeleteFileA(temporary.c_str());
    }
    return failure;
}

}  // namespace carvel
