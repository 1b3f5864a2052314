/*
 * Tests the backup store, which copies files into the directory that holds an index file and
 * records each copy as an entry and a tag in that index. Each test starts from an instance
 * directory with an empty index and makes files with fixed modification times. It opens a store
 * writable or read-only, records files with backup_file and closes the store with
 * close_backup_store, which writes the index. Results are checked in the store's fields, in the
 * copies on disk and in the exact index text. A writable store that has recorded nothing has state
 * 1, and each recording that adds an entry raises it by one.
 */
#include "support/backup_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"
#include "support/backup_index.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

// An instance directory with an empty index, as a creation sequence makes it.
class BackupStoreTest : public ::testing::Test {
  protected:
    // Every test starts with the backup directory present and a zero-byte index, which a writable
    // open accepts as an index.
    void SetUp() override {
        fs::create_directories(backup_dir());
        write_file(index(), "");
    }

    // An empty relative path gives the instance directory itself, with no trailing '/'.
    std::string instance(const std::string& relative = "") const {
        return install_.path("inst") + (relative.empty() ? "" : "/" + relative);
    }
    std::string backup_dir() const { return instance("config/backup"); }
    // The index sits in the backup directory, so copies named like name.N land beside it.
    std::string index() const { return backup_dir() + "/backups.conf"; }
    const std::string& root() const { return install_.server_root(); }

    // A file with a fixed modification time, so index lines are predictable.
    std::string make_file(const std::string& relative, const std::string& content, long modified) {
        std::string path = instance(relative);
        fs::create_directories(fs::path(path).parent_path());
        write_file(path, content);
        // Both the access and the modification time are set to the given seconds. The entry line
        // stores the modification time as its fourth field, e.g. 1000000001 in ":1:1000000001:".
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        return path;
    }

    // Passing false opens the store writable. The EXPECT lets the calling test go on to its own
    // ASSERT on null.
    std::unique_ptr<BackupStore> open_writable() {
        auto store = open_backup_store(root().c_str(), index().c_str(), false);
        EXPECT_NE(store, nullptr);
        return store;
    }

    // Tag times come from the copies the store makes and not from the source files, so tests read
    // them back with this after recording.
    static long modification_time(const std::string& path) {
        struct stat info {};
        EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
        return static_cast<long>(info.st_mtime);
    }

    TempInstall install_;
};

// Three recordings give three entries at version 1, in order, and one tag per recording. Each tag
// lists every entry recorded so far as name/version, so the third tag holds all three, and state
// goes from 1 to 4.
TEST_F(BackupStoreTest, ThreeRecordedFilesGiveThreeEntriesAndGrowingTags) {
    std::string init = make_file("config/backup/init.conf", "init text", 1000000001);
    std::string obj = make_file("config/backup/obj.conf", "obj text", 1000000002);
    std::string key = make_file("config/backup/keyfile", "key text", 1000000003);
    auto store = open_writable();
    EXPECT_EQ(backup_file(store.get(), nullptr, init.c_str(), "/live/init.conf\n", nullptr), 0);
    EXPECT_EQ(backup_file(store.get(), nullptr, obj.c_str(), "/live/obj.conf\n", nullptr), 0);
    EXPECT_EQ(backup_file(store.get(), nullptr, key.c_str(), "/live/keyfile\n", nullptr), 0);
    EXPECT_EQ(store->state, 4);
    EXPECT_EQ(close_backup_store(std::move(store)), 0);

    // Each tag line begins with its copy's modification time, which the test does not fix, so it
    // is read after the copies exist.
    std::string t1 = std::to_string(modification_time(backup_dir() + "/init.conf.1"));
    std::string t2 = std::to_string(modification_time(backup_dir() + "/obj.conf.1"));
    std::string t3 = std::to_string(modification_time(backup_dir() + "/keyfile.1"));
    // The index is the version line, the settings (none here), an empty line, the entries, an
    // empty line, the tags and the end line.
    EXPECT_EQ(read_file(index()),
              "backups.conf:Version 4.0\n"
              "\n"
              "init.conf:" +
                  init +
                  ":1:1000000001:/live/init.conf\n"
                  "obj.conf:" +
                  obj +
                  ":1:1000000002:/live/obj.conf\n"
                  "keyfile:" +
                  key +
                  ":1:1000000003:/live/keyfile\n"
                  "\n" +
                  t1 + ":init.conf/1::\n" + t2 + ":init.conf/1:obj.conf/1::\n" + t3 +
                  ":init.conf/1:obj.conf/1:keyfile/1::\n"
                  "--EOF--\n");
    // A copy is named with the entry name plus '.' and the version, and it holds the source's
    // bytes.
    EXPECT_EQ(read_file(backup_dir() + "/init.conf.1"), "init text");
    EXPECT_EQ(read_file(backup_dir() + "/obj.conf.1"), "obj text");
    EXPECT_EQ(read_file(backup_dir() + "/keyfile.1"), "key text");
}

