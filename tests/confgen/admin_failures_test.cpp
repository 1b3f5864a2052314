/*
 * Tests the failure paths of the init.conf, obj.conf and userclass.obj.conf writers, and of the
 * ACL that write_admin_init_conf creates. Each writer returns an ErrorMessage whose text is empty
 * on success and of the form "ERR_FILE_WRITE|<path>|<strerror>" when a write fails. Faults come
 * from removing the config directory, from ScopedFileFault injecting an errno, or from lowering
 * RLIMIT_FSIZE. The checks are that a failure keeps the previous file, makes no backup, and
 * records nothing beyond what was already written.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "confgen/admin_domain.h"
#include "confgen/admin_init_conf.h"
#include "confgen/admin_obj_conf.h"
#include "fixtures/expected_admin_files.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::AdminDomainTest;
using testing::expected_admin_init_conf;
using testing::read_file;

using Writer = std::function<ErrorMessage(const InstanceSpec&, BackupStore&)>;

struct WriterCase {
    const char* file;
    Writer write;
};

// init.conf must come first: its run records the ACL working copy, and the second test expects
// that one entry after all three writers fail.
const WriterCase kWriters[] = {{"init.conf", write_admin_init_conf},
                               {"obj.conf", write_admin_obj_conf},
                               {"userclass.obj.conf", write_userclass_obj_conf}};

// For ENOSPC on path P this gives "ERR_FILE_WRITE|P|" followed by strerror(ENOSPC).
std::string file_write_error(const std::string& path, int error) {
    return "ERR_FILE_WRITE|" + path + "|" + std::strerror(error);
}

using AdminWriterFailureTest = AdminDomainTest;

TEST_F(AdminWriterFailureTest, MissingConfigDirectoryIsAWriteError) {
    fs::remove_all(admin_dir_ + "/config");
    for (const WriterCase& writer : kWriters) {
        SCOPED_TRACE(writer.file);
        EXPECT_EQ(writer.write(spec_, *store_).text(),
                  file_write_error(config(writer.file), ENOENT));
    }
    // The writers report ENOENT without recreating the config directory, and they record nothing.
    EXPECT_FALSE(fs::exists(admin_dir_ + "/config"));
    EXPECT_TRUE(store_->entries.empty());
}

TEST_F(AdminWriterFailureTest, AFileThatCannotBeWrittenOutIsAWriteErrorWithoutBackup) {
    for (const WriterCase& writer : kWriters) {
        SCOPED_TRACE(writer.file);
        // Each file is given earlier content so the test can show that a failed write keeps it.
        testing::write_file(config(writer.file), "previous\n");
        // The fault is declared inside the loop body, so it is lifted at the end of each writer's
        // turn.
        ScopedFileFault full(FileCall::write, 1, ENOSPC, config(writer.file));
        EXPECT_EQ(writer.write(spec_, *store_).text(),
                  file_write_error(config(writer.file), ENOSPC));
        EXPECT_FALSE(fs::exists(backup(writer.file)));
        EXPECT_EQ(testing::read_file(config(writer.file)), "previous\n");
    }
    // Only the ACL's working copy, made before init.conf was closed, is recorded.
    ASSERT_EQ(store_->entries.size(), 1u);
    EXPECT_EQ(store_->entries[0].name, "admin-server.acl");
}

// Files written while the guard lives may not grow beyond a few bytes: a
// write past the limit fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
  public:
    // SIGXFSZ is ignored before the soft limit is lowered, so a write past the limit fails with
    // EFBIG instead of killing the test process. The hard limit is left as it was.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_limit_);
        saved_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_limit_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The destructor restores both the old limit and the old SIGXFSZ handler, so later tests can
    // write files of any size.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_limit_);
        signal(SIGXFSZ, saved_handler_);
    }

  private:
    rlimit saved_limit_{};
    sighandler_t saved_handler_;
};

TEST_F(AdminWriterFailureTest, AnAclThatFailsHalfWrittenIsRemovedAndReported) {
    ErrorMessage result;
    {
        // 64 bytes is too small for the ACL, so the generated ACL fails partway through its write.
        FileSizeLimit limit(64);
        result = write_admin_init_conf(spec_, *store_);
    }
    // The error names the generated ACL rather than init.conf, so writing stops at the ACL and
    // init.conf is never reached.
    EXPECT_EQ(result.text(), file_write_error(config("generated.admin-server.acl"), EFBIG));
    EXPECT_FALSE(fs::exists(config("generated.admin-server.acl")));
    EXPECT_FALSE(fs::exists(config("genwork.admin-server.acl")));
    EXPECT_TRUE(store_->entries.empty());

    // Nothing half-written blocks the next run.
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
    EXPECT_EQ(read_file(config("generated.admin-server.acl")),
              testing::expected_admin_acl(domain_root_, "admin"));
}

TEST_F(AdminWriterFailureTest, AnAclThatCannotBeCreatedIsSkipped) {
    // Refusing to create the generated ACL is not an error. init.conf is still written and becomes
    // the only recorded entry, and no working copy appears either.
    ScopedFileFault refused(FileCall::create, 1, EACCES, config("generated.admin-server.acl"));
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
    EXPECT_FALSE(fs::exists(config("generated.admin-server.acl")));
    EXPECT_EQ(read_file(config("init.conf")),
              expected_admin_init_conf(domain_root_, install_.server_root(), "admin.example.com",
                                       "off", "off"));
    EXPECT_FALSE(fs::exists(config("genwork.admin-server.acl")));
    ASSERT_EQ(store_->entries.size(), 1u);
    EXPECT_EQ(store_->entries[0].name, "init.conf");
}

}  // namespace
}  // namespace carvel
