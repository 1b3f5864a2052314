// A record of what the file utilities made or replaced while it was active,
// so that a failed creation can be undone exactly: directories made, files
// made, and files replaced (the previous file kept under a saved name beside
// it until the journal is committed or undone).
#pragma once

#include <string>
#include <vector>

namespace carvel {

class FileJournal {
  public:
    enum class Kind {
        directory_made,  // make_directory created it
        file_made,       // nothing was at the path before
        file_replaced,   // the previous entry waits at `saved`
        file_removed,    // remove_plain_file moved it to `saved`
    };
    struct Entry {
        Kind kind;
        std::string path;
        std::string saved;  // empty unless replaced or removed
    };

    FileJournal() = default;
    // A journal left neither undone nor committed is committed: the saved
    // copies are dropped and what was made stays.
    ~FileJournal();
    FileJournal(const FileJournal&) = delete;
    FileJournal& operator=(const FileJournal&) = delete;

    // In the order the changes happened.
    const std::vector<Entry>& entries() const { return entries_; }

    // Newest first: removes files made (the entry itself, never what a link
    // points to), puts replaced and removed files back from their saved
    // copies, removes directories made when they are empty by then. Returns
    // the paths it could not restore or remove; the journal is empty after.
    std::vector<std::string> undo();

    // Keeps every change and deletes the saved copies; the journal is empty
    // after. Returns the saved copies that could not be deleted.
    std::vector<std::string> commit();

    // Reports of the file utilities.
    void note_directory_made(const std::string& path);
    void note_file_made(const std::string& path);
    void note_file_replaced(const std::string& path, const std::string& saved);
    void note_file_removed(const std::string& path, const std::string& saved);

  private:
    std::vector<Entry> entries_;
};

// The journal the file utilities report to; null when none is active, and
// then nothing is saved or recorded.
FileJournal* active_file_journal();

// Makes a journal the active one for the scope's lifetime (the previous one
// is active again afterwards). Process-wide: one creation at a time.
class FileJournalScope {
  public:
    explicit FileJournalScope(FileJournal* journal);
    ~FileJournalScope();
    FileJournalScope(const FileJournalScope&) = delete;
    FileJournalScope& operator=(const FileJournalScope&) = delete;

  private:
    FileJournal* previous_;
};

}  // namespace carvel
