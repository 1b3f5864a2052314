/*
 * Checks write_admin_deny_page. It must replace an existing page completely, and a failed write
 * must leave the earlier page, or no file at all, in place. A path that cannot be opened (one in a
 * missing directory, a directory, or null) must be ignored without creating anything.
 * ScopedFileFault injects an errno into file calls on one path only while its block lives.
 */
#include "confgen/admin_deny_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fixtures/expected_admin_files.h"
#include "fixtures/temp_install.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::expected_admin_deny_page;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

TEST(AdminDenyPage, WritesThePageWholeOverALongerOne) {
    TempInstall install;
    const std::string page = install.path("admin-denymsg.html");
    // The old 4096-byte file is longer than the page, so an exact match proves no tail of the old
    // content is left behind.
    write_file(page, std::string(4096, 'x'));
    write_admin_deny_page(page.c_str());
    EXPECT_EQ(read_file(page), expected_admin_deny_page());
}

TEST(AdminDenyPage, APageThatCannotBeWrittenLeavesThePreviousOne) {
    TempInstall install;
    const std::string page = install.path("admin-denymsg.html");
    write_file(page, "previous page");
    {
        // The fault sits in its own block so it is lifted before the file is read back.
        ScopedFileFault full(FileCall::write, 1, ENOSPC, page);
        write_admin_deny_page(page.c_str());
    }
    EXPECT_EQ(read_file(page), "previous page");
    // Nothing there before: nothing there after.
    const std::string fresh = install.path("fresh-denymsg.html");
    {
        ScopedFileFault full(FileCall::write, 1, ENOSPC, fresh);
        write_admin_deny_page(fresh.c_str());
    }
    // symlink_status counts even a dangling link as existing, so this proves no file of any kind
    // was left.
    EXPECT_FALSE(fs::exists(fs::symlink_status(fresh)));
}

TEST(AdminDenyPage, DoesNothingWhereThePageCannotBeOpened) {
    TempInstall install;
    const std::string in_missing_dir = install.path("missing/admin-denymsg.html");
    // The writer must not create the missing parent directory.
    write_admin_deny_page(in_missing_dir.c_str());
    EXPECT_FALSE(fs::exists(install.path("missing")));

    const std::string directory = install.path("a-directory");
    fs::create_directory(directory);
    write_file(directory + "/kept", "kept");
    // A directory in place of the page must keep both its type and its contents.
    write_admin_deny_page(directory.c_str());
    EXPECT_TRUE(fs::is_directory(directory));
    EXPECT_EQ(read_file(directory + "/kept"), "kept");

    // A null path has no assertion: the call only has to return.
    write_admin_deny_page(nullptr);
}

}  // namespace
}  // namespace carvel
