/*
 * Tests write_server_init_conf, which writes the instance's init.conf plus a backup and, when the
 * administration server's init.conf exists, appends its language lines. It also makes
 * generated.inst1.acl and its genwork working copy and records the files in the backup store.
 * run() opens a fresh writable store on every call, so loops reset store_ between rounds. The
 * fault tests use ScopedFileFault and a temporary RLIMIT_FSIZE to force failures, then check which
 * files and records survive.
 */
#include "confgen/server_init_conf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "confgen/server_writer_fixture.h"
#include "fixtures/expected_server_files.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::expected_generated_acl;
using testing::expected_server_init_conf;
using testing::read_file;
using testing::RecordedEntry;
using testing::ServerInitConfValues;
using testing::write_file;

class ServerInitConfTest : public testing::ServerWriterTest {
  protected:
    // Only the DNS value and the copied language lines vary between cases; the other values match
    // the fixture's spec.
    ServerInitConfValues expected_values(std::string dns = "off", std::string language = "") {
        return {install_.server_root(), "inst1", "www.example.com",
                std::move(dns),         "off",   std::move(language)};
    }
    std::string acl() const { return config("generated.inst1.acl"); }
    std::string work_copy() const { return config("genwork.inst1.acl"); }

    // The fixture only lays out the instance, so the administration server's config directory is
    // made here.
    void write_admin_init_conf(const std::string& text) {
        fs::create_directories(fs::path(admin_init_conf()).parent_path());
        write_file(admin_init_conf(), text);
    }

    ErrorMessage run() { return write_server_init_conf(spec_, open_store()); }
};

struct DnsCase {
    const char* dns_mode;
    const char* written;
};

TEST_F(ServerInitConfTest, DnsLineFollowsTheModeAndOnlyExactNologMeansOn) {
    // Only the exact lowercase nolog is written as on; NOLOG, which differs only in case, is
    // copied through unchanged.
    for (const DnsCase& dns :
         std::vector<DnsCase>{{"on", "on"}, {"off", "off"}, {"nolog", "on"}, {"NOLOG", "NOLOG"}}) {
        SCOPED_TRACE(dns.dns_mode);
        spec_.dns_mode = dns.dns_mode;
        ASSERT_FALSE(run());
        EXPECT_EQ(read_file(config("init.conf")),
                  expected_server_init_conf(expected_values(dns.written)));
        EXPECT_EQ(read_file(config("backup/init.conf")), read_file(config("init.conf")));
        // Drops the store so the next round's run() opens it again from the index on disk.
        store_.reset();
    }
}

TEST_F(ServerInitConfTest, SecurityAndIdentityAreWrittenVerbatim) {
    spec_.security = "on";
    spec_.server_name = "Hôst.example.com";
    ASSERT_FALSE(run());
    ServerInitConfValues values = expected_values();
    values.security = "on";
    values.server_name = "Hôst.example.com";
    EXPECT_EQ(read_file(config("init.conf")), expected_server_init_conf(values));
}

struct LanguageCase {
    const char* name;
    std::string admin_init_conf;
    std::string copied;
};

