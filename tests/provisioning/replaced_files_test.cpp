// Creating an instance again over a kept instance directory: every file is
// replaced whole, never written through a link planted in its place, never
// left cut short by a failure at any write or rename, and files that hold a
// password are readable by their owner alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "creation_fixture.h"
#include "provisioning/admin_creation.h"
#include "provisioning/server_creation.h"
#include "support/file_faults.h"
#include "winplatform/service_control.h"

namespace fs = std::filesystem;

namespace carvel {
namespace {

using testing::CreationTest;
using testing::read_file;
using testing::write_file;

// One kind of creation: how it runs, its directory and its service.
struct Creation {
    const char* name;
    const char* directory;  // below the domain root
    const char* service;
    ErrorMessage (*create)(InstanceSpec&);
    bool is_server;
};

ErrorMessage create_server(InstanceSpec& spec) {
    return create_server_instance(spec);
}
ErrorMessage create_admin(InstanceSpec& spec) {
    return create_admin_instance(spec);
}

const Creation kServer{"Server", "s1", "KorrinOrbital7.0-d1_s1", create_server, true};
const Creation kAdmin{"Admin", "admin-server", "KorrinOrbital7.0-d1_admin-server", create_admin,
                      false};

// The generated ACLs are made once and then belong to the administrator: one
// that exists (also through a link) is kept as it is.
bool made_once(const std::string& relative) {
    return relative.find("/generated.") != std::string::npos ||
           relative.find("/genwork.") != std::string::npos;
}

class ReplacedFiles : public CreationTest, public ::testing::WithParamInterface<Creation> {
  protected:
    InstanceSpec spec() { return GetParam().is_server ? server_spec() : admin_spec(); }
    std::string dir() const { return instance_dir(GetParam().directory); }
    std::string working_copy() const {
        return std::string("genwork.") + (GetParam().is_server ? "s1" : "admin-server") + ".acl";
    }

    // Every file of the earlier creation is there whole: the same bytes (the
    // same creation writes the same bytes), and a backup index that is
    // complete, whatever it records after a step whose failure is ignored, or
    // the empty index that a creation starts its store with.
    void expect_whole(const std::map<std::string, std::string>& created) const {
        const std::map<std::string, std::string> now = files_below(dir());
        ASSERT_EQ(now.size(), created.size());
        for (const auto& [relative, bytes] : created) {
            ASSERT_EQ(now.count(relative), 1u) << relative;
            if (relative == "config/backup/backups.conf") {
                const std::string& index = now.at(relative);
                EXPECT_TRUE(index.empty() || (index.starts_with("backups.conf:Version 4.0\n") &&
                                              index.ends_with("\n--EOF--\n")))
                    << index;
            } else {
                EXPECT_EQ(now.at(relative), bytes) << relative;
            }
        }
    }

    // A complete creation, then the service removed so that the same
    // instance directory can be created again.
    void create_once() {
        InstanceSpec first = spec();
        ErrorMessage failure = GetParam().create(first);
        ASSERT_FALSE(failure) << failure.get();
        forget_service();
    }
    void forget_service() { delete_service(GetParam().service); }
    ErrorMessage create_again() {
        InstanceSpec again = spec();
        return GetParam().create(again);
    }

    // Every plain file below a directory with its bytes, by relative path;
    // the backup index with its times masked.
    std::map<std::string, std::string> files_below(const std::string& root) const {
        std::map<std::string, std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                const std::string relative = fs::relative(entry.path(), root).string();
                files[relative] = relative == "config/backup/backups.conf"
                                      ? backup_index(root)
                                      : read_file(entry.path().string());
            }
        }
        return files;
    }
};

