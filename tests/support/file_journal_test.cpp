/*
 * Runs the file helpers inside a FileJournalScope so a FileJournal records each change, then
 * checks the recorded kinds and paths and what undo() or commit() leaves on disk. Each test starts
 * from the fixture's instance directory and compares whole sorted snapshots of that tree. The
 * snapshots also check that a link pointing outside the directory never has its target written. A
 * scope makes its journal the active one while it lives and brings back the previous one on exit,
 * so nested scopes, including a null one, switch recording on and off.
 */
#include "support/file_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"
#include "support/file_faults.h"
#include "support/file_utils.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

// The instance directory after create(), once nothing is kept for an undo.
const std::vector<std::string> kAfterCreation = {
    "config/",
    "config/backup/",
    "config/backup/init.conf: newer init\n",
    "config/backups.conf: index 2\n",
    "config/init.conf: newer init\n",
    "config/server.xml: <new/>\n",
};

class FileJournalTest : public ::testing::Test {
  protected:
    // Builds the kept state: two plain config files and config/server.xml as a symbolic link to a
    // file outside the instance directory. The link lets the tests check that replacing it never
    // writes through it.
    FileJournalTest() {
        fs::create_directories(dir("config"));
        write_file(dir("config/init.conf"), "old init\n");
        write_file(dir("config/obj.conf"), "old obj\n");
        write_file(install_.path("outside"), "outside\n");
        fs::create_symlink(install_.path("outside"), dir("config/server.xml"));
    }

    // The default empty argument yields the instance directory itself, which snapshot() walks.
    std::string dir(const std::string& relative = "") const {
        return install_.path("inst/" + relative);
    }

    // Every entry below the instance directory with its content (links as
    // "-> target"), sorted, so a state compares whole.
    std::vector<std::string> snapshot() const {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(dir())) {
            // Paths are made relative to the instance root, so the expected lists do not depend on
            // where the temporary install lives.
            std::string line = fs::relative(entry.path(), dir()).string();
            // The link test comes first: otherwise read_file would read through server.xml into
            // the outside file, and the link itself would never show in the state.
            if (entry.is_symlink()) {
                line += " -> " + fs::read_symlink(entry.path()).string();
            } else if (entry.is_directory()) {
                line += "/";
            } else {
                line += ": " + read_file(entry.path().string());
            }
            entries.push_back(line);
        }
        // The iterator's order is unspecified, so sorting is what makes two states compare equal.
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    // What a creation does over the kept instance directory.
    void create() {
        // The directory is made first so that the later copy into config/backup has a parent.
        ASSERT_EQ(make_directory(dir("config/backup").c_str(), 0755), 0);
        // An existing directory succeeds and records nothing, as the expected entry list shows.
        ASSERT_EQ(make_directory(dir("config").c_str(), 0755), 0);  // there already
        // Two replacements of the same file give two entries, and undo must still bring back the
        // oldest content, "old init".
        ASSERT_EQ(replace_file(dir("config/init.conf"), "new init\n"), 0);
        ASSERT_EQ(replace_file(dir("config/init.conf"), "newer init\n"), 0);
        // Replacing the link is recorded as file_replaced; after undo the "-> outside" link itself
        // must be back.
        ASSERT_EQ(replace_file(dir("config/server.xml"), "<new/>\n"), 0);
        // The first write of a missing file records file_made and the second records
        // file_replaced, so undo has to remove the file.
        ASSERT_EQ(replace_file(dir("config/backups.conf"), "index\n"), 0);
        ASSERT_EQ(replace_file(dir("config/backups.conf"), "index 2\n"), 0);
        // copy_file_mapped returns an ErrorMessage that is false on success.
        ASSERT_FALSE(copy_file_mapped(dir("config/init.conf").c_str(),
                                      dir("config/backup/init.conf").c_str(), 0644));
        ASSERT_EQ(remove_plain_file(dir("config/obj.conf").c_str()), 0);
    }

    TempInstall install_;
};

