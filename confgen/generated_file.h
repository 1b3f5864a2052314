// How every configuration writer puts its file on disk: the whole text put in
// place at once in text mode (a new file renamed over the old one), then a
// copy in config/backup recorded in the instance's backup store.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "support/backup_store.h"
#include "support/error_message.h"
#include "support/file_utils.h"

namespace carvel {

// A file being generated in text mode (LF here, CR LF on Windows). Its text
// is collected and put in place whole by close(); until then, and for good
// when close() fails or is never called, the path keeps what it held before.
class GeneratedFile {
  public:
    // An owner-only file (a password file) is readable by its owner alone.
    explicit GeneratedFile(std::string path, bool owner_only = false)
        : path_(std::move(path)), owner_only_(owner_only) {}
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;

    // Starts the new file beside the path: ERR_FILE_WRITE (path, system error
    // text) when it cannot be made.
    ErrorMessage open();
    void write(std::string_view text);
    // Writes, flushes and renames the new file over the path; ERR_FILE_WRITE
    // when any of it failed, and the path is then as it was.
    ErrorMessage close();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool owner_only_ = false;
    FileReplacement replacement_;
    std::string text_;
    bool open_ = false;
};

// Puts the whole text in place as a generated file.
ErrorMessage write_generated_file(const std::string& path, std::string_view text);

// A generated file and its place in the backup store.
struct BackedUpFile {
    std::string path;          // the file as generated
    std::string backup_path;   // its copy under config/backup
    std::string description;   // recorded with the copy, ending in "\n"
    const char* message_name;  // the argument of ERR_CREATE_BACKUP
};

// Copies the file to its backup path (the copy's own message on failure) and
// records the copy under its base name (ERR_CREATE_BACKUP on failure).
ErrorMessage record_backup(BackupStore& store, const BackedUpFile& file);

// write_generated_file, then record_backup.
ErrorMessage write_backed_up_file(BackupStore& store, const BackedUpFile& file,
                                  std::string_view text);

// A block of fixed text with "@name@" placeholders replaced by the values of
// that name (a null value counts as empty). Values are inserted as they are
// and never scanned again; an unknown name stays as written.
using NamedValue = std::pair<std::string_view, const char*>;
std::string fill_text(std::string_view block, std::initializer_list<NamedValue> values);

}  // namespace carvel
