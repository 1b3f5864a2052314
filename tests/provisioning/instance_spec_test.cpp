/*
 * Tests three parts of the instance record: the defaults, the package flags read from the server
 * root's setup/installed.pkg, and validation of the server identifier and document root.
 * apply_instance_defaults is checked for which fields it resets, which it clears to null and which
 * it leaves alone. read_package_flags is fed one file content after another and compared with an
 * eight-entry array. validate_instance goes through a fixture that holds a provisioning catalog
 * and returns the error text, which is empty on success. When there is an error, the text carries
 * the offending detail after '|'.
 */
#include "provisioning/instance_spec.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>

#include "fixtures/temp_install.h"

namespace carvel {
namespace {

using testing::ProvisioningCatalogScope;
using testing::TempInstall;
using testing::write_file;

using Flags = std::array<int, kPackageFlagCount>;

// Every field below is given a stale value first, so each expectation shows a reset and not an
// untouched default.
TEST(ApplyInstanceDefaults, SetsEveryDefault) {
    TempInstall install;
    InstanceSpec spec;
    spec.icu_lib = "icu";
    spec.domain_name = "example.com";
    spec.server_id = "stale";
    spec.doc_root = "/stale";
    spec.jms_user = "stale";
    spec.selected_packages.fill(7);
    spec.create_server_flag = 1;
    spec.service_name = "stale";
    apply_instance_defaults(install.server_root().c_str(), "host.example.com", spec);

    EXPECT_STREQ(spec.product_type, "https");
    EXPECT_STREQ(spec.product_name, "Orbital, Standard Edition");
    EXPECT_EQ(spec.server_root, install.server_root());
    EXPECT_EQ(spec.domain_root, install.server_root());
    EXPECT_STREQ(spec.server_name, "host.example.com");
    EXPECT_EQ(spec.server_id, nullptr);
    // service_name becomes an empty string, not null, whereas server_id becomes null.
    EXPECT_EQ(spec.service_name, "");
    EXPECT_STREQ(spec.port, "80");
    // The port is set both as the text "80" and as the number 80.
    EXPECT_EQ(spec.port_number, 80);
    EXPECT_EQ(spec.admin_port_number, 8888);
    EXPECT_EQ(spec.admin_user, nullptr);
    EXPECT_EQ(spec.admin_password, nullptr);
    EXPECT_EQ(spec.installed_packages, (Flags{0, 0, 0, 1, 0, 0, 0, 0}));  // the sample's file
    EXPECT_EQ(spec.selected_packages, Flags{});
    EXPECT_EQ(spec.create_server_flag, 0);
    EXPECT_EQ(spec.java_home, nullptr);
    EXPECT_EQ(spec.language, nullptr);
    EXPECT_STREQ(spec.dns_mode, "off");
    EXPECT_STREQ(spec.mail_host, "name-of-mail-server");
    EXPECT_STREQ(spec.security, "off");
    EXPECT_EQ(spec.doc_root, nullptr);
    EXPECT_EQ(spec.jms_user, nullptr);
    // Fields of the first group are not touched.
    EXPECT_STREQ(spec.icu_lib, "icu");
    EXPECT_STREQ(spec.domain_name, "example.com");
}

// Only spaces are skipped: "  C:/product" gives "C:/product", while a leading tab is kept. The
// defaulted domain_root copies the raw argument with its blanks.
TEST(ApplyInstanceDefaults, LeadingBlanksAreSkippedButNotForTheDefaultedDomainRoot) {
    InstanceSpec spec;
    apply_instance_defaults("  C:/product", "h", spec);
    EXPECT_STREQ(spec.server_root, "C:/product");
    EXPECT_STREQ(spec.domain_root, "  C:/product");

    InstanceSpec tab;
    apply_instance_defaults("\tC:/product", "h", tab);
    EXPECT_STREQ(tab.server_root, "\tC:/product");
}

TEST(ApplyInstanceDefaults, KeepsAGivenDomainRoot) {
    InstanceSpec spec;
    spec.domain_root = "/domains/d1";
    apply_instance_defaults("/product", "h", spec);
    EXPECT_STREQ(spec.domain_root, "/domains/d1");
}

TEST(PackageFlags, ReadsWhatTheFileSupplies) {
    TempInstall install;
    const std::string file = install.server_root() + "/setup/installed.pkg";
    struct Case {
        const char* content;
        Flags expected;
    };
    // Missing trailing entries are 0 and entries after the eighth are ignored. Reading stops at
    // the first bad item and keeps the earlier values. A blank before a number is accepted, but
    // one before ':' is not. Signs are allowed.
    const Case cases[] = {
        {"1:0:0:1:0:0:0:0", {1, 0, 0, 1, 0, 0, 0, 0}},
        {"1:0:0:0\n", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"1:2:3:4:5:6:7:8:9:10", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"5:6:7:8:1:2:3:4", {5, 6, 7, 8, 1, 2, 3, 4}},  // the last colon may be missing
        {" 1 :2", {1, 0, 0, 0, 0, 0, 0, 0}},            // a blank before ':' stops the reading
        {"1:x:3", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"-1:+2", {-1, 2, 0, 0, 0, 0, 0, 0}},
        {"1:99999999999:3", {1, 0, 0, 0, 0, 0, 0, 0}},  // out of range: stop, never wrap
        {"", {}},
        {"garbage", {}},
    };
    for (const Case& c : cases) {
        // The same file is rewritten for each case, so no earlier content is left over.
        write_file(file, c.content);
        EXPECT_EQ(read_package_flags(install.server_root().c_str()), c.expected) << c.content;
    }
}

TEST(PackageFlags, MissingOrUnreadableFileGivesZeros) {
    TempInstall install;
    // A missing root, a null root and a directory in place of installed.pkg all give eight zeros.
    EXPECT_EQ(read_package_flags(install.path("nowhere").c_str()), Flags{});
    EXPECT_EQ(read_package_flags(nullptr), Flags{});
    std::filesystem::remove(install.server_root() + "/setup/installed.pkg");
    std::filesystem::create_directory(install.server_root() + "/setup/installed.pkg");
    EXPECT_EQ(read_package_flags(install.server_root().c_str()), Flags{});
}

// The fields set between the two calls are cleared or reset by the second call.
TEST(ApplyInstanceDefaults, SecondCallResetsTheRecord) {
    TempInstall install;
    InstanceSpec spec;
    apply_instance_defaults(install.server_root().c_str(), "h", spec);
    spec.server_id = "server1";
    spec.port = "8080";
    spec.doc_root = "/docs";
    spec.jms_port = "7676";
    spec.jms_user = "admin";
    spec.jms_password = "secret";
    apply_instance_defaults(install.server_root().c_str(), "h", spec);
    EXPECT_EQ(spec.server_id, nullptr);
    EXPECT_STREQ(spec.port, "80");
    EXPECT_EQ(spec.doc_root, nullptr);
    EXPECT_EQ(spec.jms_port, nullptr);
    EXPECT_EQ(spec.jms_user, nullptr);
    EXPECT_EQ(spec.jms_password, nullptr);
}

class ValidateInstanceTest : public ::testing::Test {
  protected:
    std::string validate(const char* server_id, const char* doc_root) {
        InstanceSpec spec;
        spec.server_id = server_id;
        spec.doc_root = doc_root;
        // An empty text means the record passed validation.
        return std::string(validate_instance(spec).text());
    }
    TempInstall install_;
    ProvisioningCatalogScope catalog_{install_.server_root()};
};

TEST_F(ValidateInstanceTest, ServerIdentifiers) {
    struct Case {
        const char* id;
        const char* expected;
    };
    // The first offending character is reported. "", "." and ".." are reserved, and null reports
    // as reserved with an empty detail. Other dot names such as "..." and ".hidden" pass.
    const Case cases[] = {
        {"server_1-x.y", ""},
        {"my server", "ERR_ILLEGAL_SERVER_ID| "},
        {"a/b", "ERR_ILLEGAL_SERVER_ID|/"},
        {"a\\b", "ERR_ILLEGAL_SERVER_ID|\\"},
        {"x$y&z", "ERR_ILLEGAL_SERVER_ID|$"},  // the first offending character
        {"q'", "ERR_ILLEGAL_SERVER_ID|'"},
        {"{}", "ERR_ILLEGAL_SERVER_ID|{"},
        {"", "ERR_RESERVED_SERVER_ID|"},
        {".", "ERR_RESERVED_SERVER_ID|."},
        {"..", "ERR_RESERVED_SERVER_ID|.."},
        {nullptr, "ERR_RESERVED_SERVER_ID|"},
        {"...", ""},
        {".hidden", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate(c.id, "/docs"), c.expected) << (c.id ? c.id : "(null)");
    }
    // Each forbidden character is tried in second place, after 's', so the whole identifier is
    // scanned and not just its first character.
    for (char c : std::string("/ &;`'\"|*!?~<>^()[]{}$\\")) {
        const char id[] = {'s', c, '\0'};
        EXPECT_EQ(validate(id, "/docs"), std::string("ERR_ILLEGAL_SERVER_ID|") + c);
    }
}

TEST_F(ValidateInstanceTest, DocumentRoots) {
    struct Case {
        const char* doc_root;
        bool passes;
    };
    // A root must start with '/' or '\', or with a drive letter followed by a slash. "C:docs" is
    // drive-relative and fails. The error carries no detail.
    const Case cases[] = {
        {"/docs", true}, {"\\docs", true}, {"C:/docs", true}, {"C:\\docs", true},
        {"d:/x", true},  {"/", true},      {"docs", false},   {"C:docs", false},
        {"", false},     {"C:", false},    {nullptr, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validate("server1", c.doc_root), c.passes ? "" : "ERR_DOC_ROOT")
            << (c.doc_root ? c.doc_root : "(null)");
    }
}

TEST_F(ValidateInstanceTest, ServerIdentifierIsTestedFirst) {
    // Both values are invalid, and only the identifier error is reported.
    EXPECT_EQ(validate("a b", "relative"), "ERR_ILLEGAL_SERVER_ID| ");
}

}  // namespace
}  // namespace carvel
