// File-system operations shared by the creation sequences and the writers:
// a whole-file copy through a memory mapping, directory creation, existence.
#pragma once

#include <cstddef>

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

// Writes all size bytes to the descriptor, resuming after short writes and
// interruptions. Returns 0 or the errno of the failed write.
int write_fully(int fd, const char* data, size_t size);

}  // namespace carvel