// A link at every file of the kept instance directory, each to a file of its
// own outside it, and dangling links in a document root to be populated.
TEST_P(ReplacedFiles, LinksPlantedAtEveryFileAreReplacedAndTheirTargetsUntouched) {
    create_once();
    const std::map<std::string, std::string> created = files_below(dir());
    const std::string outside = install_.path("outside");
    fs::create_directories(outside);
    std::map<std::string, std::string> targets;  // link target -> its bytes
    int count = 0;
    for (const auto& [relative, bytes] : created) {
        const std::string target = outside + "/file" + std::to_string(++count);
        write_file(target, "outside file " + std::to_string(count) + "\n");
        targets[target] = read_file(target);
        fs::remove(dir() + "/" + relative);
        fs::create_symlink(target, dir() + "/" + relative);
    }
    // The document root of this creation: an existing file and nowhere.
    fs::remove_all(doc_root_);
    fs::create_directories(doc_root_);
    const std::string css = outside + "/site.css";
    write_file(css, "body { color: red }\n");
    targets[css] = read_file(css);
    fs::create_symlink(css, doc_root_ + "/orbital.css");
    fs::create_symlink(outside + "/never/robots.txt", doc_root_ + "/robots.txt");
    fs::create_symlink(outside + "/never-about.html", doc_root_ + "/about.html");

    ErrorMessage failure = create_again();
    ASSERT_FALSE(failure) << failure.get();

    for (const auto& [target, bytes] : targets) {
        EXPECT_EQ(read_file(target), bytes) << target;
    }
    EXPECT_FALSE(exists(outside + "/never"));
    EXPECT_FALSE(exists(outside + "/never-about.html"));
    for (const auto& [relative, bytes] : created) {
        const std::string path = dir() + "/" + relative;
        if (made_once(relative)) {
            EXPECT_TRUE(fs::is_symlink(path)) << relative;
            continue;
        }
        EXPECT_FALSE(fs::is_symlink(path)) << relative;
        if (relative.ends_with(".acl.1")) {
            // The store's copy of the kept working copy, read through its link.
            EXPECT_EQ(read_file(path), read_file(dir() + "/config/" + working_copy()));
            continue;
        }
        EXPECT_EQ(relative == "config/backup/backups.conf" ? backup_index(dir()) : read_file(path),
                  bytes)
            << relative;
    }
    if (GetParam().is_server) {
        for (const char* name : {"orbital.css", "robots.txt", "about.html", "home.html"}) {
            EXPECT_FALSE(fs::is_symlink(doc_root_ + "/" + name)) << name;
            EXPECT_EQ(read_file(doc_root_ + "/" + name), read_file(template_file(name))) << name;
        }
    }
}

// The ACL is written while the new init.conf waits: when the ACL fails, the
// init.conf of the earlier creation stays as it was.
TEST_P(ReplacedFiles, AnAclThatCannotBeWrittenLeavesThePreviousInitConfWhole) {
    create_once();
    const std::string init_conf = dir() + "/config/init.conf";
    const std::string previous = read_file(init_conf);
    const std::string acl =
        dir() + "/config/generated." + (GetParam().is_server ? "s1" : "admin-server") + ".acl";
    fs::remove(acl);
    ErrorMessage failure;
    {
        ScopedFileFault full(FileCall::write, 1, ENOSPC, acl);
        failure = create_again();
    }
    EXPECT_STREQ(failure.get(), ("ERR_FILE_WRITE|" + acl + "|No space left on device").c_str());
    EXPECT_EQ(read_file(init_conf), previous);
    EXPECT_FALSE(exists(acl));
}

// Over a complete earlier creation, the Nth write (then the Nth rename) fails,
// for every N until the creation no longer reaches it: after each failure
// every file is whole, and no temporary is left anywhere.
TEST_P(ReplacedFiles, AFailureAtAnyWriteOrRenameLeavesEveryFileWhole) {
    create_once();
    const std::map<std::string, std::string> created = files_below(dir());
    const std::vector<std::string> tree_before = tree(dir());
    const std::vector<std::string> docs_before = tree(doc_root_);
    for (FileCall step : {FileCall::write, FileCall::rename}) {
        int reached = 0;
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string(step == FileCall::write ? "write " : "rename ") +
                         std::to_string(nth));
            fail_file_call(step, nth, ENOSPC);
            ErrorMessage failure = create_again();
            const bool fired = !file_fault_pending(step);
            clear_file_faults();
            forget_service();
            if (!fired) {
                EXPECT_FALSE(failure) << failure.get();
                break;
            }
            ++reached;  // some steps ignore their own failure: it may succeed
            expect_whole(created);
            EXPECT_EQ(tree(dir()), tree_before);
            EXPECT_EQ(tree(doc_root_), docs_before);
            if (::testing::Test::HasFailure() || nth > 500) {
                break;
            }
        }
        // Nearly every file is written and renamed once (an empty one is not written).
        EXPECT_GE(reached, static_cast<int>(created.size()) - 2);
    }
    expect_whole(created);
}

// Files holding a password in clear are readable by their owner alone, and so
// are the backup copies of them.
TEST_P(ReplacedFiles, FilesWithAPasswordAreOwnerOnly) {
    InstanceSpec first = spec();
    ASSERT_STREQ(first.jms_password, "jms-secret");
    ErrorMessage failure = GetParam().create(first);
    ASSERT_FALSE(failure) << failure.get();
    std::vector<std::string> secrets = {"config/server.xml", "config/backup/server.xml",
                                        "config/backup/server.xml.1"};
    if (!GetParam().is_server) {
        secrets.push_back("config/admpw");
    }
    for (const std::string& relative : secrets) {
        struct stat info {};
        ASSERT_EQ(stat((dir() + "/" + relative).c_str(), &info), 0) << relative;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << relative;
    }
    struct stat info {};
    ASSERT_EQ(stat((dir() + "/config/obj.conf").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
}

INSTANTIATE_TEST_SUITE_P(Creations, ReplacedFiles, ::testing::Values(kServer, kAdmin),
                         [](const ::testing::TestParamInfo<Creation>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace carvel