TEST_F(ServerInitConfTest, LanguageLinesOfTheAdministrationServerAreCopiedWhole) {
    // A line of 100000 characters proves that long lines are copied whole, not cut.
    const std::string long_line = "DefaultLanguage " + std::string(100000, 'x');
    // These cases show that matching is case-sensitive, since clientlanguage is skipped. A line is
    // emitted once for each keyword it holds, so a line with two keywords appears twice and one
    // with three appears three times. A missing final line end gets one added, and CR LF becomes
    // LF.
    const std::vector<LanguageCase> cases = {
        {"plain",
         "ServerName admin\nClientLanguage en\nRqThrottle 12\nAdminLanguage de\nDefaultLanguage "
         "fr\nclientlanguage lower\n",
         "ClientLanguage en\nAdminLanguage de\nDefaultLanguage fr\n"},
        {"two words on one line", "AdminLanguage en DefaultLanguage en\n",
         "AdminLanguage en DefaultLanguage en\nAdminLanguage en DefaultLanguage en\n"},
        {"all three words, in the order of the tests",
         "DefaultLanguage ClientLanguage AdminLanguage\n",
         "DefaultLanguage ClientLanguage AdminLanguage\n"
         "DefaultLanguage ClientLanguage AdminLanguage\n"
         "DefaultLanguage ClientLanguage AdminLanguage\n"},
        {"last line without line end", "ClientLanguage en\nDefaultLanguage de",
         "ClientLanguage en\nDefaultLanguage de\n"},
        {"CR LF line ends", "ServerName admin\r\nClientLanguage en\r\nAdminLanguage de\r\n",
         "ClientLanguage en\nAdminLanguage de\n"},
        {"a very long line", "ClientLanguage en\n" + long_line + "\nAdminLanguage de\n",
         "ClientLanguage en\n" + long_line + "\nAdminLanguage de\n"},
        {"no language line", "ServerName admin\n", ""},
    };
    for (const LanguageCase& language : cases) {
        SCOPED_TRACE(language.name);
        // Each round overwrites the admin file, so only that round's lines can be copied.
        write_admin_init_conf(language.admin_init_conf);
        ASSERT_FALSE(run());
        EXPECT_EQ(read_file(config("init.conf")),
                  expected_server_init_conf(expected_values("off", language.copied)));
        store_.reset();
    }
}

TEST_F(ServerInitConfTest, WithoutAdministrationServerTheTailFollowsTheSecurityLine) {
    ASSERT_FALSE(fs::exists(admin_init_conf()));
    ASSERT_FALSE(run());
    EXPECT_EQ(read_file(config("init.conf")), expected_server_init_conf(expected_values()));
}

// The second run must rewrite init.conf with the new DNS mode yet leave both edited ACL files
// alone, because existing ACLs are kept.
TEST_F(ServerInitConfTest, MakesBothAclFilesOnceAndKeepsThemOnARerun) {
    ASSERT_FALSE(run());
    EXPECT_EQ(read_file(acl()), expected_generated_acl());
    EXPECT_EQ(read_file(work_copy()), expected_generated_acl());
    store_.reset();

    write_file(acl(), "edited acl\n");
    write_file(work_copy(), "edited working copy\n");
    write_file(config("init.conf"), "stale\n");
    spec_.dns_mode = "on";
    ASSERT_FALSE(run());
    EXPECT_EQ(read_file(acl()), "edited acl\n");
    EXPECT_EQ(read_file(work_copy()), "edited working copy\n");
    EXPECT_EQ(read_file(config("init.conf")), expected_server_init_conf(expected_values("on")));
}

// Only the ACL exists, so the working copy is made from its current content rather than
// regenerated.
TEST_F(ServerInitConfTest, AMissingWorkingCopyIsMadeFromTheKeptAcl) {
    fs::create_directories(instance("config"));
    write_file(acl(), "kept acl\n");
    ASSERT_FALSE(run());
    EXPECT_EQ(read_file(acl()), "kept acl\n");
    EXPECT_EQ(read_file(work_copy()), "kept acl\n");
}

// The ACL record names the working copy as its path and the ACL path as its description. Both
// entries have numbered .1 copies in config/backup.
TEST_F(ServerInitConfTest, RecordsTheAclWorkingCopyAndTheInitConfBackup) {
    ASSERT_FALSE(run());
    EXPECT_EQ(close_store_and_read_entries(),
              (std::vector<RecordedEntry>{
                  {"inst1.acl", work_copy(), acl() + "\n"},
                  {"init.conf", config("backup/init.conf"), config("init.conf") + "\n"},
              }));
    EXPECT_EQ(read_file(config("backup/inst1.acl.1")), expected_generated_acl());
    EXPECT_EQ(read_file(config("backup/init.conf.1")), read_file(config("init.conf")));
}

