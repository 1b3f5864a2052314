// The domain file's reader: what a valid file gives, and for each kind of
// mistake the message with its line and column.
#include "tools/carvelctl/domain_file.h"

#include <gtest/gtest.h>

namespace carvel::cli {
namespace {

// Every text below that starts with kHead has its own lines counted from 2 in the expected
// messages; rows without it test a missing or a relative server_root.
constexpr const char* kHead = "server_root = \"/opt/korrin\"\n";  // line 1

// Parses a full file and checks how defaults, the top-level roots and password sources are merged
// into each instance's record.
TEST(DomainFile, GivesEachInstanceItsRecord) {
    const std::string text = std::string(kHead) +
                             "domain_root = \"/srv/d1/\"\n"
                             "[defaults]\n"
                             "java_home = \"/opt/java\"\n"
                             "jms_password_env = \"JMS_PW\"\n"
                             "admin_user = \"root\"\n"
                             "[admin]\n"
                             "admin_password_file = \"/etc/admin.pw\"\n"
                             "port = 8888\n"
                             "[[instance]]\n"
                             "server_id = \"shop\"\n"
                             "port = 8080\n"
                             "java_home = \"/opt/jdk\"\n"
                             "jms_password_file = \"/etc/shop.pw\"\n"
                             "[[instance]]\n"
                             "server_id = \"old\"\n"
                             "state = \"absent\"\n"
                             "purge = true\n";
    DomainFile domain;
    std::string error;
    ASSERT_TRUE(parse_domain_file(text, "d.toml", domain, error)) << error;
    EXPECT_EQ(domain.server_root, "/opt/korrin");
    // The trailing slash of "/srv/d1/" is dropped.
    EXPECT_EQ(domain.domain_root, "/srv/d1");
    ASSERT_EQ(domain.instances.size(), 3u);

    const WantedInstance& admin = domain.instances[0];
    EXPECT_FALSE(admin.server);
    EXPECT_EQ(admin.server_id, "admin-server");
    EXPECT_EQ(admin.line, 7);
    // The integer port 8888 is held as the text "8888". Password sources do not appear among the
    // values; they are kept in secrets.
    EXPECT_EQ(admin.values, (std::map<std::string, std::string>{{"admin_user", "root"},
                                                                {"domain_root", "/srv/d1"},
                                                                {"java_home", "/opt/java"},
                                                                {"port", "8888"},
                                                                {"server_root", "/opt/korrin"}}));
    EXPECT_EQ(admin.secrets.at("admin_password").file, "/etc/admin.pw");
    EXPECT_EQ(admin.secrets.at("jms_password").env, "JMS_PW");

    const WantedInstance& shop = domain.instances[1];
    EXPECT_TRUE(shop.server && shop.present && !shop.purge);
    // The defaults' administrator is no field of a server instance.
    EXPECT_EQ(shop.values, (std::map<std::string, std::string>{{"domain_root", "/srv/d1"},
                                                               {"java_home", "/opt/jdk"},
                                                               {"port", "8080"},
                                                               {"server_id", "shop"},
                                                               {"server_root", "/opt/korrin"}}));
    // Its own password source replaces the defaults' one.
    EXPECT_EQ(shop.secrets.at("jms_password").file, "/etc/shop.pw");
    // A source given by file leaves env empty.
    EXPECT_EQ(shop.secrets.at("jms_password").env, "");
    EXPECT_EQ(shop.secrets.count("admin_password"), 0u);

    const WantedInstance& old = domain.instances[2];
    EXPECT_FALSE(old.present);
    EXPECT_TRUE(old.purge);
    EXPECT_EQ(old.line, 15);
}

// With only server_root, domain_root copies it and no instance is made.
TEST(DomainFile, TheDomainRootDefaultsToTheServerRoot) {
    DomainFile domain;
    std::string error;
    ASSERT_TRUE(parse_domain_file(kHead, "d.toml", domain, error)) << error;
    EXPECT_EQ(domain.domain_root, "/opt/korrin");
    EXPECT_TRUE(domain.instances.empty());
}

struct Mistake {
    const char* name;
    std::string text;
    // When it ends with a blank, as in a syntax error, only this prefix is compared.
    std::string message;  // after "d.toml:"
};

// Builds the expected rejection of id, quoted as given; four rows use it.
std::string not_an_identifier(const std::string& id) {
    return "\"" + id +
           "\" is no server identifier: it names a directory of its own in the domain root and "
           "a service, so it is not \".\" or \"..\" and holds no slash, blank, quote, control "
           "character or shell special character.";
}

// Columns count from 1: "port = " is 7 characters, so column 8 is where the missing value should
// start; "server_id = " is 12, so column 13 is its value's opening quote; an unknown key is
// reported at column 1.
const Mistake kMistakes[] = {
    {"Syntax", std::string(kHead) + "port = \n", "2:8: "},
    // A character the parser's own tables once classified wrongly.
    {"NonAsciiBareKey",
     std::string(kHead) + "gr\xC3\xB6\xC3\x9F"
                          "e = 1\n",
     "2:3: "},
    {"UnknownTopKey", std::string(kHead) + "colour = \"blue\"\n", "2:1: unknown key colour here."},
    {"FieldOfTheOtherKind",
     std::string(kHead) + "[[instance]]\nserver_id = \"a\"\nadmin_user = \"x\"\n",
     "4:1: unknown key admin_user here."},
    {"ServerIdInDefaults", std::string(kHead) + "[defaults]\nserver_id = \"a\"\n",
     "3:1: unknown key server_id here."},
    {"RootInAnInstance",
     std::string(kHead) + "[[instance]]\nserver_id = \"a\"\nserver_root = \"/x\"\n",
     "4:1: unknown key server_root here."},
    {"PortAsBoolean", std::string(kHead) + "[[instance]]\nserver_id = \"a\"\nport = true\n",
     "4:8: port must be an integer or a string."},
    {"PathAsNumber", std::string(kHead) + "[[instance]]\nserver_id = \"a\"\ndoc_root = 5\n",
     "4:12: doc_root must be a string."},
    {"PurgeAsText",
     std::string(kHead) + "[[instance]]\nserver_id = \"a\"\nstate = \"absent\"\npurge = \"yes\"\n",
     "5:9: purge must be true or false."},
    {"InlinePassword",
     std::string(kHead) + "[admin]\nadmin_user = \"a\"\nadmin_password = \"secret\"\n",
     "4:1: admin_password is a password and never stands in the file: name its file "
     "(admin_password_file) or an environment variable that holds it (admin_password_env)."},
    {"PasswordFromTwoSources",
     std::string(kHead) + "[defaults]\njms_password_file = \"/a\"\njms_password_env = \"B\"\n",
     "4:1: jms_password_file and jms_password_env are both given; give one."},
    {"EmptyPasswordSource", std::string(kHead) + "[defaults]\njms_password_env = \"\"\n",
     "3:20: jms_password_env is empty."},
    {"UnknownState", std::string(kHead) + "[[instance]]\nserver_id = \"a\"\nstate = \"gone\"\n",
     "4:9: state must be \"present\" or \"absent\", not \"gone\"."},
    {"PurgeOfAPresentInstance",
     std::string(kHead) + "[[instance]]\nserver_id = \"a\"\npurge = true\n",
     "4:9: purge = true removes the files of an absent instance; a is present."},
    {"SameIdentifierInOtherCase",
     std::string(kHead) +
         "[[instance]]\nserver_id = \"Shop\"\n[[instance]]\nserver_id = \"shop\"\n",
     "5:13: the instance shop is described twice (first at line 2); identifiers that differ in "
     "case only name one service."},
    {"SameIdentifierInOtherCaseOfANonAsciiLetter",
     std::string(kHead) +
         "[[instance]]\nserver_id = \"\xC3\x89t\xC3\xA9\"\n[[instance]]\nserver_id = "
         "\"\xC3\xA9t\xC3\xA9\"\n",
     "5:13: the instance \xC3\xA9t\xC3\xA9 is described twice (first at line 2); identifiers "
     "that differ in case only name one service."},
    // An absent instance's identifier names what its removal deletes: it is
    // checked as a present one's.
    {"AbsentIdentifierThatIsAPath",
     std::string(kHead) +
         "[[instance]]\nserver_id = \"./shop\"\nstate = \"absent\"\npurge = true\n",
     "3:13: " + not_an_identifier("./shop")},
    {"AbsentIdentifierThatIsTheParent",
     std::string(kHead) + "[[instance]]\nstate = \"absent\"\nserver_id = \"..\"\n",
     "4:13: " + not_an_identifier("..")},
    {"IdentifierWithABlank", std::string(kHead) + "[[instance]]\nserver_id = \"my shop\"\n",
     "3:13: " + not_an_identifier("my shop")},
    {"IdentifierWithALineBreak", std::string(kHead) + "[[instance]]\nserver_id = \"a\\nb\"\n",
     "3:13: " + not_an_identifier("a\nb")},
    {"MissingIdentifier", std::string(kHead) + "[[instance]]\nport = 80\n",
     "2:1: server_id is missing."},
    {"MissingServerRoot", "[[instance]]\nserver_id = \"a\"\n", "1:1: server_root is missing."},
    {"RelativeServerRoot", "server_root = \"opt/korrin\"\n",
     "1:15: server_root must be an absolute path."},
    {"InstanceNotAListOfTables", std::string(kHead) + "instance = 5\n",
     "2:12: instance must be a list of tables ([[instance]])."},
    {"AdminNotATable", std::string(kHead) + "admin = \"yes\"\n",
     "2:9: admin must be a table ([admin])."},
    {"AdministrationServerAsAnInstance",
     std::string(kHead) + "[[instance]]\nserver_id = \"Admin-Server\"\n",
     "3:13: Admin-Server is the administration server's directory; describe it under [admin]."},
};

class DomainFileMistakes : public ::testing::TestWithParam<Mistake> {};

// Parsing must fail with the expected place and message, and instances must stay empty even when a
// valid instance came before the mistake, as in FieldOfTheOtherKind.
TEST_P(DomainFileMistakes, AreReportedWithTheirPlace) {
    DomainFile domain;
    std::string error;
    EXPECT_FALSE(parse_domain_file(GetParam().text, "d.toml", domain, error));
    const std::string expected = "d.toml:" + GetParam().message;
    // A syntax error carries the parser's own description after its place.
    EXPECT_EQ(
        error.substr(0, GetParam().message.back() == ' ' ? expected.size() : std::string::npos),
        expected);
    EXPECT_TRUE(domain.instances.empty());
}

INSTANTIATE_TEST_SUITE_P(Kinds, DomainFileMistakes, ::testing::ValuesIn(kMistakes),
                         [](const ::testing::TestParamInfo<Mistake>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace carvel::cli
