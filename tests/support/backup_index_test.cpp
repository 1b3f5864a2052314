#include "support/backup_index.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/temp_install.h"
#include "support/backup_store.h"

namespace carvel {
namespace {

using namespace std::string_literals;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

constexpr const char* kHead = "backups.conf:Version 4.0\n";

class BackupIndexTest : public ::testing::Test {
  protected:
    std::string index() const { return install_.path("backups.conf"); }

    // What a writable store reads from the text, written out again whole.
    std::string reread(const std::string& text) {
        write_file(index(), text);
        auto store = open_backup_store("/root", index().c_str(), false);
        EXPECT_NE(store, nullptr);
        return store ? format_backup_index(*store) : "(refused)";
    }

    TempInstall install_;
};

// Damaged and unusual indexes: each opens, keeps every entry it can read and
// writes back a well-formed index.
TEST_F(BackupIndexTest, ReadsWhatItCanOfDamagedIndexes) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    };
    const std::string empty_index = kHead + "\n\n--EOF--\n"s;
    const Case cases[] = {
        {"empty file", "", empty_index},
        {"version line only, cut short", "backups.conf:Vers", empty_index},
        {"cut inside the settings", kHead + "DiskQuota=12"s,
         kHead + "DiskQuota=12\n\n\n--EOF--\n"s},
        {"cut inside an entry line with all its fields",
         kHead + "\na:/p/a:1:100:/live/a\nb:/p/b:1:2:/li"s,
         kHead + "\na:/p/a:1:100:/live/a\nb:/p/b:1:2:/li\n\n--EOF--\n"s},
        {"cut inside an entry line before its fourth ':'", kHead + "\na:/p/a:1:100:d\nb:/p/b:1:2"s,
         kHead + "\na:/p/a:1:100:d\n\n--EOF--\n"s},
        {"entry lines with fewer than four ':'",
         kHead + "\nno colon at all\nx:y:1\na:/p:1:5:\nempty:::\n"s,
         kHead + "\na:/p:1:5:\n\n--EOF--\n"s},
        {"entry without any description", kHead + "\na:/p:3:5:\n\n7:a/3::\n--EOF--\n"s,
         kHead + "\na:/p:3:5:\n\n7:a/3::\n--EOF--\n"s},
        {"tag items naming no entry",
         kHead + "\na:/a:1:5:\nb:/b:1:6:\n\n9:a/1:ghost/1:b/1:nosl:ash::t\n"s,
         kHead + "\na:/a:1:5:\nb:/b:1:6:\n\n9:a/1:b/1::t\n--EOF--\n"s},
        {"tag lines cut short or without time", kHead + "\na:/a:1:5:\n\nno time\n7:a/1:b\n8:a/1:"s,
         kHead + "\na:/a:1:5:\n\n7:a/1::\n8:a/1::\n--EOF--\n"s},
        {"tag without items", kHead + "\n\n4::desc\n"s, kHead + "\n\n4::desc\n--EOF--\n"s},
        {"numbers out of range",
         kHead + "DiskQuota=-99999999999999999999\nMaxTags=4294967296\n\n"
                 "a:/a:99999999999:999999999999999999999:\n\n"
                 "99999999999999999999:a/-99999999999::\n"s,
         kHead + "DiskQuota=-9223372036854775808\nMaxTags=2147483647\n\n"
                 "a:/a:2147483647:9223372036854775807:\n\n"
                 "9223372036854775807:a/-2147483648::\n--EOF--\n"s},
        {"numbers that are not numbers", kHead + "DiskQuota=lots\nMaxTags= 12abc\n\na:/a:x:y:d\n"s,
         kHead + "MaxTags=12\n\na:/a:0:0:d\n\n--EOF--\n"s},
        {"settings line beginning with '='", kHead + "=5\n==\n = 3\nMaxTags=2\n"s,
         kHead + "MaxTags=2\n\n\n--EOF--\n"s},
        {"paths and descriptions holding drive letters",
         kHead + "\nkeyfile:C:/i/config/backup/keyfile:1:100:C:/i/config/keyfile\n"s,
         kHead + "\nkeyfile:C:/i/config/backup/keyfile:1:100:C:/i/config/keyfile\n\n--EOF--\n"s},
        {"end line right after the settings", kHead + "MaxTags=1\n--EOF--\n\nx:/x:1:1:\n"s,
         kHead + "MaxTags=1\n\n\n--EOF--\n"s},
        {"older tail after the end line", kHead + "\na:/a:1:5:\n\n--EOF--\n8:a/1::\n"s,
         kHead + "\na:/a:1:5:\n\n--EOF--\n"s},
        {"more empty lines among the tags", kHead + "\na:/a:1:5:\n\n\n6:a/1::\n\n--EOF--\n"s,
         kHead + "\na:/a:1:5:\n\n6:a/1::\n--EOF--\n"s},
        {"tag time before 1970, which would write a line read as the end",
         kHead + "\na:/a:1:-5:\n\n\t-7:a/1::\n8:a/1::\n"s,
         kHead + "\na:/a:1:-5:\n\n0:a/1::\n8:a/1::\n--EOF--\n"s},
        {"NUL bytes inside fields", kHead + "\na\0b:/p\0q:1:5:d\0\n\n6:a\0b/1::\n"s,
         kHead + "\na\0b:/p\0q:1:5:d\0\n\n6:a\0b/1::\n--EOF--\n"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reread(c.text), c.expected) << c.what;
    }
}

