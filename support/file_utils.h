// File-system operations shared by the creation sequences and the writers:
// a whole-file copy through a memory mapping, directory creation, existence.
// One implementation per platform (posix/, windows/), chosen by the build;
// make_directory_path is common to both (file_utils.cpp). Failures leave the
// cause in errno (on Windows mapped from the Win32 error code), and messages
// carry strerror of it, as everywhere else in the system.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "support/error_message.h"

namespace carvel {

// Copies source over target (created when missing, cut to the source's size
// after writing). A target that is the source itself, also through a hard or
// symbolic link, is left as it is and the copy succeeds. Messages:
// ERR_FILE_OPEN_READ, ERR_CREATE_FILE_MAPPING (also for an empty source),
// ERR_MAP_FILE, ERR_FILE_OPEN_WRITE, ERR_FILE_WRITE.
ErrorMessage copy_file_mapped(const char* source, const char* target, int mode);

// 0 when an entry of that name exists or the directory was made, else -1
// (also for a dangling symbolic link in its place, with errno EEXIST).
int make_directory(const char* path, int mode);

// Creates the directory and every missing parent; ERR_MKDIR_FAILURE names the
// first directory that could not be made.
ErrorMessage make_directory_path(const char* path, int mode);

// 1 when the file system has an entry of that name, else 0.
int path_exists(const char* path);

// Creates or empties the file and opens it for writing in text mode (LF
// here, CR LF on Windows); null with errno on failure. An owner-only file (one
// that holds a secret) is created readable by its owner alone, and an older
// one is narrowed before anything is written: POSIX permission bits; on
// Windows the file keeps the access its directory hands down.
std::FILE* open_text_output(const char* path, bool owner_only);

// Copies source over target byte for byte. Returns 0 or the errno of the
// first failure; a target left incomplete is removed. On POSIX the copy grants
// no access that its source withholds.
int copy_file_exact(const char* source, const char* target);

// Replaces the file at path with text, written in text mode: the text goes
// into a new file beside it, is flushed to the disk and renamed over path, so
// a reader (or a process killed at any moment) finds either the old or the new
// file complete. The new file keeps the old one's permissions (POSIX). Returns
// 0 or the errno of the first failure; the old file is then untouched.
int replace_file_contents(const std::string& path, std::string_view text);

// Removes the entry at path when it is a plain file or a symbolic link (the
// link itself); anything else is left alone.
void remove_plain_file(const char* path);

// Writes all size bytes to the descriptor, resuming after short writes and
// interruptions. Returns 0 or the errno of the failed write.
int write_fully(int fd, const char* data, size_t size);

}  // namespace carvel
