// Provenance: which directories a creation made, and which names below an
// instance directory are a creation's own.
#include "provisioning/instance_provenance.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "creation_fixture.h"
#include "fixtures/temp_install.h"
#include "provisioning/admin_creation.h"
#include "provisioning/server_creation.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

using ProvenanceTest = CreationTest;

// Everything a server or an administration creation makes below its
// instance directory is a name that a forced purge may delete.
TEST_F(ProvenanceTest, EveryNameACreationMakesIsKnown) {
    // The same checks run twice, first for a server creation with id "s1" and then for an
    // administration creation, whose directory is "admin-server".
    for (bool server : {true, false}) {
        InstanceSpec spec = server ? server_spec() : admin_spec();
        std::vector<std::string> made;
        // The third member receives the paths the creation reports it made, and the loop below
        // reads them back from made.
        CreationOptions options{FailureCleanup::everything, nullptr, &made};
        ErrorMessage failure =
            server ? create_server_instance(spec, options) : create_admin_instance(spec, options);
        ASSERT_FALSE(failure) << failure.get();
        const std::string directory = instance_dir(server ? "s1" : "admin-server");
        size_t inside = 0;
        for (const std::string& path : made) {
            // made also holds paths outside the instance, and those are not subject to the
            // created-name rules.
            if (!path_within(path, directory)) {
                continue;  // the domain root, the document root, the registration
            }
            ++inside;
            // The instance directory itself becomes the empty relative name, which the table below
            // accepts as a created directory.
            const std::string relative =
                path == directory ? "" : fs::relative(path, directory).generic_string();
            EXPECT_TRUE(
                is_created_name(relative, server ? "s1" : "admin-server", fs::is_directory(path)))
                << path;
        }
        // This rules out a creation that reports nothing, since an empty made would let the loop
        // above pass without checking any name.
        EXPECT_GT(inside, 20u) << "the creation reported what it made";
        EXPECT_TRUE(made_by_creation(directory));
    }
}

// The case table shows that names are matched against the layout for the instance id "shop".
// "shop-obj.conf" and "generated.shop.acl" count but "other-obj.conf" does not. A backup suffix
// must be all digits, so ".12" counts and ".1x" does not. A ".new-" temporary counts only for a
// known file, and ".tmp-" never does. "config" counts only as a directory.
TEST(CreatedNames, AreTheLayoutsOwnAndNothingElse) {
    const struct {
        const char* relative;
        bool directory;
        bool created;
    } cases[] = {
        {"", true, true},
        {"config", true, true},
        {"applications/j2ee-apps", true, true},
        {"src", true, false},
        {"config/sub", true, false},
        {"config/server.xml", false, true},
        {"config/shop-obj.conf", false, true},
        {"config/other-obj.conf", false, false},
        {"config/generated.shop.acl", false, true},
        {"config/backup/shop.acl.1", false, true},
        {"config/backup/server.xml.12", false, true},
        {"config/backup/server.xml.1x", false, false},
        {"config/backup/notes.txt.1", false, false},
        {"config/.server.xml.new-a1b2c3", false, true},
        {"config/backup/.backups.conf.old-zz9900", false, true},
        {"config/.notes.new-a1b2c3", false, false},
        {"config/.server.xml.tmp-a1b2c3", false, false},
        {"bin/startserv.bat", false, true},
        {"logs/errors", false, false},
        {"src/main.c", false, false},
        {"config", false, false},
    };
    for (const auto& c : cases) {
        // The id is "shop" for every case, so names built on another id fail.
        EXPECT_EQ(is_created_name(c.relative, "shop", c.directory), c.created) << c.relative;
    }
}

// What counts as made by a creation: the instance itself, not a folder of the
// same shape, a copy of it elsewhere, or a link to it.
TEST_F(ProvenanceTest, OnlyTheCreatedDirectoryCarriesIt) {
    InstanceSpec spec = server_spec();
    ErrorMessage failure = create_server_instance(spec);
    ASSERT_FALSE(failure) << failure.get();
    const std::string instance = instance_dir();

    // This folder has the instance's config/backup and src shape but was never created by a
    // creation.
    const std::string shaped = install_.path("projects/webapp");
    fs::create_directories(shaped + "/config/backup");
    fs::create_directories(shaped + "/src");
    // A backups.conf with a version line is not enough on its own to mark a directory as made by a
    // creation.
    const std::string empty_index = install_.path("projects/empty");
    fs::create_directories(empty_index + "/config/backup");
    write_file(empty_index + "/config/backup/backups.conf", "backups.conf:Version 4.0\n");
    // A recursive copy holds every file of the instance, yet it still must not count.
    const std::string copy = install_.path("copy/s1");
    fs::create_directories(install_.path("copy"));
    fs::copy(instance, copy, fs::copy_options::recursive);
    // The link resolves to the instance, but the check must reject the link path itself.
    const std::string link = install_.path("link-to-s1");
    fs::create_directory_symlink(instance, link);

    EXPECT_TRUE(made_by_creation(instance));
    EXPECT_FALSE(made_by_creation(shaped));
    EXPECT_FALSE(made_by_creation(empty_index));
    EXPECT_FALSE(made_by_creation(copy));
    EXPECT_FALSE(made_by_creation(link));
    // A path that does not exist gives false, not an error.
    EXPECT_FALSE(made_by_creation(install_.path("nothing-here")));
}

// The cases cover the server root, its descendants, a path reached through a symlink to the root,
// and the install directory that holds the root, all of which count. A domain's lib below the
// install directory does not count, and neither does an instance-like "shop" or a domain tree
// below the root itself.
TEST(InstallationDirectories, AreTheRootItsHoldersAndItsOwnParts) {
    TempInstall install;
    const std::string root = install.server_root();
    fs::create_directories(install.path("domains/d1"));
    fs::create_directory_symlink(root, install.path("root-link"));
    EXPECT_TRUE(is_installation_directory(root, root));
    EXPECT_TRUE(is_installation_directory(root + "/lib", root));
    EXPECT_TRUE(is_installation_directory(root + "/lib/install", root));
    EXPECT_TRUE(is_installation_directory(install.path("root-link/setup"), root));
    EXPECT_TRUE(is_installation_directory(install.dir(), root));
    EXPECT_FALSE(is_installation_directory(install.path("domains/d1/lib"), root));
    EXPECT_FALSE(is_installation_directory(root + "/shop", root));
    EXPECT_FALSE(is_installation_directory(root + "/domains/d1/lib", root));
}

}  // namespace
}  // namespace carvel::testing