// Settings, entries and tags survive a close and a read-only reopen, and the reopened store
// formats to the same text as the store before it was closed.
TEST_F(BackupStoreTest, ReopenedStoreReadsBackWhatWasWritten) {
    write_file(index(), "backups.conf:Version 4.0\nDiskQuota=500\nMaxTags=7\n\n\n--EOF--\n");
    std::string first = make_file("a/init.conf", "1", 1000000001);
    std::string second = make_file("b/init.conf", "2", 1000000002);
    auto store = open_writable();
    ASSERT_EQ(backup_file(store.get(), nullptr, first.c_str(), "/live/1\n", "first tag\n"), 0);
    // The given name "x:y" replaces the file name. The null description and null tag description
    // make the second tag read back with the description "\n", and its second item points at entry
    // index 1.
    ASSERT_EQ(backup_file(store.get(), "x:y", second.c_str(), nullptr, nullptr), 0);
    std::string written = format_backup_index(*store);
    // The entries are copied out because close_backup_store takes the store by move.
    std::vector<BackupEntry> entries = store->entries;
    ASSERT_EQ(close_backup_store(std::move(store)), 0);

    auto reread = open_backup_store(root().c_str(), index().c_str(), true);
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->disk_quota, 500);
    EXPECT_EQ(reread->max_tags, 7);
    ASSERT_EQ(reread->entries.size(), entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(reread->entries[i].name, entries[i].name);
        EXPECT_EQ(reread->entries[i].path, entries[i].path);
        EXPECT_EQ(reread->entries[i].resolved_path, entries[i].resolved_path);
        EXPECT_EQ(reread->entries[i].version, entries[i].version);
        EXPECT_EQ(reread->entries[i].modified, entries[i].modified);
    }
    EXPECT_EQ(reread->entries[0].description, "/live/1\n");
    ASSERT_EQ(reread->tags.size(), 2u);
    EXPECT_EQ(reread->tags[0].description, "first tag\n");
    EXPECT_EQ(reread->tags[1].description, "\n");
    ASSERT_EQ(reread->tags[1].items.size(), 2u);
    EXPECT_EQ(reread->tags[1].items[1].entry_index, 1u);
    EXPECT_EQ(format_backup_index(*reread), written);
}

// A store that recorded nothing writes nothing on close. Even a tail after the end line, unknown
// or oddly cased settings and a missing final line end stay byte for byte.
TEST_F(BackupStoreTest, StoreClosedUnchangedLeavesTheIndexByteForByte) {
    const std::string contents[] = {
        "",
        "backups.conf:Version 4.0\n\nk:/p:1:5:d\n\n5:k/1::\n--EOF--\nold tail\n",
        "backups.conf:Version 4.0\nUnknown=1\n dIsKqUoTa = 9\n\n\n--EOF--",
    };
    for (const std::string& content : contents) {
        write_file(index(), content);
        EXPECT_EQ(close_backup_store(open_writable()), 0);
        EXPECT_EQ(read_file(index()), content);
    }
}

