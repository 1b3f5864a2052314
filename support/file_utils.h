// File-system operations shared by the creation sequences and the writers:
// every file is written whole into a new file beside its target and renamed
// over it (FileReplacement), copies, directory creation, existence.
// One implementation per platform (posix/, windows/), chosen by the build;
// make_directory_path is common to both (file_utils.cpp). Failures leave the
// cause in errno (on Windows mapped from the Win32 error code), and messages
// carry strerror of it, as everywhere else in the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/error_message.h"

namespace carvel {

// Copies source over target through a FileReplacement (a link at the target
// is replaced by the copy). A target that is the source itself (the same file,
// also as another hard link) is left as it is and the copy succeeds. mode is
// the POSIX mode of a new copy, which never grants access its source
// withholds. Messages:
// ERR_FILE_OPEN_READ, ERR_CREATE_FILE_MAPPING (also for an empty source),
// ERR_MAP_FILE, ERR_FILE_OPEN_WRITE, ERR_FILE_WRITE.
ErrorMessage copy_file_mapped(const char* source, const char* target, int mode);

// 0 when an entry of that name exists or the directory was made, else -1
// (also for a dangling symbolic link in its place, with errno EEXIST). A
// directory it made is recorded in the active FileJournal.
int make_directory(const char* path, int mode);

// Creates the directory and every missing parent; ERR_MKDIR_FAILURE names the
// first directory that could not be made.
ErrorMessage make_directory_path(const char* path, int mode);

// 1 when the file system has an entry of that name, else 0.
int path_exists(const char* path);

// How a file is put in place by FileReplacement and replace_file.
struct ReplaceOptions {
    // Text: LF here, CR LF on Windows (as text mode writes it); else bytes as given.
    bool text = true;
    // POSIX permission bits of a file new at its path (less the umask).
    int mode = 0644;
    // Bits the file never gets, also where the previous file had them: 0600
    // for a file that holds a secret; a copy's source bits (plus the owner's
    // read and write) so that it grants no access its source withholds.
    int mode_limit = 0777;
};

// Options of a generated text file that holds a password: owner-only on POSIX.
inline ReplaceOptions owner_only_text() {
    return {true, 0600, 0600};
}

// A file being replaced. begin() creates a new temporary file beside the
// target; write() adds content to it; commit() flushes it to the disk and
// renames it over the target. The target is never opened: a link there is
// replaced, not followed, and until the rename it holds its previous content
// whole. A failure at any step removes the temporary and leaves the target
// as it was; so does destruction without commit(). A previous plain file
// (not shared by a hard link) hands its permission bits (within the limit)
// and, where the writer may set them, its owner and group to the new one.
// While a FileJournal is active, the change is recorded there.
class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement() { abort(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // 0 or the errno of the failure. Only a plain file or a link is replaced:
    // a directory at the target is EISDIR, a device, pipe or socket EPERM.
    int begin(const std::string& target, const ReplaceOptions& options = {});
    // 0 or the errno of the failed write (the replacement is then abandoned).
    int write(std::string_view content);
    // 0 or the errno of the failed flush, close or rename.
    int commit();
    // Removes the temporary; the target stays as it was.
    void abort();

    const std::string& target() const { return target_; }

  private:
    std::string target_;
    std::string temporary_;
    ReplaceOptions options_;
    intptr_t handle_ = -1;  // the temporary: a descriptor, or a HANDLE on Windows
};

// The whole content through a FileReplacement: 0 or the errno of the failure.
int replace_file(const std::string& path, std::string_view content,
                 const ReplaceOptions& options = {});

// Copies source over target byte for byte through a FileReplacement. Returns
// 0 or the errno of the first failure. On POSIX the copy grants no access
// that its source withholds.
int copy_file_exact(const char* source, const char* target);

// Replaces the file at path with text (replace_file in text mode); a previous
// file keeps its permissions. Returns 0 or the errno of the first failure; the
// old file is then untouched.
int replace_file_contents(const std::string& path, std::string_view text);

// Deletes the entry at path when it is a plain file or a symbolic link (the
// link itself, never what it points to); anything else is left alone. While a
// FileJournal is active, the file is moved aside instead, for an undo. 0 or
// the errno of the failure (ENOENT when nothing is there).
int remove_plain_file(const char* path);

// The raw steps an undo is made of, recorded nowhere: remove a plain file or
// link (EISDIR for a directory, nothing followed), rename an entry over
// another, remove a directory only when it is empty. 0 or the errno.
int remove_file_entry(const char* path);
int rename_file_entry(const char* from, const char* to);
int remove_empty_directory(const char* path);

}  // namespace carvel
