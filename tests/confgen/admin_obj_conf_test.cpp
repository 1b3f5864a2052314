/*
 * Tests the obj.conf and userclass.obj.conf writers. obj.conf depends only on domain_name: it
 * becomes "*.<domain>", or "*" when the name is null or empty. userclass.obj.conf gains its J2EE
 * parts when the fourth package flag is set in either the installed or the selected flags. Each
 * write also leaves an identical backup copy.
 */
#include "confgen/admin_obj_conf.h"

#include <gtest/gtest.h>

#include <string>

#include "confgen/admin_domain.h"
#include "fixtures/expected_admin_files.h"

namespace carvel {
namespace {

using testing::AdminDomainTest;
using testing::expected_admin_obj_conf;
using testing::expected_userclass_obj_conf;
using testing::read_file;

using AdminObjConfTest = AdminDomainTest;

TEST_F(AdminObjConfTest, WritesObjConfWholeWithTheDomainPattern) {
    struct Case {
        const char* domain_name;
        const char* admdns;
        int package_flags;
    };
    // The package flags never change obj.conf.
    for (const Case& c : {Case{"example.com", "*.example.com", 0},
                          Case{"corp.example.org", "*.corp.example.org", 1}, Case{nullptr, "*", 0},
                          Case{"", "*", 1}}) {
        SCOPED_TRACE(c.admdns);
        spec_.domain_name = c.domain_name;
        // fill sets every flag to the same value, so the cases cover both all-clear and all-set
        // packages.
        spec_.installed_packages.fill(c.package_flags);
        spec_.selected_packages.fill(c.package_flags);
        ASSERT_EQ(write_admin_obj_conf(spec_, *store_).text(), "");
        const std::string expected = expected_admin_obj_conf(domain_root_, c.admdns);
        EXPECT_EQ(read_file(config("obj.conf")), expected);
        EXPECT_EQ(read_file(backup("obj.conf")), expected);
    }
}

TEST_F(AdminObjConfTest, UserclassObjConfHasItsJ2eePartsOnlyWithTheFourthPackage) {
    using Flags = std::array<int, kPackageFlagCount>;
    struct Case {
        Flags installed;
        Flags selected;
        bool j2ee;
    };
    const Flags none{};
    // Index 3 is the fourth flag. all_but_fourth shows that every other flag together still leaves
    // out the J2EE parts.
    const Flags fourth{0, 0, 0, 1, 0, 0, 0, 0};
    const Flags all_but_fourth{1, 1, 1, 0, 1, 1, 1, 1};
    const Case cases[] = {{none, none, false},
                          {all_but_fourth, all_but_fourth, false},
                          {fourth, none, true},
                          {none, fourth, true},
                          {fourth, fourth, true}};
    int index = 0;
    for (const Case& c : cases) {
        // The cases have no names, so the trace shows the case's index.
        SCOPED_TRACE(index++);
        spec_.installed_packages = c.installed;
        spec_.selected_packages = c.selected;
        ASSERT_EQ(write_userclass_obj_conf(spec_, *store_).text(), "");
        const std::string expected = expected_userclass_obj_conf(install_.server_root(), c.j2ee);
        EXPECT_EQ(read_file(config("userclass.obj.conf")), expected);
        EXPECT_EQ(read_file(backup("userclass.obj.conf")), expected);
    }
}

}  // namespace
}  // namespace carvel