TEST_F(FileJournalTest, UndoRestoresEveryPreviousFileAndRemovesWhatWasMade) {
    const std::vector<std::string> before = snapshot();
    FileJournal journal;
    {
        // The scope closes before undo() or commit() runs, so the journal is no longer active
        // then.
        FileJournalScope scope(&journal);
        create();
    }
    using Kind = FileJournal::Kind;
    std::vector<std::pair<Kind, std::string>> recorded;
    for (const FileJournal::Entry& entry : journal.entries()) {
        recorded.emplace_back(entry.kind, entry.path);
    }
    const std::vector<std::pair<Kind, std::string>> expected = {
        {Kind::directory_made, dir("config/backup")},
        {Kind::file_replaced, dir("config/init.conf")},
        {Kind::file_replaced, dir("config/init.conf")},
        {Kind::file_replaced, dir("config/server.xml")},
        {Kind::file_made, dir("config/backups.conf")},
        {Kind::file_replaced, dir("config/backups.conf")},
        {Kind::file_made, dir("config/backup/init.conf")},
        {Kind::file_removed, dir("config/obj.conf")},
    };
    EXPECT_EQ(recorded, expected);
    EXPECT_EQ(read_file(dir("config/init.conf")), "newer init\n");

    // An empty list means undo found nothing it had to leave in place.
    EXPECT_EQ(journal.undo(), std::vector<std::string>{});
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(read_file(install_.path("outside")), "outside\n");
    // Undo also empties the journal.
    EXPECT_TRUE(journal.entries().empty());
}

TEST_F(FileJournalTest, CommitKeepsTheNewFilesAndDropsTheSavedCopies) {
    FileJournal journal;
    {
        FileJournalScope scope(&journal);
        create();
    }
    // Commit also reports what it could not handle, and here that list is empty.
    EXPECT_EQ(journal.commit(), std::vector<std::string>{});
    // Matching kAfterCreation shows that no saved copies of earlier contents remain anywhere in
    // the tree.
    EXPECT_EQ(snapshot(), kAfterCreation);
    EXPECT_EQ(read_file(install_.path("outside")), "outside\n");
}

// A directory that holds something nobody recorded is not removed, and is
// reported; a failed replacement is not recorded at all.
TEST_F(FileJournalTest, UndoNeverRemovesWhatItDidNotMake) {
    FileJournal journal;
    {
        FileJournalScope scope(&journal);
        // This is the one entry that gets recorded: directory_made for logs.
        ASSERT_EQ(make_directory(dir("logs").c_str(), 0755), 0);
        // The first rename fails with ENOSPC, so replace_file returns that errno and adds no
        // entry; the entry count of 1 proves it.
        ScopedFileFault full(FileCall::rename, 1, ENOSPC);
        EXPECT_EQ(replace_file(dir("config/init.conf"), "lost\n"), ENOSPC);
    }
    // This file is written after the scope has closed, so the journal never sees it.
    write_file(dir("logs/access"), "someone else's\n");
    ASSERT_EQ(journal.entries().size(), 1u);
    EXPECT_EQ(journal.undo(), std::vector<std::string>{dir("logs")});
    EXPECT_EQ(read_file(dir("logs/access")), "someone else's\n");
    EXPECT_EQ(read_file(dir("config/init.conf")), "old init\n");
}

TEST_F(FileJournalTest, NothingIsRecordedOrSavedWithoutAnActiveJournal) {
    FileJournal journal;
    {
        FileJournalScope scope(&journal);
        {
            // A null scope switches recording off until it ends, and then the outer journal is
            // active again.
            FileJournalScope none(nullptr);
            EXPECT_EQ(active_file_journal(), nullptr);
            create();
        }
        EXPECT_EQ(active_file_journal(), &journal);
    }
    EXPECT_EQ(active_file_journal(), nullptr);
    EXPECT_TRUE(journal.entries().empty());
    // The tree equals the state after a journaled run that was then committed, so nothing extra
    // was saved.
    EXPECT_EQ(snapshot(), kAfterCreation);  // no saved copies
}

}  // namespace
}  // namespace carvel
