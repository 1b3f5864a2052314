// The file calls of the emulated seam: CopyFileA as the writers use it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fixtures/temp_install.h"
#include "winplatform/win32.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

// The first copy puts a short source over a 70000-byte target, so the target must come out
// shortened. The expectation reads the source back instead of restating the literal, so it holds
// for whatever bytes write_file stored.
TEST(CopyFile, OverwritesALongerTargetWithTheSourceBytes) {
    TempInstall install;
    const std::string source = install.path("source");
    const std::string target = install.path("target");
    write_file(source, "new\r\ncontent\0with a NUL");
    write_file(target, std::string(70000, 'o'));
    // FALSE as the third argument lets CopyFileA overwrite the existing target.
    ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE));
    EXPECT_EQ(read_file(target), read_file(source));

    write_file(source, std::string(200000, 's'));  // more than one block
    // This copy goes onto the now short target, so the target has to grow to the full 200000
    // bytes.
    ASSERT_TRUE(CopyFileA(source.c_str(), target.c_str(), FALSE));
    EXPECT_EQ(read_file(target), std::string(200000, 's'));
}

// One failing call: the two paths, the flag passed as CopyFileA's third argument, and the Win32
// code that GetLastError must then return.
struct CopyFailure {
    const char* name;
    std::string source;
    std::string target;
    BOOL fail_if_exists;
    DWORD error;
};

TEST(CopyFile, FailuresSetTheWin32ErrorAndLeaveNoTarget) {
    TempInstall install;
    const std::string file = install.path("file");
    const std::string existing = install.path("existing");
    write_file(file, "content");
    write_file(existing, "kept");
    fs::create_directories(install.path("dir"));
    const CopyFailure cases[] = {
        {"missing source", install.path("missing"), install.path("t1"), FALSE,
         ERROR_FILE_NOT_FOUND},
        {"target directory missing", file, install.path("nowhere/t2"), FALSE, ERROR_PATH_NOT_FOUND},
        {"existing target refused when asked", file, existing, TRUE, ERROR_FILE_EXISTS},
        {"directory as source", install.path("dir"), install.path("t3"), FALSE,
         ERROR_ACCESS_DENIED},
        {"target to a full disk", file, "/dev/full", FALSE, ERROR_DISK_FULL},
    };
    for (const CopyFailure& failure : cases) {
        SCOPED_TRACE(failure.name);
        // Clearing the error before each row keeps a code left by the setup or by the previous row
        // from satisfying the check.
        SetLastError(0);
        EXPECT_FALSE(
            CopyFileA(failure.source.c_str(), failure.target.c_str(), failure.fail_if_exists));
        EXPECT_EQ(GetLastError(), failure.error);
    }
    // None of the failed copies may create or change a target: t1 and t3 stay absent, the refused
    // overwrite leaves "kept", and /dev/full is still there after the disk-full failure.
    EXPECT_FALSE(fs::exists(install.path("t1")));
    EXPECT_FALSE(fs::exists(install.path("t3")));
    EXPECT_EQ(read_file(existing), "kept");
    EXPECT_TRUE(fs::exists("/dev/full"));
}

}  // namespace
}  // namespace carvel
