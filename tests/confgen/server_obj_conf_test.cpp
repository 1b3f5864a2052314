/*
 * Tests write_server_obj_conf, which writes config/obj.conf, copies it to inst1-obj.conf, backs up
 * both under config/backup and records each backup under its file name. The DNS cases show the
 * IP-only variant is chosen only for the exact lowercase nolog. The failure cases show the steps
 * run in order and stop at the first error: a read-only store stops after the obj.conf record, and
 * a failed write leaves the earlier content and makes no copies. A failed copy returns its own
 * open error.
 */
#include "confgen/server_obj_conf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "confgen/server_writer_fixture.h"
#include "fixtures/expected_server_files.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::expected_server_obj_conf;
using testing::read_file;
using testing::RecordedEntry;
using testing::write_file;

class ServerObjConfTest : public testing::ServerWriterTest {
  protected:
    ErrorMessage run() { return write_server_obj_conf(spec_, open_store()); }
};

// ip_only selects which expected variant of obj.conf the mode should produce.
struct DnsCase {
    const char* dns_mode;
    bool ip_only;
};

TEST_F(ServerObjConfTest, WritesObjConfAndItsThreeCopies) {
    for (const DnsCase& dns :
         std::vector<DnsCase>{{"on", false}, {"off", false}, {"nolog", true}, {"NOLOG", false}}) {
        SCOPED_TRACE(dns.dns_mode);
        spec_.dns_mode = dns.dns_mode;
        ASSERT_FALSE(run());
        const std::string expected = expected_server_obj_conf(install_.server_root(), dns.ip_only);
        EXPECT_EQ(read_file(config("obj.conf")), expected);
        EXPECT_EQ(read_file(config("inst1-obj.conf")), expected);
        EXPECT_EQ(read_file(config("backup/obj.conf")), expected);
        EXPECT_EQ(read_file(config("backup/inst1-obj.conf")), expected);
        // Each mode opens the store anew, so every round starts from the index on disk.
        store_.reset();
    }
}

TEST_F(ServerObjConfTest, RecordsBothBackupsUnderTheirFileNames) {
    ASSERT_FALSE(run());
    EXPECT_EQ(
        close_store_and_read_entries(),
        (std::vector<RecordedEntry>{
            {"obj.conf", config("backup/obj.conf"), config("obj.conf") + "\n"},
            {"inst1-obj.conf", config("backup/inst1-obj.conf"), config("inst1-obj.conf") + "\n"},
        }));
    const std::string expected = expected_server_obj_conf(install_.server_root(), false);
    EXPECT_EQ(read_file(config("backup/obj.conf.1")), expected);
    EXPECT_EQ(read_file(config("backup/inst1-obj.conf.1")), expected);
}

// The obj.conf backup file is written before its record fails, and inst1-obj.conf is never made.
TEST_F(ServerObjConfTest, AReadOnlyStoreStopsAfterTheFirstRecord) {
    EXPECT_EQ(write_server_obj_conf(spec_, open_store(true)).text(), "ERR_CREATE_BACKUP|obj.conf");
    EXPECT_TRUE(fs::exists(config("backup/obj.conf")));
    EXPECT_FALSE(fs::exists(config("inst1-obj.conf")));
}

TEST_F(ServerObjConfTest, AMissingConfigDirectoryIsReported) {
    fs::remove_all(instance("config"));
    BackupStore store;
    store.state = 1;
    EXPECT_EQ(write_server_obj_conf(spec_, store).text(),
              "ERR_FILE_WRITE|" + config("obj.conf") + "|No such file or directory");
}

TEST_F(ServerObjConfTest, AFullDiskIsReportedAndNothingIsCopied) {
    write_file(config("obj.conf"), "previous\n");
    ScopedFileFault full(FileCall::write, 1, ENOSPC, config("obj.conf"));
    EXPECT_EQ(run().text(), "ERR_FILE_WRITE|" + config("obj.conf") + "|No space left on device");
    EXPECT_EQ(read_file(config("obj.conf")), "previous\n");
    EXPECT_FALSE(fs::exists(config("backup/obj.conf")));
    EXPECT_FALSE(fs::exists(config("inst1-obj.conf")));
}

TEST_F(ServerObjConfTest, AFailedCopyReturnsItsOwnMessage) {
    fs::create_directories(config("inst1-obj.conf"));  // a directory where the copy goes
    EXPECT_EQ(run().text(), "ERR_FILE_OPEN_WRITE|" + config("inst1-obj.conf") + "|Is a directory");
    // The copy fails before its backup, so no backup of inst1-obj.conf exists.
    EXPECT_FALSE(fs::exists(config("backup/inst1-obj.conf")));
}

}  // namespace
}  // namespace carvel
