// Creating the administration server: its own order of steps, the password
// and scheduler files, and what each failing step leaves.
#include "provisioning/admin_creation.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "creation_fixture.h"
#include "fixtures/expected_admin_files.h"
#include "support/message_catalog.h"
#include "winplatform/instance_registry.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"

namespace fs = std::filesystem;

namespace carvel {
namespace {

using testing::CreationTest;
using testing::read_file;
using testing::write_file;

constexpr const char* kService = "KorrinOrbital7.0-d1_admin-server";

const std::vector<std::string> kCompleteTree = testing::expected_admin_tree();

std::string expected_index(const std::string& admin_dir) {
    return testing::expected_admin_backup_index(admin_dir);
}

// "{SHA}" and the base64 SHA-1 digest, computed by OpenSSL.
std::string reference_sha_hash(const std::string& password) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return "{SHA}" + std::string(reinterpret_cast<char*>(text));
}

unsigned permission_bits(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class AdminCreation : public CreationTest {
  protected:
    std::string admin_dir() const { return domain_ + "/admin-server"; }
};

TEST_F(AdminCreation, DoesNothingWhenTheAdministrationPackageIsInstalled) {
    InstanceSpec spec = admin_spec();
    spec.installed_packages[0] = 1;
    EXPECT_FALSE(create_admin_instance(spec));
    EXPECT_FALSE(exists(admin_dir()));
    EXPECT_FALSE(service_exists(kService));
    EXPECT_EQ(provisioning_catalog, nullptr);
}

TEST_F(AdminCreation, BuildsRecordsAndRegistersTheAdministrationServer) {
    InstanceSpec spec = admin_spec();
    ErrorMessage failure = create_admin_instance(spec);
    ASSERT_FALSE(failure) << failure.get();

    EXPECT_EQ(tree(admin_dir()), kCompleteTree);
    EXPECT_EQ(backup_index(admin_dir()), expected_index(admin_dir()));
    EXPECT_EQ(read_file(admin_dir() + "/config/schedulerd.conf"),
              "ConfFile " + admin_dir() + "/config/scheduler.conf\nDir /tmp\nStatus on\n");
    EXPECT_EQ(read_file(admin_dir() + "/config/scheduler.conf"), "\n");
    const std::string root = install_.server_root();
    EXPECT_EQ(read_file(admin_dir() + "/config/init.conf"),
              testing::expected_admin_init_conf(domain_, root, "www.example.com", "off", "off"));
    EXPECT_EQ(read_file(admin_dir() + "/config/generated.admin-server.acl"),
              testing::expected_admin_acl(domain_, "admin"));
    EXPECT_EQ(read_file(admin_dir() + "/config/obj.conf"),
              testing::expected_admin_obj_conf(domain_, "*.example.com"));
    // The sample installation has the fourth package installed.
    EXPECT_EQ(read_file(admin_dir() + "/config/userclass.obj.conf"),
              testing::expected_userclass_obj_conf(root, true));
    EXPECT_EQ(read_file(admin_dir() + "/config/admin-denymsg.html"),
              testing::expected_admin_deny_page());
    EXPECT_EQ(read_file(admin_dir() + "/config/server.policy"),
              read_file(template_file("server.policy.admin")));
    EXPECT_EQ(read_file(admin_dir() + "/config/dbswitch.conf"), "directory default null:///none\n");
    EXPECT_TRUE(exists(doc_root_ + "/home.html"));

    EXPECT_TRUE(service_exists(kService));
    EXPECT_TRUE(reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(kService).c_str()));
    EXPECT_TRUE(spec.service_name.empty());
    EXPECT_EQ(provisioning_catalog, nullptr);
}

TEST_F(AdminCreation, PasswordFileHoldsOneLineReadableByItsOwnerOnly) {
    InstanceSpec spec = admin_spec();
    ASSERT_FALSE(create_admin_instance(spec));
    const std::string admpw = admin_dir() + "/config/admpw";
    EXPECT_EQ(read_file(admpw), "admin:" + reference_sha_hash("adminadmin"));
    EXPECT_EQ(permission_bits(admpw), 0600u);
    // Apache's own tool accepts the file as a password file.
    const std::string verify =
        std::string(CARVEL_HTPASSWD) + " -vb '" + admpw + "' admin adminadmin >/dev/null 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0);
    const std::string wrong =
        std::string(CARVEL_HTPASSWD) + " -vb '" + admpw + "' admin wrong >/dev/null 2>&1";
    EXPECT_NE(std::system(wrong.c_str()), 0);
}

TEST_F(AdminCreation, DirectorySettingsWithABindPasswordStayWithTheOwner) {
    InstanceSpec spec = admin_spec();
    spec.directory_url = "ldap://ldap.example.com:389";
    spec.directory_base_dn = "o=example";
    spec.directory_bind_dn = "cn=Directory Manager";
    spec.directory_bind_password = "s3cret";
    ASSERT_FALSE(create_admin_instance(spec));
    const std::string dbswitch = admin_dir() + "/config/dbswitch.conf";
    EXPECT_EQ(read_file(dbswitch),
              "directory default ldap://ldap.example.com:389/o%3Dexample\n"
              "default:binddn cn=Directory Manager\n"
              "default:encoded bindpw czNjcmV0\n");
    EXPECT_EQ(permission_bits(dbswitch), 0600u);
}

TEST_F(AdminCreation, CreatesTheDomainRootWithAllItsParents) {
    const std::string deep = install_.path("a/b/c/d1");
    InstanceSpec spec = admin_spec();
    spec.domain_root = deep.c_str();
    ASSERT_FALSE(create_admin_instance(spec));
    EXPECT_TRUE(exists(deep + "/admin-server/config/admpw"));
}

TEST_F(AdminCreation, AnExistingAdministrationServiceIsReplaced) {
    InstanceSpec first = admin_spec();
    ASSERT_FALSE(create_admin_instance(first));
    InstanceSpec second = admin_spec();
    second.admin_password = "changed";
    ErrorMessage failure = create_admin_instance(second);
    ASSERT_FALSE(failure) << failure.get();
    EXPECT_TRUE(service_exists(kService));
    EXPECT_EQ(read_file(admin_dir() + "/config/admpw"), "admin:" + reference_sha_hash("changed"));
}

struct CredentialCase {
    const char* name;
    const char* user;
    const char* password;
    const char* message;
};

class AdminCredentials : public AdminCreation,
                         public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(AdminCredentials, AreRefusedBeforeAnythingIsMade) {
    InstanceSpec spec = admin_spec();
    spec.admin_user = GetParam().user;
    spec.admin_password = GetParam().password;
    ErrorMessage failure = create_admin_instance(spec);
    EXPECT_STREQ(failure.get(), GetParam().message);
    EXPECT_FALSE(exists(admin_dir()));
    EXPECT_FALSE(service_exists(kService));
}

const CredentialCase kCredentialCases[] = {
    {"EmptyPassword", "admin", "", "ERR_ADMIN_PASSWORD_EMPTY"},
    {"NullPassword", "admin", nullptr, "ERR_ADMIN_PASSWORD_EMPTY"},
    {"QuoteInName", "ad\"min", "pw", "ERR_ILLEGAL_ADMIN_USER"},
    {"ColonInName", "ad:min", "pw", "ERR_ILLEGAL_ADMIN_USER"},
    {"TabInName", "ad\tmin", "pw", "ERR_CONTROL_CHARACTER|admin_user"},
    {"EmptyName", "", "pw", "ERR_ILLEGAL_ADMIN_USER"},
};

INSTANTIATE_TEST_SUITE_P(Cases, AdminCredentials, ::testing::ValuesIn(kCredentialCases),
                         [](const ::testing::TestParamInfo<CredentialCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(AdminCreation, RelativeDocumentRootFailsBeforeAnythingIsMade) {
    InstanceSpec spec = admin_spec();
    spec.doc_root = "docs";
    EXPECT_STREQ(create_admin_instance(spec).get(), "ERR_DOC_ROOT");
    EXPECT_FALSE(exists(admin_dir()));
}

TEST_F(AdminCreation, DomainRootBelowAPlainFileFails) {
    write_file(install_.path("plain"), "x");
    const std::string below_file = install_.path("plain/d1");
    InstanceSpec spec = admin_spec();
    spec.domain_root = below_file.c_str();
    EXPECT_EQ(create_admin_instance(spec).text(),
              "ERR_MKDIR_FAILURE|" + below_file + "|Not a directory");
    EXPECT_EQ(read_file(install_.path("plain")), "x");
    EXPECT_EQ(provisioning_catalog, nullptr);
}

TEST_F(AdminCreation, ServiceFailureLeavesTheDirectorySwitchFileBeforeIt) {
    machine_control::inject_failure({"CreateServiceA", 5});
    InstanceSpec spec = admin_spec();
    ErrorMessage failure = create_admin_instance(spec);
    machine_control::clear_injected_failures();
    EXPECT_STREQ(failure.get(),
                 "ERR_INSTALL_SERVICE|Korrin Orbital 7 Admin Server (example.com:admin-server)|5");
    EXPECT_TRUE(exists(admin_dir() + "/config/dbswitch.conf"));
    EXPECT_TRUE(exists(admin_dir() + "/bin"));
    EXPECT_FALSE(exists(admin_dir() + "/config/admpw"));
}

TEST_F(AdminCreation, PasswordFileThatCannotBeOpenedFails) {
    fs::create_directories(admin_dir() + "/config/admpw");
    InstanceSpec spec = admin_spec();
    EXPECT_STREQ(create_admin_instance(spec).get(), "ERR_CREATE_ADMPW");
    EXPECT_TRUE(service_exists(kService));
    EXPECT_FALSE(exists(admin_dir() + "/config/backup/backups.conf"));
}

TEST_F(AdminCreation, DirectorySwitchFileThatCannotBeOpenedFailsBeforeLogsAndBin) {
    fs::create_directories(admin_dir() + "/config/dbswitch.conf");
    InstanceSpec spec = admin_spec();
    EXPECT_STREQ(create_admin_instance(spec).get(), "ERR_CREATE_DBSWITCH_CONF");
    EXPECT_TRUE(exists(admin_dir() + "/config/certmap.conf"));
    EXPECT_FALSE(exists(admin_dir() + "/logs"));
    EXPECT_FALSE(service_exists(kService));
}

TEST_F(AdminCreation, MissingAdministrationTemplateOfServerXmlFails) {
    fs::remove(template_file("server.xml.template.admin"));
    InstanceSpec spec = admin_spec();
    EXPECT_EQ(create_admin_instance(spec).text(), "ERR_CREATE_MESG|" + admin_dir() +
                                                      "/config/server.xml|ERR_OPEN_TEMPLATE_FILE|" +
                                                      template_file("server.xml.template.admin"));
    EXPECT_FALSE(exists(admin_dir() + "/config/backup/server.xml"));
    EXPECT_EQ(read_file(admin_dir() + "/config/backup/backups.conf"), "");
}

// Every copied template, missing: its copy fails with the template's name,
// the store stays unwritten, and the catalogue is closed.
class AdminTemplateMissing : public AdminCreation,
                             public ::testing::WithParamInterface<const char*> {};

TEST_P(AdminTemplateMissing, FailsAtItsCopy) {
    fs::remove(template_file(GetParam()));
    InstanceSpec spec = admin_spec();
    ErrorMessage failure = create_admin_instance(spec);
    EXPECT_EQ(failure.text(),
              "ERR_FILE_OPEN_READ|" + template_file(GetParam()) + "|No such file or directory");
    EXPECT_EQ(provisioning_catalog, nullptr);
    const std::string index = admin_dir() + "/config/backup/backups.conf";
    if (exists(index)) {
        EXPECT_EQ(read_file(index), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Templates, AdminTemplateMissing,
                         ::testing::Values("certmap.conf", "obj.conf.template", "template.acl",
                                           "mime.types", "lookgate.conf", "lookgate-language.conf",
                                           "lookgate-orgperson.conf", "lookgatefilter.conf",
                                           "lookgatesearchprefs.conf", "default-web.xml",
                                           "login.conf", "server.policy.admin", "keyfile"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* c = info.param; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace carvel
