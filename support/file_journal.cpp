/*
 * Records file changes in a journal, then either reverts them or drops the saved copies. The
 * active journal is one process-wide atomic pointer that FileJournalScope swaps in and restores.
 * undo and commit each clear it while they run, so their own removals and renames are not
 * journaled.
 */
#include "support/file_journal.h"

#include <atomic>

#include "support/file_utils.h"

namespace carvel {

namespace {

std::atomic<FileJournal*> active_journal{nullptr};

}  // namespace

FileJournal::~FileJournal() {
    commit();
}

void FileJournal::note_directory_made(const std::string& path) {
    entries_.push_back({Kind::directory_made, path, {}});
}

void FileJournal::note_file_made(const std::string& path) {
    entries_.push_back({Kind::file_made, path, {}});
}

void FileJournal::note_file_replaced(const std::string& path, const std::string& saved) {
    entries_.push_back({Kind::file_replaced, path, saved});
}

void FileJournal::note_file_removed(const std::string& path, const std::string& saved) {
    entries_.push_back({Kind::file_removed, path, saved});
}

std::vector<std::string> FileJournal::undo() {
    // Undoing must not record itself in this or any other journal.
    FileJournalScope quiet(nullptr);
    std::vector<std::string> left;
    // A file made inside a directory made earlier is removed first, so that directory is empty by
    // the time its entry comes up.
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        int failure = 0;
        switch (entry->kind) {
            case Kind::directory_made:
                failure = remove_empty_directory(entry->path.c_str());
                break;
            case Kind::file_made:
                failure = remove_file_entry(entry->path.c_str());
                break;
            case Kind::file_replaced:
            case Kind::file_removed:
                failure = rename_file_entry(entry->saved.c_str(), entry->path.c_str());
                break;
        }
        // A failure is noted and the walk goes on, so one stuck entry does not stop the rest from
        // being undone.
        if (failure != 0) {
            left.push_back(entry->path);
        }
    }
    entries_.clear();
    return left;
}

std::vector<std::string> FileJournal::commit() {
    FileJournalScope quiet(nullptr);
    std::vector<std::string> left;
    for (const Entry& entry : entries_) {
        // Only replaced and removed entries carry a saved copy; made entries have nothing to
        // delete.
        if (!entry.saved.empty() && remove_file_entry(entry.saved.c_str()) != 0) {
            left.push_back(entry.saved);
        }
    }
    entries_.clear();
    return left;
}

FileJournal* active_file_journal() {
    return active_journal.load(std::memory_order_relaxed);
}

FileJournalScope::FileJournalScope(FileJournal* journal)
    : previous_(active_journal.exchange(journal)) {}

FileJournalScope::~FileJournalScope() {
    active_journal.store(previous_);
}

}  // namespace carvel
