/*
 * Tests the files that write_admin_init_conf produces. init.conf and its backup copy must match
 * the expected text for several dns_mode and security settings. The generated ACL and its genwork
 * working copy must name the admin user. On a rerun the existing ACLs are kept while init.conf is
 * rewritten from the current spec. Each test starts from the fixture's fresh domain and empty
 * backup index.
 */
#include "confgen/admin_init_conf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "confgen/admin_domain.h"
#include "fixtures/expected_admin_files.h"

namespace carvel {
namespace {

using testing::AdminDomainTest;
using testing::expected_admin_acl;
using testing::expected_admin_init_conf;
using testing::read_file;
using testing::write_file;

using AdminInitConfTest = AdminDomainTest;

TEST_F(AdminInitConfTest, WritesInitConfWholeForEachDnsMode) {
    struct Case {
        const char* dns_mode;
        const char* dns_line_value;
        const char* security;
    };
    // "nolog" and "on" both put "on" in the DNS line and "off" puts "off". Upper-case "NOLOG" is
    // copied through unchanged, so only the lower-case spelling is mapped.
    for (const Case& c : {Case{"nolog", "on", "off"}, Case{"off", "off", "on"},
                          Case{"on", "on", "off"}, Case{"NOLOG", "NOLOG", "off"}}) {
        SCOPED_TRACE(c.dns_mode);
        spec_.dns_mode = c.dns_mode;
        spec_.security = c.security;
        ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
        const std::string expected =
            expected_admin_init_conf(domain_root_, install_.server_root(), "admin.example.com",
                                     c.dns_line_value, c.security);
        EXPECT_EQ(read_file(config("init.conf")), expected);
        // The backup copy of init.conf must hold the same text as the live file.
        EXPECT_EQ(read_file(backup("init.conf")), expected);
    }
}

TEST_F(AdminInitConfTest, WritesGeneratedAclAndItsWorkingCopyWhole) {
    spec_.admin_user = "root-admin";
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
    const std::string expected = expected_admin_acl(domain_root_, "root-admin");
    EXPECT_EQ(read_file(config("generated.admin-server.acl")), expected);
    EXPECT_EQ(read_file(config("genwork.admin-server.acl")), expected);
}

TEST_F(AdminInitConfTest, RerunKeepsBothAclsAndRewritesInitConf) {
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
    const std::string edited_work = expected_admin_acl(domain_root_, "admin") + "# edited\n";
    // The working copy is edited so the rerun can show it is left untouched.
    write_file(config("genwork.admin-server.acl"), edited_work);

    // A new admin user must not reach the kept ACL, but the new dns_mode must reach init.conf
    // ("nolog" gives "on").
    spec_.admin_user = "someone-else";
    spec_.dns_mode = "nolog";
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");

    EXPECT_EQ(read_file(config("generated.admin-server.acl")),
              expected_admin_acl(domain_root_, "admin"));
    EXPECT_EQ(read_file(config("genwork.admin-server.acl")), edited_work);
    EXPECT_EQ(read_file(config("init.conf")),
              expected_admin_init_conf(domain_root_, install_.server_root(), "admin.example.com",
                                       "on", "off"));
}

TEST_F(AdminInitConfTest, RemakesAMissingWorkingCopyFromTheKeptAcl) {
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
    std::filesystem::remove(config("genwork.admin-server.acl"));
    spec_.admin_user = "someone-else";
    // The working copy is rebuilt from the kept generated ACL, which still names "admin", not from
    // the changed spec.
    ASSERT_EQ(write_admin_init_conf(spec_, *store_).text(), "");
    EXPECT_EQ(read_file(config("genwork.admin-server.acl")),
              expected_admin_acl(domain_root_, "admin"));
}

}  // namespace
}  // namespace carvel
