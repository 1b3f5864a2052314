// How every configuration writer puts its file on disk: the text written in
// text mode with each write and the close checked, then a copy in
// config/backup recorded in the instance's backup store.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "support/backup_store.h"
#include "support/error_message.h"

namespace carvel {

// A file being generated, open for writing in text mode (LF here, CR LF on
// Windows). A write error is remembered and reported by close().
class GeneratedFile {
  public:
    // An owner-only file (a password file) is created readable by its owner
    // alone, and an older one is narrowed before anything is written.
    explicit GeneratedFile(std::string path, bool owner_only = false)
        : path_(std::move(path)), owner_only_(owner_only) {}
    ~GeneratedFile();
    GeneratedFile(const GeneratedFile&) = delete;
    GeneratedFile& operator=(const GeneratedFile&) = delete;

    // Creates or empties the file: ERR_FILE_WRITE (path, system error text).
    ErrorMessage open();
    void write(std::string_view text);
    // ERR_FILE_WRITE when any write, the flush or the close failed; the file
    // may then be incomplete on disk.
    ErrorMessage close();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    bool owner_only_ = false;
    std::FILE* stream_ = nullptr;
    int error_ = 0;
};

// Opens, writes the whole text and closes.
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
