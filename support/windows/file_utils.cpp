// The file utilities on Windows: CreateFileA, GetFileSize, CreateFileMappingA,
// MapViewOfFile, WriteFile, FlushFileBuffers, MoveFileExA, CreateDirectoryA.
// A failed Win32 call leaves its cause in errno, mapped from GetLastError, so
// that messages carry the same strerror text as a failing runtime call (fopen)
// would. The calls that change the file system go through the replaceable
// table below, so that tests can make any of them fail (support/file_faults.h).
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

#include "support/file_journal.h"
#include "support/file_system_calls.h"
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

// The Win32 code that errno_of maps back to the errno; what the platform has
// no code for reads as an invalid parameter.
DWORD code_of(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case EACCES:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

template <typename Function>
constexpr SystemCallSlot slot(const char* name, Function* function) {
    return {name, reinterpret_cast<SystemCall>(function), reinterpret_cast<SystemCall>(function)};
}

SystemCallSlot system_calls[] = {
    slot("CreateFileA", &CreateFileA),           slot("WriteFile", &WriteFile),
    slot("FlushFileBuffers", &FlushFileBuffers), slot("MoveFileExA", &MoveFileExA),
    slot("CreateHardLinkA", &CreateHardLinkA),   slot("DeleteFileA", &DeleteFileA),
    slot("CreateDirectoryA", &CreateDirectoryA), slot("RemoveDirectoryA", &RemoveDirectoryA),
};

enum SlotIndex { kCreateFile, kWriteFile, kFlush, kMove, kHardLink, kDelete, kMkdir, kRmdir };

template <typename Function>
Function* call(SlotIndex index) {
    return reinterpret_cast<Function*>(system_calls[index].current);
}

// A call that the fault hook makes fail sets the Win32 code of its errno.
bool faulted(FileCall kind, const std::string& target) {
    if (int error = injected_fault(kind, target)) {
        SetLastError(code_of(error));
        return true;
    }
    return false;
}

HANDLE os_create_new(const char* path, const std::string& target) {
    if (faulted(FileCall::create, target)) {
        return INVALID_HANDLE_VALUE;
    }
    return call<decltype(CreateFileA)>(kCreateFile)(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                    FILE_ATTRIBUTE_NORMAL, nullptr);
}
BOOL os_write(HANDLE file, const void* data, DWORD size, DWORD* written,
              const std::string& target) {
    if (faulted(FileCall::write, target)) {
        return FALSE;
    }
    return call<decltype(WriteFile)>(kWriteFile)(file, data, size, written, nullptr);
}
BOOL os_flush(HANDLE file, const std::string& target) {
    if (faulted(FileCall::flush, target)) {
        return FALSE;
    }
    return call<decltype(FlushFileBuffers)>(kFlush)(file);
}
BOOL os_move_over(const char* from, const char* to) {
    return call<decltype(MoveFileExA)>(kMove)(from, to,
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}
BOOL os_rename(const char* from, const std::string& to) {
    if (faulted(FileCall::rename, to)) {
        return FALSE;
    }
    return os_move_over(from, to.c_str());
}
BOOL os_hard_link(const char* link, const char* existing) {
    return call<decltype(CreateHardLinkA)>(kHardLink)(link, existing, nullptr);
}
BOOL os_delete(const char* path) {
    return call<decltype(DeleteFileA)>(kDelete)(path);
}
BOOL os_mkdir(const char* path) {
    return call<decltype(CreateDirectoryA)>(kMkdir)(path, nullptr);
}
BOOL os_rmdir(const char* path) {
    return call<decltype(RemoveDirectoryA)>(kRmdir)(path);
}

// errno from the last Win32 failure; GetLastError is read before anything
// else can change it.
void take_last_error() {
    errno = errno_of(GetLastError());
}

ErrorMessage error_text(const char* key, const char* path) {
    const int error = errno;
    ErrorMessage message = provisioning_error(key, {path, std::strerror(error)});
    errno = error;
    return message;
}

ErrorMessage path_error(const char* key, const char* path) {
    take_last_error();
    return error_text(key, path);
}

ErrorMessage path_error(const char* key, const char* path, int error) {
    errno = error;
    return error_text(key, path);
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
bool write_all(HANDLE file, const char* data, uint64_t size, const std::string& target) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!os_write(file, data, chunk, &written, target)) {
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

// The entry's attributes without following a link; INVALID_FILE_ATTRIBUTES
// when there is none.
DWORD attributes_of(const std::string& path) {
    return GetFileAttributesA(path.c_str());
}

bool is_directory(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Text mode as the runtime writes it: every LF preceded by a CR.
std::string with_crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// Keeps the entry at target under a new name beside it: a second hard link,
// or, where the file system has none, the entry renamed there (`moved`).
int save_previous(const std::string& target, std::string& saved, bool& moved) {
    moved = false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        saved = sibling_name(target, "old");
        if (attributes_of(saved) != INVALID_FILE_ATTRIBUTES) {
            continue;
        }
        if (os_hard_link(saved.c_str(), target.c_str())) {
            return 0;
        }
        if (!os_move_over(target.c_str(), saved.c_str())) {
            take_last_error();
            return errno;
        }
        moved = true;
        return 0;
    }
    return EEXIST;
}

}  // namespace

std::span<SystemCallSlot> platform_system_calls() {
    return system_calls;
}

int FileReplacement::begin(const std::string& target, const ReplaceOptions& options) {
    abort();
    if (base_name_of(target).size() > kLongestFileName) {
        return ENAMETOOLONG;
    }
    if (is_directory(attributes_of(target))) {
        return EISDIR;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temporary = sibling_name(target, "new");
        HANDLE file = os_create_new(temporary.c_str(), target);
        if (file != INVALID_HANDLE_VALUE) {
            target_ = target;
            temporary_ = std::move(temporary);
            options_ = options;
            handle_ = reinterpret_cast<intptr_t>(file);
            return 0;
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            errno = errno_of(code);
            return errno;
        }
    }
    return EEXIST;
}

int FileReplacement::write(std::string_view content) {
    if (handle_ == -1) {
        return EBADF;
    }
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    const std::string converted = options_.text ? with_crlf(content) : std::string();
    const std::string_view bytes = options_.text ? std::string_view(converted) : content;
    if (!write_all(file, bytes.data(), bytes.size(), target_)) {
        take_last_error();
        const int error = errno;
        abort();
        return error;
    }
    return 0;
}

int FileReplacement::commit() {
    if (handle_ == -1) {
        return EBADF;
    }
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    handle_ = -1;
    int failure = 0;
    if (!os_flush(file, target_)) {
        take_last_error();
        failure = errno;
    }
    if (!CloseHandle(file) && failure == 0) {
        take_last_error();
        failure = errno;
    }
    FileJournal* journal = active_file_journal();
    const bool existed = attributes_of(target_) != INVALID_FILE_ATTRIBUTES;
    std::string saved;
    bool moved = false;
    if (failure == 0 && journal != nullptr && existed) {
        failure = save_previous(target_, saved, moved);
    }
    if (failure == 0 && !os_rename(temporary_.c_str(), target_)) {
        take_last_error();
        failure = errno;
        if (moved) {
            os_move_over(saved.c_str(), target_.c_str());
        } else if (!saved.empty()) {
            os_delete(saved.c_str());
        }
    }
    if (failure != 0) {
        os_delete(temporary_.c_str());
        temporary_.clear();
        return failure;
    }
    temporary_.clear();
    if (journal != nullptr) {
        if (existed) {
            journal->note_file_replaced(target_, saved);
        } else {
            journal->note_file_made(target_);
        }
    }
    return 0;
}

void FileReplacement::abort() {
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
    if (!temporary_.empty()) {
        os_delete(temporary_.c_str());
        temporary_.clear();
    }
}

ErrorMessage copy_file_mapped(const char* source, const char* target, int mode) {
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
    // The same file (also as another hard link) already holds its content; a
    // link at the target is not opened, so it never counts as the source.
    const DWORD target_attributes = GetFileAttributesA(target);
    if (target_attributes != INVALID_FILE_ATTRIBUTES &&
        (target_attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        Handle existing(CreateFileA(target, 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (existing.valid() && same_file(in.get(), existing.get())) {
            return ErrorMessage();
        }
    }
    FileReplacement out;
    if (int error = out.begin(target, {false, mode, 0777})) {
        return path_error("ERR_FILE_OPEN_WRITE", target, error);
    }
    for (uint64_t offset = 0; offset < size;) {
        const uint64_t chunk = size - offset > 0x40000000u ? 0x40000000u : size - offset;
        if (int error = out.write({view.data() + offset, static_cast<size_t>(chunk)})) {
            return path_error("ERR_FILE_WRITE", target, error);
        }
        offset += chunk;
    }
    if (int error = out.commit()) {
        return path_error("ERR_FILE_WRITE", target, error);
    }
    return ErrorMessage();
}

int make_directory(const char* path, int /*mode*/) {
    if (path_exists(path)) {
        return 0;
    }
    if (os_mkdir(path)) {
        if (FileJournal* journal = active_file_journal()) {
            journal->note_directory_made(path);
        }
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

int copy_file_exact(const char* source, const char* target) {
    // Binary on both ends: the copy holds the very bytes, CR LF included.
    const int in = _open(source, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (in < 0) {
        return errno;
    }
    FileReplacement out;
    int failure = out.begin(target, {false, 0644, 0777});
    char block[65536];
    while (failure == 0) {
        const int got = _read(in, block, sizeof block);
        if (got <= 0) {
            failure = got < 0 ? errno : out.commit();
            break;
        }
        failure = out.write({block, static_cast<size_t>(got)});
    }
    _close(in);
    return failure;
}

int replace_file(const std::string& path, std::string_view content, const ReplaceOptions& options) {
    FileReplacement out;
    int failure = out.begin(path, options);
    if (failure == 0) {
        failure = out.write(content);
    }
    return failure == 0 ? out.commit() : failure;
}

int replace_file_contents(const std::string& path, std::string_view text) {
    return replace_file(path, text);
}

int remove_file_entry(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        take_last_error();
        return errno;
    }
    if (is_directory(attributes)) {
        return EISDIR;
    }
    if (!os_delete(path)) {
        take_last_error();
        return errno;
    }
    return 0;
}

int rename_file_entry(const char* from, const char* to) {
    if (!os_move_over(from, to)) {
        take_last_error();
        return errno;
    }
    return 0;
}

int remove_empty_directory(const char* path) {
    if (!os_rmdir(path)) {
        take_last_error();
        return errno;
    }
    return 0;
}

int remove_plain_file(const char* path) {
    // DeleteFileA removes a file or a link and refuses a directory.
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        take_last_error();
        return errno;
    }
    if (is_directory(attributes)) {
        return EPERM;
    }
    FileJournal* journal = active_file_journal();
    if (journal == nullptr) {
        return os_delete(path) ? 0 : (take_last_error(), errno);
    }
    // Moved aside under a free name beside it, so an undo can put it back.
    std::string saved;
    bool moved = false;
    if (int failure = save_previous(path, saved, moved)) {
        return failure;
    }
    if (!moved && !os_delete(path)) {
        take_last_error();
        const int failure = errno;
        os_delete(saved.c_str());
        return failure;
    }
    journal->note_file_removed(path, saved);
    return 0;
}

}  // namespace carvel
