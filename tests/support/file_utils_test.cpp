/*
 * Tests the file helpers: copy_file_mapped, which returns an ErrorMessage that is false on success
 * and reads as "KEY|path|cause", copy_file_exact, replace_file, which returns an errno value,
 * make_directory, make_directory_path, path_exists, and the table of replaceable system calls.
 * ScopedFileFault makes the nth call of one kind fail with a chosen errno, optionally only for one
 * path. The tests then check that the target keeps its old content and that no temporary is left
 * beside it. Each test gets a fresh TempInstall, and the error texts are compared whole.
 */
#include "support/file_utils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_install.h"
#include "support/file_faults.h"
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
    // Members initialise in declaration order, so install_ must stay above this line because the
    // catalog reads its server root.
    ProvisioningCatalogScope catalog_{install_.server_root()};
    std::string path(const char* relative) const { return install_.path(relative); }
    std::string path(const std::string& relative) const { return install_.path(relative); }
    // Names in a directory, sorted.
    static std::vector<std::string> entries_of(const std::string& dir) {
        std::vector<std::string> names;
        // Tests use this listing to prove that a failed copy left no temporary file next to the
        // target.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(FileUtilsTest, CopiesAWholeFile) {
    // The content is large and ends with a NUL inside the tail, so a copy that stops at a zero
    // byte or at a small buffer would not match.
    std::string content(300000, 'x');
    // The explicit length of 5 keeps the embedded NUL; a plain literal would end at it.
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
    // The loop covers the same path, a hard link to it and a symbolic link to it, and after each
    // one the single real file must keep its content.
    for (const char* target : {"self", "hard", "soft"}) {
        SCOPED_TRACE(target);
        EXPECT_FALSE(copy_file_mapped(path("self").c_str(), path(target).c_str(), 0644));
        EXPECT_EQ(read_file(path("self")), content);
    }
    // This is the reverse case: the source is reached through the link and the target is the file
    // itself.
    EXPECT_FALSE(copy_file_mapped(path("soft").c_str(), path("self").c_str(), 0644));
    EXPECT_EQ(read_file(path("self")), content);
}