// With a read-only store, init.conf, its backup and the ACL are still written; only recording
// init.conf fails.
TEST_F(ServerInitConfTest, AReadOnlyStoreFailsOnlyTheInitConfRecord) {
    EXPECT_EQ(write_server_init_conf(spec_, open_store(true)).text(),
              "ERR_CREATE_BACKUP|init.conf");
    EXPECT_EQ(read_file(config("init.conf")), expected_server_init_conf(expected_values()));
    EXPECT_EQ(read_file(config("backup/init.conf")), read_file(config("init.conf")));
    EXPECT_EQ(read_file(acl()), expected_generated_acl());
}

TEST_F(ServerInitConfTest, AMissingConfigDirectoryFailsBeforeAnyAclIsMade) {
    fs::remove_all(instance("config"));
    fs::create_directories(instance());
    BackupStore store;  // the instance's own store lived in the removed directory
    store.state = 1;
    ErrorMessage failure = write_server_init_conf(spec_, store);
    // The failure comes from writing init.conf, and no config directory or record appears
    // afterwards, so init.conf is written before any ACL.
    EXPECT_EQ(failure.text(),
              "ERR_FILE_WRITE|" + config("init.conf") + "|No such file or directory");
    EXPECT_FALSE(fs::exists(instance("config")));
    EXPECT_TRUE(store.entries.empty());
}

TEST_F(ServerInitConfTest, AFullDiskIsReportedAndNoBackupIsMade) {
    write_file(config("init.conf"), "previous\n");
    // Makes the write to init.conf fail with ENOSPC; the earlier content must survive and no
    // backup may be made.
    ScopedFileFault full(FileCall::write, 1, ENOSPC, config("init.conf"));
    EXPECT_EQ(run().text(), "ERR_FILE_WRITE|" + config("init.conf") + "|No space left on device");
    EXPECT_FALSE(fs::exists(config("backup/init.conf")));
    EXPECT_EQ(read_file(config("init.conf")), "previous\n");
}

// Files may grow only up to a few bytes while it lives; SIGXFSZ is ignored so
// that the write fails with EFBIG instead of ending the process.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        // SIGXFSZ is ignored before the limit drops, so exceeding it cannot kill the test process.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        // Only the soft limit changes; the hard limit is kept, so the destructor can raise it
        // back.
        limit.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    // Restores in reverse order: the limit first, then the signal handler.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_handler_);
    }

  private:
    rlimit previous_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

// With a 64-byte limit the ACL write fails with EFBIG, and the partial file is removed rather than
// kept. The rerun after the limit's scope can therefore regenerate both ACLs instead of treating a
// truncated one as kept.
TEST_F(ServerInitConfTest, AnAclThatCannotBeWrittenWholeIsReportedAndRemoved) {
    BackupStore& store = open_store();
    {
        FileSizeLimit limit(64);
        EXPECT_EQ(write_server_init_conf(spec_, store).text(),
                  "ERR_FILE_WRITE|" + acl() + "|File too large");
    }
    EXPECT_FALSE(fs::exists(acl()));
    EXPECT_FALSE(fs::exists(work_copy()));
    store_.reset();

    ASSERT_FALSE(run());
    EXPECT_EQ(read_file(acl()), expected_generated_acl());
    EXPECT_EQ(read_file(work_copy()), expected_generated_acl());
}

TEST_F(ServerInitConfTest, AnAclThatCannotBeCreatedIsSkipped) {
    // Refusing to create the ACL skips both ACL files without failing the run, and init.conf is
    // still written.
    ScopedFileFault refused(FileCall::create, 1, EACCES, acl());
    ASSERT_FALSE(run());
    EXPECT_FALSE(fs::exists(acl()));
    EXPECT_FALSE(fs::exists(work_copy()));
    EXPECT_EQ(read_file(config("init.conf")), expected_server_init_conf(expected_values()));
}

}  // namespace
}  // namespace carvel