// A changed store replaces the index whole (no older tail after the end
// line), through a file that is renamed over it: the index keeps its
// permissions and no temporary file stays behind.
TEST_F(BackupStoreTest, ClosingReplacesTheIndexWhole) {
    // The 5000-byte tail after the end line must be gone from the new index.
    write_file(index(), "backups.conf:Version 4.0\n\nold:/old:1:5:d\n\n5:old/1::\n--EOF--\n" +
                            std::string(5000, 't') + "\n");
    // A mode other than 0644 shows that the replacement file takes over the index's permissions.
    ASSERT_EQ(chmod(index().c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(stat(index().c_str(), &before), 0);
    std::string file = make_file("config/backup/obj.conf", "x", 1000000001);
    auto store = open_writable();
    ASSERT_EQ(backup_file(store.get(), nullptr, file.c_str(), "/live/obj.conf\n", nullptr), 0);
    long copied = modification_time(backup_dir() + "/obj.conf.1");
    ASSERT_EQ(close_backup_store(std::move(store)), 0);

    EXPECT_EQ(read_file(index()),
              "backups.conf:Version 4.0\n\n"
              "old:/old:1:5:d\n"
              "obj.conf:" +
                  file +
                  ":1:1000000001:/live/obj.conf\n"
                  "\n"
                  "5:old/1::\n" +
                  std::to_string(copied) +
                  ":old/1:obj.conf/1::\n"
                  "--EOF--\n");
    struct stat after {};
    ASSERT_EQ(stat(index().c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // A different inode shows that a new file was renamed over the index, rather than the old file
    // being rewritten in place.
    EXPECT_NE(after.st_ino, before.st_ino);  // a new file took the name
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(backup_dir())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only the index, the source obj.conf and its copy remain, so no temporary file from the
    // replacement is left.
    EXPECT_EQ(names, (std::vector<std::string>{"backups.conf", "obj.conf", "obj.conf.1"}));
}

// When the new index cannot be written, the old one stays as it was.
TEST_F(BackupStoreTest, FailedReplacementLeavesTheOldIndex) {
    const std::string old = "backups.conf:Version 4.0\n\nold:/old:1:5:d\n\n5:old/1::\n--EOF--\n";
    write_file(index(), old);
    std::string file = make_file("x.conf", "x", 1000000001);
    auto store = open_writable();
    ASSERT_EQ(backup_file(store.get(), nullptr, file.c_str(), nullptr, nullptr), 0);
    // An index path whose directory does not exist makes the replacement fail, and close returns
    // that errno.
    store->index_path = install_.path("no such dir/backups.conf");
    EXPECT_EQ(close_backup_store(std::move(store)), ENOENT);
    EXPECT_EQ(read_file(index()), old);
}

// Recording a path already in the store adds no entry, no tag and no copy, and state stays at 2.
TEST_F(BackupStoreTest, SamePathRecordedTwiceAddsNothing) {
    std::string file = make_file("config/backup/obj.conf", "x", 1000000001);
    auto store = open_writable();
    ASSERT_EQ(backup_file(store.get(), nullptr, file.c_str(), "d\n", nullptr), 0);
    // The first copy is removed, so that a second copy, if one were made, would show on disk.
    fs::remove(backup_dir() + "/obj.conf.1");
    EXPECT_EQ(backup_file(store.get(), nullptr, file.c_str(), "d\n", nullptr), 0);
    EXPECT_EQ(store->entries.size(), 1u);
    EXPECT_EQ(store->tags.size(), 1u);
    EXPECT_EQ(store->state, 2);
    EXPECT_FALSE(fs::exists(backup_dir() + "/obj.conf.1"));  // no second copy made
}

// An entry name comes from the given name or else the file name, with ':' turned into '_'. A name
// already taken gets '.1', '.2' and so on appended. For example, the third init.conf is named
// init.conf.2, and its copy is init.conf.2.1.
TEST_F(BackupStoreTest, CollidingAndColonNamesGetDistinctEntriesAndCopies) {
    struct Case {
        const char* name;
        std::string path;
        const char* entry;
    };
    const Case cases[] = {
        {nullptr, make_file("one/init.conf", "one", 1), "init.conf"},
        {nullptr, make_file("two/init.conf", "two", 2), "init.conf.1"},
        {nullptr, make_file("three/init.conf", "three", 3), "init.conf.2"},
        {"inst:1.acl", make_file("acl/a", "acl a", 4), "inst_1.acl"},
        {"inst:1.acl", make_file("acl/b", "acl b", 5), "inst_1.acl.1"},
        {nullptr, make_file("odd/c:d", "colon", 6), "c_d"},
    };
    auto store = open_writable();
    for (const Case& c : cases) {
        ASSERT_EQ(backup_file(store.get(), c.name, c.path.c_str(), "d\n", nullptr), 0) << c.entry;
    }
    ASSERT_EQ(store->entries.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(store->entries[i].name, cases[i].entry);
        // Each copy holds its own source's bytes, so entries with colliding names did not
        // overwrite each other's copies.
        EXPECT_EQ(read_file(backup_dir() + "/" + cases[i].entry + ".1"), read_file(cases[i].path));
    }
}

// A read-only store has state 0 and no stream. Every recording returns kBackupStoreReadOnly, even
// one for a missing file, and closing leaves the index and the backup directory as they were.
TEST_F(BackupStoreTest, ReadOnlyStoreRefusesAndWritesNothing) {
    const std::string content = "backups.conf:Version 4.0\n\nk:/p:1:5:d\n\n\n--EOF--\n";
    write_file(index(), content);
    chmod(index().c_str(), 0444);
    std::string file = make_file("f", "x", 1);
    auto store = open_backup_store(root().c_str(), index().c_str(), true);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->state, 0);
    EXPECT_EQ(store->stream, nullptr);
    EXPECT_EQ(backup_file(store.get(), nullptr, file.c_str(), "d\n", nullptr),
              kBackupStoreReadOnly);
    EXPECT_EQ(backup_file(store.get(), nullptr, "/missing", "d\n", nullptr), kBackupStoreReadOnly);
    EXPECT_EQ(store->entries.size(), 1u);
    EXPECT_EQ(close_backup_store(std::move(store)), 0);
    EXPECT_EQ(read_file(index()), content);
    EXPECT_FALSE(fs::exists(backup_dir() + "/f.1"));
}

// Setting names match regardless of case and of blanks around '=', and a changed store writes them
// back as DiskQuota=500.
TEST_F(BackupStoreTest, MixedCaseSettingIsWrittenBackInItsOwnForm) {
    write_file(index(), "backups.conf:Version 4.0\ndIsKqUoTa \t=   500\n\n\n--EOF--\n");
    std::string file = make_file("f", "x", 1000000001);
    auto store = open_writable();
    ASSERT_EQ(backup_file(store.get(), nullptr, file.c_str(), "live\n", nullptr), 0);
    std::string tag_time = std::to_string(modification_time(backup_dir() + "/f.1"));
    ASSERT_EQ(close_backup_store(std::move(store)), 0);
    EXPECT_EQ(read_file(index()), "backups.conf:Version 4.0\nDiskQuota=500\n\nf:" + file +
                                      ":1:1000000001:live\n\n" + tag_time + ":f/1::\n--EOF--\n");
}

// Opening returns null for a missing index, for a directory given as the index, and for a null
// root or null index path.
TEST_F(BackupStoreTest, OpeningRefusesWhatIsNoIndex) {
    EXPECT_EQ(open_backup_store(root().c_str(), instance("missing.conf").c_str(), false), nullptr);
    EXPECT_EQ(open_backup_store(root().c_str(), backup_dir().c_str(), true), nullptr);
    EXPECT_EQ(open_backup_store(nullptr, index().c_str(), false), nullptr);
    EXPECT_EQ(open_backup_store(root().c_str(), nullptr, false), nullptr);
}

// Each failing recording returns an errno value and leaves no entry, no tag, no copy and no change
// of state.
TEST_F(BackupStoreTest, FailedStatusOrCopyRecordsNothing) {
    std::string file = make_file("config/backup/server.xml", "content", 1);
    fs::create_directories(instance("a-directory"));
    struct Case {
        std::string path;
        int expected;
    };
    const Case cases[] = {
        {instance("missing.conf"), ENOENT},  // the status query
        {file, ENOSPC},                      // the copy runs out of space midway
        {instance("a-directory"), EISDIR},   // the copy cannot read its source
        {"rel\nwith line end", EINVAL},      // would split the index line
    };
    auto store = open_writable();
    for (const Case& c : cases) {
        // Any copy runs out of space at its first write.
        ScopedFileFault full(FileCall::write, 1, ENOSPC, backup_dir() + "/server.xml.1");
        EXPECT_EQ(backup_file(store.get(), nullptr, c.path.c_str(), "d\n", nullptr), c.expected)
            << c.path;
    }
    // A description with a line end inside it, and not only at its end, is refused with EINVAL.
    EXPECT_EQ(backup_file(store.get(), nullptr, file.c_str(), "two\nlines\n", nullptr), EINVAL);
    EXPECT_TRUE(store->entries.empty());
    EXPECT_TRUE(store->tags.empty());
    EXPECT_EQ(store->state, 1);
    // symlink_status makes even a dangling link left at the copy's name count as present.
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup_dir() + "/server.xml.1")));
    EXPECT_FALSE(fs::exists(backup_dir() + "/a-directory.1"));
    // A null store or a null path is refused with EINVAL.
    EXPECT_EQ(backup_file(nullptr, nullptr, file.c_str(), "d\n", nullptr), EINVAL);
    EXPECT_EQ(backup_file(store.get(), nullptr, nullptr, "d\n", nullptr), EINVAL);
}