// The index text in memory reads as the same text read from the file.
TEST_F(BackupIndexTest, TextInMemoryReadsAsTheFile) {
    const std::string texts[] = {
        "",
        "backups.conf:Vers",
        kHead +
            "DiskQuota=12\nMaxTags=3\n\na:/p/a:1:100:/live/a\nb:C:/b:2:7:d\n\n"
            "9:a/1:b/2::t\n--EOF--\n"s,
        kHead + "\r\na:/a:1:5:x\r\n\n4::desc"s,
        kHead + "\na\0b:/p\0q:1:5:d\0\n\n6:a\0b/1::\n--EOF--\ntail\n"s,
        kHead + "\n"s + std::string(20000, 'n') + ":/p:1:2:" + std::string(9000, 'd') + "\n",
    };
    for (const std::string& text : texts) {
        BackupStore store;
        read_backup_index(std::string_view(text), store);
        EXPECT_EQ(format_backup_index(store), reread(text)) << text.substr(0, 80);
    }
}

// A stream that fails to read is reported, whatever the text before it gave.
TEST_F(BackupIndexTest, ReadErrorIsReported) {
    std::FILE* directory = std::fopen(install_.server_root().c_str(), "r");
    ASSERT_NE(directory, nullptr);  // a directory opens for reading, and fails to read
    BackupStore store;
    EXPECT_FALSE(read_backup_index(directory, store));
    std::fclose(directory);
}

// An index cut inside its last line reads with the line end that the line
// lacks, so the store read from the written index is the store read first
// (a description that lost its line end on the way used to gain one).
TEST_F(BackupIndexTest, CutLastLineReadsTheSameAfterWritingBack) {
    struct Case {
        const char* what;
        std::string text;
        std::string entry_description;
        std::string tag_description;
    };
    const Case cases[] = {
        {"entry line cut in its description", kHead + "\na:/a:1:5:/live/a"s, "/live/a\n", ""},
        {"entry line cut right after its fourth ':'", kHead + "\na:/a:1:5:"s, "\n", ""},
        {"entry split at its first four ':'", kHead + "\nC_:x_y.conf:Ve:C:/x:y:1r:2:Config"s,
         "/x:y:1r:2:Config\n", ""},
        {"tag line cut in its description", kHead + "\na:/a:1:5:d\n\n6:a/1::tag cut"s, "d\n",
         "tag cut\n"},
    };
    for (const Case& c : cases) {
        write_file(index(), c.text);
        auto first = open_backup_store("/root", index().c_str(), true);
        ASSERT_NE(first, nullptr) << c.what;
        ASSERT_EQ(first->entries.size(), 1u) << c.what;
        EXPECT_EQ(first->entries[0].description, c.entry_description) << c.what;
        if (!c.tag_description.empty()) {
            ASSERT_EQ(first->tags.size(), 1u) << c.what;
            EXPECT_EQ(first->tags[0].description, c.tag_description) << c.what;
        }
        const std::string written = format_backup_index(*first);
        EXPECT_EQ(reread(written), written) << c.what;
    }
}

