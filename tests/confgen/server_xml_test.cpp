/*
 * Tests write_server_xml and write_acc_xml, which expand the %%%NAME%%% tokens of
 * server.xml.template and korrin-acc.xml.template into config/server.xml and
 * config/korrin-acc.xml. Values are XML-escaped, and each file is backed up and recorded. The
 * fixture sets every spec field the templates use, and plain_values mirrors those values for the
 * expected-file builders. The kWriters table runs each failure test over both writers, resetting
 * the store between rounds.
 */
#include "confgen/server_xml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "confgen/server_writer_fixture.h"
#include "fixtures/expected_server_files.h"
#include "fixtures/xml_check.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::expected_sample_korrin_acc_xml;
using testing::expected_sample_server_xml;
using testing::JavaConfigValues;
using testing::read_file;
using testing::RecordedEntry;
using testing::write_file;
using testing::xml_parse_errors;

class ServerXmlTest : public testing::ServerWriterTest {
  protected:
    ServerXmlTest() {
        spec_.doc_root = "/srv/docs";
        spec_.jms_port = "7676";
        spec_.jms_user = "jmsadmin";
        spec_.jms_password = "jmspass";
        spec_.java_home = "/opt/java";
        spec_.brk_bin = "/opt/mq/bin";
        spec_.brk_lib = "/opt/mq/lib";
        spec_.default_locale = "en_US";
        spec_.webservices_lib = "/opt/ws/lib";
        spec_.orb_port = "3700";
        spec_.install_config_root = "/etc/korrin";
    }

    // The values of spec_ as the files hold them when none needs escaping.
    JavaConfigValues plain_values() const {
        // The order must follow the fields of JavaConfigValues, since the values are given by
        // position.
        return {install_.server_root(),
                "8080",
                "www.example.com",
                "inst1",
                domain_root_,
                "/srv/docs",
                "7676",
                "jmsadmin",
                "jmspass",
                "/opt/java",
                "/opt/mq/bin",
                "/opt/mq/lib",
                "en_US",
                "/opt/ws/lib",
                "3700",
                "/etc/korrin"};
    }

    std::string template_path(const std::string& name) const {
        return install_.server_root() + "/lib/install/templates/" + name;
    }
};

// Guards the sample templates: if a token is dropped from one, the expansion tests would no longer
// cover that field.
TEST_F(ServerXmlTest, SampleTemplatesUseEveryTokenOfTheirWriter) {
    const std::string server = read_file(template_path("server.xml.template"));
    for (const char* token :
         {"FILE_PREFIX", "SERVER_ROOT", "HTTP_PORT", "SERVER_NAME", "SERVER_ID", "INSTANCE_ROOT",
          "DEFAULT_DOC_ROOT", "JMS_SERVICE_PORT", "JMS_SERVICE_USER_NAME", "JMS_SERVICE_PASSWORD",
          "JAVA_HOME", "BRK_BIN", "BRK_LIB", "DEFAULT_LOCALE", "WEBSERVICES_LIB",
          "ORB_LISTENER1_PORT", "INSTALL_CONFIG_ROOT", "JAVA_SEP"}) {
        EXPECT_NE(server.find("%%%" + std::string(token) + "%%%"), std::string::npos) << token;
    }
    const std::string acc = read_file(template_path("korrin-acc.xml.template"));
    for (const char* token :
         {"SERVER_ROOT", "SERVER_NAME", "ORB_LISTENER1_PORT", "JAVA_SEP", "FILE_PREFIX"}) {
        EXPECT_NE(acc.find("%%%" + std::string(token) + "%%%"), std::string::npos) << token;
    }
}

TEST_F(ServerXmlTest, ExpandsBothSampleTemplatesWhole) {
    BackupStore& store = open_store();
    ASSERT_FALSE(write_server_xml(spec_, store));
    ASSERT_FALSE(write_acc_xml(spec_, store));
    const std::string server = read_file(config("server.xml"));
    const std::string acc = read_file(config("korrin-acc.xml"));
    EXPECT_EQ(server, expected_sample_server_xml(plain_values()));
    EXPECT_EQ(acc, expected_sample_korrin_acc_xml(plain_values()));
    EXPECT_EQ(xml_parse_errors(server), "");
    EXPECT_EQ(xml_parse_errors(acc), "");
    EXPECT_EQ(read_file(config("backup/server.xml")), server);
    EXPECT_EQ(read_file(config("backup/korrin-acc.xml")), acc);
    EXPECT_EQ(
        close_store_and_read_entries(),
        (std::vector<RecordedEntry>{
            {"server.xml", config("backup/server.xml"), config("server.xml") + "\n"},
            {"korrin-acc.xml", config("backup/korrin-acc.xml"), config("korrin-acc.xml") + "\n"},
        }));
}