// An older copy with mode 0644 at admpw.1 is replaced by one that has the source's mode 0600 and
// its contents.
TEST_F(BackupStoreTest, CopiesGrantNoMoreAccessThanTheirSource) {
    std::string secret = make_file("config/backup/admpw", "hash", 1);
    chmod(secret.c_str(), 0600);
    write_file(backup_dir() + "/admpw.1", "older copy");
    chmod((backup_dir() + "/admpw.1").c_str(), 0644);
    auto store = open_writable();
    ASSERT_EQ(backup_file(store.get(), nullptr, secret.c_str(), "d\n", nullptr), 0);
    struct stat info {};
    ASSERT_EQ(stat((backup_dir() + "/admpw.1").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(read_file(backup_dir() + "/admpw.1"), "hash");
}

// Paths that start with '/' or with a drive letter and ':' are kept as they are, and others are
// joined to the root with '/'. The entry keeps the path as given and records the joined path as
// resolved_path.
TEST_F(BackupStoreTest, RelativePathsAreResolvedAgainstTheRoot) {
    EXPECT_EQ(resolve_backup_path("/srv", "rel/file"), "/srv/rel/file");
    EXPECT_EQ(resolve_backup_path("/srv", "/abs/file"), "/abs/file");
    EXPECT_EQ(resolve_backup_path("/srv", "C:/abs/file"), "C:/abs/file");

    write_file(root() + "/rel.conf", "relative");
    auto store = open_writable();
    ASSERT_EQ(backup_file(store.get(), nullptr, "rel.conf", "d\n", nullptr), 0);
    EXPECT_EQ(store->entries[0].path, "rel.conf");
    EXPECT_EQ(store->entries[0].resolved_path, root() + "/rel.conf");
    EXPECT_EQ(read_file(backup_dir() + "/rel.conf.1"), "relative");
}

// Copies go into the directory part of the index path, and a bare file name gives ".". The working
// directory is restored before any ASSERT can return, so a failure does not leave it changed for
// later tests.
TEST_F(BackupStoreTest, CopiesGoBesideTheIndex) {
    std::string file = make_file("f", "x", 1);
    fs::path previous = fs::current_path();
    fs::current_path(backup_dir());
    auto store = open_backup_store(root().c_str(), "backups.conf", false);
    int result = store ? backup_file(store.get(), nullptr, file.c_str(), "d\n", nullptr) : -1;
    fs::current_path(previous);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->directory, ".");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(backup_dir() + "/f.1"), "x");
    EXPECT_EQ(open_writable()->directory, backup_dir());
}

}  // namespace
}  // namespace carvel
