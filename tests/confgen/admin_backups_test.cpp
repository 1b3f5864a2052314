/*
 * Checks that the administration writers record each file they write in the backup index, in the
 * order they write it. The writers for init.conf, obj.conf, userclass.obj.conf and server.xml run
 * in turn against the fixture's writable store. The store is then closed and the same index is
 * reopened through a fresh store. Each entry's name, path, version and description is compared,
 * and so is the text of its versioned copy in the backup directory.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "confgen/admin_domain.h"
#include "confgen/admin_init_conf.h"
#include "confgen/admin_obj_conf.h"
#include "confgen/admin_server_xml.h"
#include "fixtures/expected_admin_files.h"
#include "support/backup_store.h"

namespace carvel {
namespace {

using testing::admin_server_xml_template;
using testing::AdminDomainTest;
using testing::expected_admin_acl;
using testing::expected_admin_init_conf;
using testing::expected_admin_obj_conf;
using testing::expected_admin_server_xml;
using testing::expected_userclass_obj_conf;
using testing::read_file;
using testing::set_admin_server_xml_sample;
using testing::write_file;

using AdminBackupsTest = AdminDomainTest;

TEST_F(AdminBackupsTest, IndexRecordsEveryWrittenFileInOrder) {
    set_admin_server_xml_sample(spec_);
    // The server.xml writer's template is placed under the installation's templates directory
    // before any writer runs.
    write_file(templates("server.xml.template.admin"), admin_server_xml_template());
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
    ASSERT_EQ(write_admin_obj_conf(spec_, *store_).text(), "");
    ASSERT_EQ(write_userclass_obj_conf(spec_, *store_).text(), "");
    ASSERT_EQ(write_admin_server_xml(spec_, *store_).text(), "");
    // Closing takes the store by move, which leaves store_ null, and must return 0 before the
    // index is read back.
    ASSERT_EQ(close_backup_store(std::move(store_)), 0);

    std::unique_ptr<BackupStore> read_back =
        open_backup_store(install_.server_root().c_str(), index_path().c_str(), true);
    ASSERT_NE(read_back, nullptr);

    struct Expected {
        std::string name;
        std::string path;
        std::string description;
        std::string copy;
    };
    // The ACL comes first because write_admin_init_conf records the ACL's working copy before
    // init.conf. For the ACL, the entry's path is the genwork file and its description names the
    // generated file. The other entries use backup(name) as the path and config(name) as the
    // description, each description ending in a newline.
    const std::vector<Expected> expected = {
        {"admin-server.acl", config("genwork.admin-server.acl"),
         config("generated.admin-server.acl") + "\n", expected_admin_acl(domain_root_, "admin")},
        {"init.conf", backup("init.conf"), config("init.conf") + "\n",
         expected_admin_init_conf(domain_root_, install_.server_root(), "admin.example.com", "off",
                                  "off")},
        {"obj.conf", backup("obj.conf"), config("obj.conf") + "\n",
         expected_admin_obj_conf(domain_root_, "*.example.com")},
        {"userclass.obj.conf", backup("userclass.obj.conf"), config("userclass.obj.conf") + "\n",
         expected_userclass_obj_conf(install_.server_root(), false)},
        {"server.xml", backup("server.xml"), config("server.xml") + "\n",
         expected_admin_server_xml(domain_root_, install_.server_root())},
    };
    ASSERT_EQ(read_back->entries.size(), expected.size());
    for (size_t index = 0; index < expected.size(); ++index) {
        const BackupEntry& entry = read_back->entries[index];
        SCOPED_TRACE(expected[index].name);
        EXPECT_EQ(entry.name, expected[index].name);
        EXPECT_EQ(entry.path, expected[index].path);
        // Each file is written once into an empty index, so every entry is at version 1.
        EXPECT_EQ(entry.version, 1);
        EXPECT_EQ(entry.description, expected[index].description);
        // The stored copy is named after the entry plus "." and its version, so init.conf's copy
        // is backup/init.conf.1.
        EXPECT_EQ(read_file(backup(expected[index].name + ".1")), expected[index].copy);
    }
    // There is one tag per recorded file. The first tag holds one item and the last holds all
    // five.
    ASSERT_EQ(read_back->tags.size(), expected.size());
    EXPECT_EQ(read_back->tags.front().items.size(), 1u);
    EXPECT_EQ(read_back->tags.back().items.size(), expected.size());
}

}  // namespace
}  // namespace carvel