TEST_F(ServerXmlTest, ValuesHoldingXmlCharactersAreEscaped) {
    // Covers all five reserved characters, each replaced by its entity in the expected values
    // below.
    spec_.jms_password = "p&w<\"x'>";
    spec_.server_name = "a&b.example.com";
    spec_.doc_root = "/srv/<docs>";
    spec_.java_home = "/opt/Jäva 𝄞";  // no reserved character: unchanged
    BackupStore& store = open_store();
    ASSERT_FALSE(write_server_xml(spec_, store));
    ASSERT_FALSE(write_acc_xml(spec_, store));

    JavaConfigValues values = plain_values();
    values.jms_password = "p&amp;w&lt;&quot;x&apos;&gt;";
    values.server_name = "a&amp;b.example.com";
    values.doc_root = "/srv/&lt;docs&gt;";
    values.java_home = "/opt/Jäva 𝄞";
    const std::string server = read_file(config("server.xml"));
    const std::string acc = read_file(config("korrin-acc.xml"));
    EXPECT_EQ(server, expected_sample_server_xml(values));
    EXPECT_EQ(acc, expected_sample_korrin_acc_xml(values));
    EXPECT_EQ(xml_parse_errors(server), "");
    EXPECT_EQ(xml_parse_errors(acc), "");
}

// A probe template shows that JAVA_SEP and FILE_PREFIX expand to fixed text rather than spec
// values. It also shows that a null field and an unknown token are both left as written.
TEST_F(ServerXmlTest, UnsetFieldsAndUnknownTokensStayAsWritten) {
    write_file(template_path("server.xml.template"),
               "<?xml version=\"1.0\"?>\n"
               "<probe>\n"
               "  <fixed>no token on this line</fixed>\n"
               "  <instance root=\"%%%INSTANCE_ROOT%%%\" id=\"%%%SERVER_ID%%%\"/>\n"
               "  <fixed-values sep=\"%%%JAVA_SEP%%%\" prefix=\"%%%FILE_PREFIX%%%\"/>\n"
               "  <unset port=\"%%%JMS_SERVICE_PORT%%%\" unknown=\"%%%NOT_A_TOKEN%%%\"/>\n"
               "</probe>\n");
    spec_.jms_port = nullptr;
    ASSERT_FALSE(write_server_xml(spec_, open_store()));
    EXPECT_EQ(read_file(config("server.xml")),
              "<?xml version=\"1.0\"?>\n"
              "<probe>\n"
              "  <fixed>no token on this line</fixed>\n"
              "  <instance root=\"" +
                  domain_root_ +
                  "\" id=\"inst1\"/>\n"
                  "  <fixed-values sep=\";\" prefix=\"file:/\"/>\n"
                  "  <unset port=\"%%%JMS_SERVICE_PORT%%%\" unknown=\"%%%NOT_A_TOKEN%%%\"/>\n"
                  "</probe>\n");
}

struct TemplateCase {
    const char* name;
    ErrorMessage (*writer)(const InstanceSpec&, BackupStore&);
    const char* template_name;
    const char* target;
    const char* backup_message;
};

// The acc writer's record error names the file korrin_acc.xml, with an underscore, unlike its
// target name.
const std::vector<TemplateCase> kWriters = {
    {"server.xml", write_server_xml, "server.xml.template", "server.xml", "server.xml"},
    {"korrin-acc.xml", write_acc_xml, "korrin-acc.xml.template", "korrin-acc.xml",
     "korrin_acc.xml"},
};

TEST_F(ServerXmlTest, AMissingTemplateNamesTheTargetAndTheTemplate) {
    for (const TemplateCase& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        // Each round removes only its own writer's template, so the other writer's template is
        // unaffected.
        fs::remove(template_path(writer.template_name));
        EXPECT_EQ(writer.writer(spec_, open_store()).text(),
                  "ERR_CREATE_MESG|" + config(writer.target) + "|ERR_OPEN_TEMPLATE_FILE|" +
                      template_path(writer.template_name));
        EXPECT_FALSE(fs::exists(config(std::string("backup/") + writer.target)));
        store_.reset();
    }
}

TEST_F(ServerXmlTest, AFullDiskIsReportedThroughTheTemplateMessage) {
    for (const TemplateCase& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        write_file(config(writer.target), "previous\n");
        // The write error is nested inside the ERR_CREATE_MESG message for the target, and the
        // earlier content survives.
        ScopedFileFault full(FileCall::write, 1, ENOSPC, config(writer.target));
        EXPECT_EQ(writer.writer(spec_, open_store()).text(),
                  "ERR_CREATE_MESG|" + config(writer.target) + "|ERR_FILE_WRITE|" +
                      config(writer.target) + "|No space left on device");
        EXPECT_EQ(read_file(config(writer.target)), "previous\n");
        EXPECT_FALSE(fs::exists(config(std::string("backup/") + writer.target)));
        store_.reset();
    }
}

TEST_F(ServerXmlTest, AFailedRecordNamesTheFile) {
    for (const TemplateCase& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        // With a read-only store the backup copy is still written; only recording it fails.
        EXPECT_EQ(writer.writer(spec_, open_store(true)).text(),
                  std::string("ERR_CREATE_BACKUP|") + writer.backup_message);
        EXPECT_TRUE(fs::exists(config(std::string("backup/") + writer.target)));
        store_.reset();
    }
}

}  // namespace
}  // namespace carvel