// A damaged entry line reads as the line that is written for it, so a read,
// a write and a second read give the same store. The last field of each case
// is the path the entry reads with.
TEST_F(BackupIndexTest, DamagedEntryLineReadsAsItsWrittenLine) {
    struct Case {
        const char* what;
        std::string line;
        std::string written;
        std::string path;
    };
    const Case cases[] = {
        // Split at its first four ':' this is "C", versions 0 and 0, which
        // is written as the line of the file "C:0".
        {"numbers damaged, the written line fits a longer path", "C_0:C:x:(:2:d\n",
         "C_0:C:0:0:2:d\n", "C:0"},
        {"leading zeros that would join the path", "C_7:C:007:5:3:d\n", "C_7:C:007:5:3:d\n",
         "C:007"},
        {"numbers damaged, nothing fits better", "a:/a:x:y:d\n", "a:/a:0:0:d\n", "/a"},
        {"a sign the writer does not write", "a:/a:+1:5:d\n", "a:/a:1:5:d\n", "/a"},
    };
    for (const Case& c : cases) {
        const std::string text = kHead + "\n"s + c.line + "\n--EOF--\n";
        const std::string written = kHead + "\n"s + c.written + "\n--EOF--\n";
        EXPECT_EQ(reread(text), written) << c.what;
        EXPECT_EQ(reread(written), written) << c.what;
        auto store = open_backup_store("/root", index().c_str(), true);
        ASSERT_NE(store, nullptr) << c.what;
        ASSERT_EQ(store->entries.size(), 1u) << c.what;
        EXPECT_EQ(store->entries[0].path, c.path) << c.what;
    }
}

TEST_F(BackupIndexTest, LinesOfAnyLength) {
    std::string path = "/" + std::string(100000, 'p');
    std::string description(70000, 'd');
    std::string text =
        kHead + "\nlong:"s + path + ":1:5:" + description + "\n\n6:long/1::\n--EOF--\n";
    EXPECT_EQ(reread(text), text);
}

// A directory named like ":12:34:" holds what looks like the version and
// time; the entry still reads back with its whole path, so recording the same
// file again finds it instead of adding a second entry.
TEST_F(BackupIndexTest, PathHoldingNumberFieldsReadsBackWhole) {
    std::string dir = install_.path("x:12:34:y");
    std::filesystem::create_directories(dir);
    std::string file = dir + "/init.conf";
    write_file(file, "conf");
    write_file(index(), kHead + "\n\n--EOF--\n"s);
    auto store = open_backup_store("/root", index().c_str(), false);
    ASSERT_NE(store, nullptr);
    std::string live = dir + "/live/init.conf\n";
    ASSERT_EQ(backup_file(store.get(), nullptr, file.c_str(), live.c_str(), nullptr), 0);
    ASSERT_EQ(close_backup_store(std::move(store)), 0);

    auto reopened = open_backup_store("/root", index().c_str(), false);
    ASSERT_NE(reopened, nullptr);
    ASSERT_EQ(reopened->entries.size(), 1u);
    EXPECT_EQ(reopened->entries[0].path, file);
    EXPECT_EQ(reopened->entries[0].version, 1);
    EXPECT_EQ(reopened->entries[0].description, live);
    ASSERT_EQ(backup_file(reopened.get(), nullptr, file.c_str(), live.c_str(), nullptr), 0);
    EXPECT_EQ(reopened->entries.size(), 1u);
}

TEST_F(BackupIndexTest, DamagedIndexKeepsItsEntriesThroughARecording) {
    write_file(index(), kHead +
                            "DiskQuota=3\n\nold:/old:1:5:/live/old\nbroken\n\n"
                            "7:old/1:ghost/2::\n9:old"s);
    std::string file = install_.path("new.conf");
    write_file(file, "new");
    auto store = open_backup_store("/root", index().c_str(), false);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(backup_file(store.get(), nullptr, file.c_str(), "/live/new\n", nullptr), 0);
    ASSERT_EQ(close_backup_store(std::move(store)), 0);

    auto reopened = open_backup_store("/root", index().c_str(), true);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->disk_quota, 3);
    ASSERT_EQ(reopened->entries.size(), 2u);
    EXPECT_EQ(reopened->entries[0].name, "old");
    EXPECT_EQ(reopened->entries[0].resolved_path, "/old");
    EXPECT_EQ(reopened->entries[1].name, "new.conf");
    ASSERT_EQ(reopened->tags.size(), 3u);
    EXPECT_EQ(reopened->tags[0].items.size(), 1u);
    EXPECT_EQ(reopened->tags[1].items.size(), 0u);  // "9:old" was cut before its item closed
    EXPECT_EQ(reopened->tags[2].items.size(), 2u);
}

}  // namespace
}  // namespace carvel
