/*
 * Tests the writer of the administration server's server.xml. The fixture loads a sample spec and
 * writes both the admin template and a decoy server template for the same target, so output from
 * the decoy would fail the comparison. The tests check three things: full token expansion with XML
 * escaping and a matching backup, a null value leaving its token unexpanded, and a missing admin
 * template yielding a nested error with no content, no backup and no store entry.
 */
#include "confgen/admin_server_xml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "confgen/admin_domain.h"
#include "fixtures/expected_admin_files.h"
#include "fixtures/xml_check.h"

namespace carvel {
namespace {

using testing::admin_server_xml_template;
using testing::AdminDomainTest;
using testing::expected_admin_server_xml;
using testing::read_file;
using testing::set_admin_server_xml_sample;
using testing::write_file;
using testing::xml_parse_errors;

class AdminServerXmlTest : public AdminDomainTest {
  protected:
    void SetUp() override {
        AdminDomainTest::SetUp();
        set_admin_server_xml_sample(spec_);
        write_file(templates("server.xml.template.admin"), admin_server_xml_template());
        // The server's template of the same target name must never be read.
        write_file(templates("server.xml.template"), "<server id=\"%%%SERVER_ID%%%\"/>\n");
    }
};

TEST_F(AdminServerXmlTest, ExpandsEveryTokenOfTheAdminTemplateEscaped) {
    // An empty message text means success; ASSERT stops the test before files that were never
    // written are compared.
    ASSERT_EQ(write_admin_server_xml(spec_, *store_).text(), "");
    const std::string written = read_file(config("server.xml"));
    EXPECT_EQ(written, expected_admin_server_xml(domain_root_, install_.server_root()));
    EXPECT_EQ(xml_parse_errors(written), "");
    EXPECT_EQ(read_file(backup("server.xml")), written);
}

TEST_F(AdminServerXmlTest, LeavesTheTokenOfANullValueAsWritten) {
    spec_.jms_password = nullptr;
    ASSERT_EQ(write_admin_server_xml(spec_, *store_).text(), "");
    std::string expected = expected_admin_server_xml(domain_root_, install_.server_root());
    // The expected file holds the escaped password, so that span is swapped back for the raw token
    // the writer is expected to leave untouched.
    const std::string escaped_password = "p&amp;ss&quot;w&apos;rd";
    expected.replace(expected.find(escaped_password), escaped_password.size(),
                     "%%%JMS_SERVICE_PASSWORD%%%");
    EXPECT_EQ(read_file(config("server.xml")), expected);
}

TEST_F(AdminServerXmlTest, MissingAdminTemplateFailsWithoutFallingBackOrRecording) {
    std::filesystem::remove(templates("server.xml.template.admin"));
    const std::string target = config("server.xml");
    EXPECT_EQ(write_admin_server_xml(spec_, *store_).text(),
              "ERR_CREATE_MESG|" + target + "|ERR_OPEN_TEMPLATE_FILE|" +
                  templates("server.xml.template.admin"));
    // No content may be read from the target, and neither a backup nor a store record may exist,
    // because the failure comes before either step.
    EXPECT_EQ(read_file(target), "");
    EXPECT_FALSE(std::filesystem::exists(backup("server.xml")));
    EXPECT_TRUE(store_->entries.empty());
}

}  // namespace
}  // namespace carvel
