#include "support/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_install.h"
#include "support/message_catalog.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::ProvisioningCatalogScope;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

class FileUtilsTest : public ::testing::Test {
  protected:
    TempInstall install_;
    ProvisioningCatalogScope catalog_{install_.server_root()};
    std::string path(const char* relative) const { return install_.path(relative); }
};

TEST_F(FileUtilsTest, CopiesAWholeFile) {
    std::string content(300000, 'x');
    content.append("\0tail", 5);
    write_file(path("src"), content);
    EXPECT_FALSE(copy_file_mapped(path("src").c_str(), path("dst").c_str(), 0644));
    EXPECT_EQ(read_file(path("dst")), content);
}

TEST_F(FileUtilsTest, CopyOverALongerTargetLeavesNoOldTail) {
    write_file(path("src"), "short");
    write_file(path("dst"), "a much longer old content");
    EXPECT_FALSE(copy_file_mapped(path("src").c_str(), path("dst").c_str(), 0644));
    EXPECT_EQ(read_file(path("dst")), "short");
}

// A copy onto the source itself, directly or through a link, must not empty
// the file it reads from.
TEST_F(FileUtilsTest, CopyOntoItselfLeavesTheFileIntact) {
    const std::string content = "the only copy\n";
    write_file(path("self"), content);
    fs::create_hard_link(path("self"), path("hard"));
    fs::create_symlink(path("self"), path("soft"));
    for (const char* target : {"self", "hard", "soft"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(copy_file_mapped(path("self").c_str(), path(target).c_str(), 0644));
        EXPECT_EQ(read_file(path("self")), content);
    }
    EXPECT_FALSE(copy_file_mapped(path("soft").c_str(), path("self").c_str(), 0644));
    EXPECT_EQ(read_file(path("self")), content);
}

TEST_F(FileUtilsTest, CopyFailures) {
    write_file(path("empty"), "");
    write_file(path("src"), "data");
    fs::create_directory(path("dir"));
    const std::string long_name(300, 'n');
    struct Case {
        std::string source, target, expected;
    };
    const Case cases[] = {
        {path("missing"), path("dst1"),
         "ERR_FILE_OPEN_READ|" + path("missing") + "|No such file or directory"},
        {path("empty"), path("dst2"),
         "ERR_CREATE_FILE_MAPPING|" + path("empty") + "|Invalid argument"},
        {path("dir"), path("dst3"), "ERR_FILE_OPEN_READ|" + path("dir") + "|Is a directory"},
        {path("src"), path("no/dir/dst"),
         "ERR_FILE_OPEN_WRITE|" + path("no/dir/dst") + "|No such file or directory"},
        {path("src"), path(long_name.c_str()),
         "ERR_FILE_OPEN_WRITE|" + path(long_name.c_str()) + "|File name too long"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(copy_file_mapped(c.source.c_str(), c.target.c_str(), 0644).text(), c.expected);
    }
    // A failed read leaves the target alone.
    EXPECT_FALSE(fs::exists(path("dst1")));
    EXPECT_FALSE(fs::exists(path("dst2")));
}

TEST_F(FileUtilsTest, CopyToAFullDeviceIsAWriteFailure) {
    if (!fs::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full";
    }
    write_file(path("src"), "data");
    EXPECT_EQ(copy_file_mapped(path("src").c_str(), "/dev/full", 0644).text(),
              "ERR_FILE_WRITE|/dev/full|No space left on device");
}

TEST_F(FileUtilsTest, MakeDirectory) {
    write_file(path("plain"), "x");
    EXPECT_EQ(make_directory(path("plain").c_str(), 0755), 0);  // any existing entry counts
    EXPECT_EQ(make_directory(path("new").c_str(), 0755), 0);
    EXPECT_TRUE(fs::is_directory(path("new")));
    EXPECT_EQ(make_directory(path("new").c_str(), 0755), 0);
    EXPECT_EQ(make_directory(path("missing/child").c_str(), 0755), -1);
}

TEST_F(FileUtilsTest, ConcurrentCreationOfTheSameTreeNeverFails) {
    // Many threads race to create the same levels; each must find them made.
    for (int round = 0; round < 20; ++round) {
        std::string leaf = path("race") + std::to_string(round) + "/a/b/c/d/e";
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                if (make_directory_path(leaf.c_str(), 0755)) {
                    ++failures;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(failures.load(), 0);
        EXPECT_TRUE(fs::is_directory(leaf));
    }
}

TEST_F(FileUtilsTest, MakeDirectoryPathCreatesMissingLevels) {
    fs::create_directory(path("a"));
    write_file(path("a/keep"), "k");
    EXPECT_FALSE(make_directory_path(path("a/b/c/d").c_str(), 0755));
    EXPECT_TRUE(fs::is_directory(path("a/b/c/d")));
    EXPECT_EQ(read_file(path("a/keep")), "k");
    EXPECT_FALSE(make_directory_path(path("a/b/c/d").c_str(), 0755));  // exists: nothing to do
    EXPECT_FALSE(make_directory_path(path("t/u/").c_str(), 0755));     // trailing separator
    EXPECT_TRUE(fs::is_directory(path("t/u")));
}

TEST_F(FileUtilsTest, MakeDirectoryPathOverAPlainFileNamesTheFailingDirectory) {
    write_file(path("a"), "file");
    EXPECT_EQ(make_directory_path(path("a/b").c_str(), 0755).text(),
              "ERR_MKDIR_FAILURE|" + path("a/b") + "|Not a directory");
    EXPECT_EQ(read_file(path("a")), "file");
}

// A dangling symbolic link where a directory belongs is no directory: the
// creation fails instead of reporting success for a path that leads nowhere.
TEST_F(FileUtilsTest, MakeDirectoryPathOverADanglingLinkFails) {
    fs::create_symlink(path("nowhere"), path("link"));
    EXPECT_EQ(make_directory(path("link").c_str(), 0755), -1);
    EXPECT_EQ(make_directory_path(path("link").c_str(), 0755).text(),
              "ERR_MKDIR_FAILURE|" + path("link") + "|File exists");
    EXPECT_EQ(make_directory_path(path("link/sub").c_str(), 0755).text(),
              "ERR_MKDIR_FAILURE|" + path("link") + "|File exists");
    EXPECT_FALSE(fs::exists(path("nowhere")));
}

TEST_F(FileUtilsTest, MakeDirectoryPathReportsANameTheSystemRefuses) {
    std::string too_long = path("ok/") + std::string(300, 'n') + "/leaf";
    EXPECT_EQ(
        make_directory_path(too_long.c_str(), 0755).text(),
        "ERR_MKDIR_FAILURE|" + too_long.substr(0, too_long.size() - 5) + "|File name too long");
    EXPECT_TRUE(fs::is_directory(path("ok")));
}

TEST_F(FileUtilsTest, BackslashesAreNoSteps) {
    std::string joined = path("x\\y\\z");
    EXPECT_FALSE(make_directory_path(joined.c_str(), 0755));  // one single directory name
    EXPECT_TRUE(fs::is_directory(joined));
}

TEST_F(FileUtilsTest, MakeDirectoryPathWithMissingParentThatCannotBeMade) {
    fs::create_directory(path("ro"));
    chmod(path("ro").c_str(), 0555);
    if (geteuid() == 0) {
        // root ignores permission bits; use a parent that is a file instead
        chmod(path("ro").c_str(), 0755);
        write_file(path("ro/f"), "x");
        EXPECT_EQ(make_directory_path(path("ro/f/g/h").c_str(), 0755).text(),
                  "ERR_MKDIR_FAILURE|" + path("ro/f/g") + "|Not a directory");
        return;
    }
    EXPECT_EQ(make_directory_path(path("ro/g/h").c_str(), 0755).text(),
              "ERR_MKDIR_FAILURE|" + path("ro/g") + "|Permission denied");
}

TEST_F(FileUtilsTest, RelativePathsAreCreatedLevelByLevel) {
    std::string cwd = fs::current_path();
    fs::current_path(install_.dir());
    ErrorMessage failure = make_directory_path("r/s/t", 0755);
    fs::current_path(cwd);
    EXPECT_FALSE(failure) << failure.text();
    EXPECT_TRUE(fs::is_directory(path("r/s/t")));
}

TEST_F(FileUtilsTest, PathExists) {
    write_file(path("f"), "");
    EXPECT_EQ(path_exists(path("f").c_str()), 1);
    EXPECT_EQ(path_exists(install_.dir().c_str()), 1);
    EXPECT_EQ(path_exists(path("nothing").c_str()), 0);
    EXPECT_EQ(path_exists(nullptr), 0);
}

}  // namespace
}  // namespace carvel