TEST_F(FileUtilsTest, CopyFailures) {
    write_file(path("empty"), "");
    write_file(path("src"), "data");
    fs::create_directory(path("dir"));
    // 300 characters is longer than one name may be on common file systems, which gives "File name
    // too long" when the target is opened.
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

// Whatever step of putting the copy in place fails, the target keeps its
// previous content and no temporary is left beside it.
TEST_F(FileUtilsTest, ACopyThatFailsLeavesTheTargetAsItWas) {
    // The source is large, so each faulted step is reached while real data is being copied.
    write_file(path("src"), std::string(200000, 's'));
    fs::create_directory(path("out"));
    write_file(path("out/dst"), "previous");
    struct Case {
        FileCall step;
        int error;
        std::string expected;
    };
    const Case cases[] = {
        {FileCall::create, EACCES, "ERR_FILE_OPEN_WRITE|" + path("out/dst") + "|Permission denied"},
        {FileCall::write, ENOSPC, "ERR_FILE_WRITE|" + path("out/dst") + "|No space left on device"},
        {FileCall::flush, EIO, "ERR_FILE_WRITE|" + path("out/dst") + "|Input/output error"},
        {FileCall::rename, EXDEV,
         "ERR_FILE_WRITE|" + path("out/dst") + "|Invalid cross-device link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The fault hits only the first call of that step, and only for out/dst.
        ScopedFileFault fault(c.step, 1, c.error, path("out/dst"));
        EXPECT_EQ(copy_file_mapped(path("src").c_str(), path("out/dst").c_str(), 0644).text(),
                  c.expected);
        // The fault must have fired, which proves the step was actually reached by this copy.
        EXPECT_FALSE(file_fault_pending(c.step));
        EXPECT_EQ(read_file(path("out/dst")), "previous");
        // Only "dst" remains in the directory, so the temporary used for the copy was removed on
        // failure.
        EXPECT_EQ(entries_of(path("out")), std::vector<std::string>{"dst"});
    }
}

// The nth call counts only calls of its kind, and only for its target.
TEST_F(FileUtilsTest, AFaultFiresAtTheNthCallForItsTarget) {
    // Trace: writes to a do not count; b "1" is b's first write, b "2" is the second and fails,
    // and b "3" succeeds because the fault has been used up.
    ScopedFileFault fault(FileCall::write, 2, ENOSPC, path("b"));
    EXPECT_EQ(replace_file(path("a"), "1"), 0);
    EXPECT_EQ(replace_file(path("b"), "1"), 0);
    EXPECT_EQ(replace_file(path("a"), "2"), 0);
    EXPECT_EQ(replace_file(path("b"), "2"), ENOSPC);
    EXPECT_EQ(replace_file(path("b"), "3"), 0);
    EXPECT_EQ(read_file(path("a")), "2");
    EXPECT_EQ(read_file(path("b")), "3");
}

// A link at the target is replaced by the new file; what it named, inside or
// outside the directory, is never written, and a dangling one creates nothing.
TEST_F(FileUtilsTest, ALinkAtTheTargetIsReplacedNotFollowed) {
    fs::create_directory(path("dir"));
    write_file(path("outside"), "outside content");
    fs::create_symlink(path("outside"), path("dir/linked"));
    fs::create_symlink(path("never-made"), path("dir/dangling"));
    // A hard link shares the outside file's data, so writing in place would change "outside" too.
    fs::create_hard_link(path("outside"), path("dir/hard"));
    write_file(path("src"), "copied");
    for (const char* name : {"linked", "dangling", "hard"}) {
        SCOPED_TRACE(name);
        const std::string target = path("dir/") + name;
        EXPECT_EQ(replace_file(target, "new text\n"), 0);
        EXPECT_EQ(read_file(target), "new text\n");
        // After the first replacement the name holds a plain file, so the copies that follow go to
        // that file and not to the old link.
        EXPECT_FALSE(fs::is_symlink(target));
        EXPECT_FALSE(copy_file_mapped(path("src").c_str(), target.c_str(), 0644));
        EXPECT_EQ(read_file(target), "copied");
        EXPECT_EQ(copy_file_exact(path("src").c_str(), target.c_str()), 0);
        EXPECT_EQ(read_file(target), "copied");
    }
    // None of the three kinds of link passed a write through to the outside file.
    EXPECT_EQ(read_file(path("outside")), "outside content");
    // The dangling link's target was never created.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path("never-made"))));
    EXPECT_EQ(entries_of(path("dir")), (std::vector<std::string>{"dangling", "hard", "linked"}));
}

// A device, a pipe or a directory is never swapped for a plain file.
TEST_F(FileUtilsTest, OnlyAPlainFileOrALinkIsReplaced) {
    fs::create_directory(path("dir"));
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    // Each refusal has its own errno: EISDIR for the directory and EPERM for the pipe.
    EXPECT_EQ(replace_file(path("dir"), "x"), EISDIR);
    EXPECT_EQ(replace_file(path("pipe"), "x"), EPERM);
    EXPECT_TRUE(fs::is_fifo(path("pipe")));
    EXPECT_TRUE(fs::is_directory(path("dir")));
}

TEST_F(FileUtilsTest, PermissionsOfReplacedFiles) {
    // A fixed umask of 022 makes the expected modes independent of the environment; it is restored
    // before the checks.
    const mode_t previous_umask = umask(022);
    write_file(path("src"), "s");
    chmod(path("src").c_str(), 0640);
    EXPECT_EQ(replace_file(path("plain"), "p"), 0);
    EXPECT_EQ(replace_file(path("secret"), "s", owner_only_text()), 0);
    write_file(path("kept"), "old");
    chmod(path("kept").c_str(), 0664);
    EXPECT_EQ(replace_file(path("kept"), "new"), 0);
    write_file(path("narrowed"), "old");
    chmod(path("narrowed").c_str(), 0666);
    EXPECT_EQ(replace_file(path("narrowed"), "pw", owner_only_text()), 0);
    EXPECT_EQ(copy_file_exact(path("src").c_str(), path("exact").c_str()), 0);
    EXPECT_FALSE(copy_file_mapped(path("src").c_str(), path("mapped").c_str(), 0644));
    umask(previous_umask);
    struct Case {
        const char* name;
        mode_t mode;
    };
    // Expected modes: a new file gets 0644 and owner_only_text gives 0600. An existing 0664 keeps
    // its group write even though the umask would clear it. An existing 0666 narrows to 0600 under
    // owner_only_text. Both copies get the source's 0640, and the mapped one ignores the 0644 it
    // was passed.
    for (const Case& c : {Case{"plain", 0644}, Case{"secret", 0600}, Case{"kept", 0664},
                          Case{"narrowed", 0600}, Case{"exact", 0640}, Case{"mapped", 0640}}) {
        struct stat info {};
        ASSERT_EQ(stat(path(c.name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    }
}

// The replaceable table: a test sets its own call and restores the original.
TEST_F(FileUtilsTest, SystemCallsCanBeReplacedAndRestored) {
    // It is static because a lambda that turns into a plain function pointer cannot capture
    // anything, and the same holds for original.
    static std::vector<std::string> renamed;
    renamed.clear();
    using Rename = int(const char*, const char*);
    static Rename* original = reinterpret_cast<Rename*>(get_file_system_call("rename"));
    ASSERT_NE(original, nullptr);
    Rename* recording = [](const char* from, const char* to) {
        renamed.push_back(to);
        return original(from, to);
    };
    ASSERT_EQ(set_file_system_call("rename", reinterpret_cast<SystemCall>(recording)), 0);
    EXPECT_EQ(replace_file(path("f"), "x"), 0);
    // Passing nullptr puts the default call back, so the rename for g is not recorded.
    EXPECT_EQ(set_file_system_call("rename", nullptr), 0);
    EXPECT_EQ(replace_file(path("g"), "x"), 0);
    EXPECT_EQ(renamed, std::vector<std::string>{path("f")});
    // An unknown name is refused with ENOENT.
    EXPECT_EQ(set_file_system_call("no-such-call", nullptr), ENOENT);
    std::vector<std::string> names;
    // nullptr starts the walk, and the function returns nullptr after the last name.
    for (const char* name = next_file_system_call(nullptr); name != nullptr;
         name = next_file_system_call(name)) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"open", "write", "fsync", "rename", "linkat",
                                               "unlink", "mkdir", "rmdir", "fchmod", "fchown"}));
}

TEST_F(FileUtilsTest, MakeDirectory) {
    write_file(path("plain"), "x");
    // Any entry already at the path, even a plain file, counts as success.
    EXPECT_EQ(make_directory(path("plain").c_str(), 0755), 0);  // any existing entry counts
    EXPECT_EQ(make_directory(path("new").c_str(), 0755), 0);
    EXPECT_TRUE(fs::is_directory(path("new")));
    EXPECT_EQ(make_directory(path("new").c_str(), 0755), 0);
    // A missing parent is not created here and the call gives -1.
    EXPECT_EQ(make_directory(path("missing/child").c_str(), 0755), -1);
}

TEST_F(FileUtilsTest, ConcurrentCreationOfTheSameTreeNeverFails) {
    // Many threads race to create the same levels; each must find them made.
    for (int round = 0; round < 20; ++round) {
        // Each round uses a new tree, so the threads race again on creating every level.
        std::string leaf = path("race") + std::to_string(round) + "/a/b/c/d/e";
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&] {
                // A true ErrorMessage means a failure.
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
    // The error names the level that could not be made, a/b, and not the leaf.
    EXPECT_EQ(make_directory_path(path("a/b").c_str(), 0755).text(),
              "ERR_MKDIR_FAILURE|" + path("a/b") + "|Not a directory");
    EXPECT_EQ(read_file(path("a")), "file");
}

// A dangling symbolic link where a directory belongs is no directory: the
// creation fails instead of reporting success for a path that leads nowhere.
TEST_F(FileUtilsTest, MakeDirectoryPathOverADanglingLinkFails) {
    fs::create_symlink(path("nowhere"), path("link"));
    // Unlike the plain file above, a dangling link counts as a failure here.
    EXPECT_EQ(make_directory(path("link").c_str(), 0755), -1);
    EXPECT_EQ(make_directory_path(path("link").c_str(), 0755).text(),
              "ERR_MKDIR_FAILURE|" + path("link") + "|File exists");
    // The error stops at the link level and never reaches sub.
    EXPECT_EQ(make_directory_path(path("link/sub").c_str(), 0755).text(),
              "ERR_MKDIR_FAILURE|" + path("link") + "|File exists");
    EXPECT_FALSE(fs::exists(path("nowhere")));
}

TEST_F(FileUtilsTest, MakeDirectoryPathReportsANameTheSystemRefuses) {
    std::string too_long = path("ok/") + std::string(300, 'n') + "/leaf";
    EXPECT_EQ(
        make_directory_path(too_long.c_str(), 0755).text(),
        "ERR_MKDIR_FAILURE|" + too_long.substr(0, too_long.size() - 5) + "|File name too long");
    // The levels before the refused name stay made.
    EXPECT_TRUE(fs::is_directory(path("ok")));
}

TEST_F(FileUtilsTest, BackslashesAreNoSteps) {
    std::string joined = path("x\\y\\z");
    // A backslash is an ordinary name character here, so the whole string names one directory.
    EXPECT_FALSE(make_directory_path(joined.c_str(), 0755));  // one single directory name
    EXPECT_TRUE(fs::is_directory(joined));
}

TEST_F(FileUtilsTest, MakeDirectoryPathWithMissingParentThatCannotBeMade) {
    fs::create_directory(path("ro"));
    chmod(path("ro").c_str(), 0555);
    // The effective user is root here, so the read-only parent cannot stop anything; a plain file
    // in the path takes its place.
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
    // The working directory is shared by the whole process, so it is put back before any check can
    // end the test.
    fs::current_path(cwd);
    EXPECT_FALSE(failure) << failure.text();
    EXPECT_TRUE(fs::is_directory(path("r/s/t")));
}

TEST_F(FileUtilsTest, PathExists) {
    write_file(path("f"), "");
    EXPECT_EQ(path_exists(path("f").c_str()), 1);
    EXPECT_EQ(path_exists(install_.dir().c_str()), 1);
    EXPECT_EQ(path_exists(path("nothing").c_str()), 0);
    // A null path gives 0 rather than an error.
    EXPECT_EQ(path_exists(nullptr), 0);
}

}  // namespace
}  // namespace carvel
