// Creating the administration server: its own order of steps, the password
// and scheduler files, and what each failing step leaves.
#include "provisioning/admin_creation.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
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

// The administration service of domain "d1": a fixed prefix, the domain directory's name and
// "_admin-server", the same form the replacement test builds.
constexpr const char* kService = "KorrinOrbital7.0-d1_admin-server";

// Every path a successful creation leaves under admin-server, compared with tree() after the full
// creation.
const std::vector<std::string> kCompleteTree = testing::expected_admin_tree();

std::string expected_index(const std::string& admin_dir) {
    return testing::expected_admin_backup_index(admin_dir);
}

// "{SHA}" and the base64 SHA-1 digest, computed by OpenSSL.
std::string reference_sha_hash(const std::string& password) {
    // SHA-1 gives 20 bytes. Base64 turns them into 28 characters (4 for every 3 bytes, rounded up)
    // plus a NUL, well inside the zeroed 64-byte buffer.
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    unsigned char text[64] = {};
    EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return "{SHA}" + std::string(reinterpret_cast<char*>(text));
}

// Permission bits only, and 0 when stat fails, so a missing file fails any comparison with 0600.
unsigned permission_bits(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

class AdminCreation : public CreationTest {
  protected:
    // domain_ is CreationTest's domain directory, and the administration server lives in
    // admin-server below it.
    std::string admin_dir() const { return domain_ + "/admin-server"; }
};

TEST_F(AdminCreation, DoesNothingWhenTheAdministrationPackageIsInstalled) {
    InstanceSpec spec = admin_spec();
    // A nonzero first entry of installed_packages makes creation a successful no-op: no error, no
    // directory, no service.
    spec.installed_packages[0] = 1;
    EXPECT_FALSE(create_admin_instance(spec));
    EXPECT_FALSE(exists(admin_dir()));
    EXPECT_FALSE(service_exists(kService));
    // provisioning_catalog is null again afterwards, so the call leaves no catalogue open. Other
    // tests check the same.
    EXPECT_EQ(provisioning_catalog, nullptr);
}

TEST_F(AdminCreation, BuildsRecordsAndRegistersTheAdministrationServer) {
    InstanceSpec spec = admin_spec();
    ErrorMessage failure = create_admin_instance(spec);
    // ErrorMessage tests false on success. On failure its text is printed.
    ASSERT_FALSE(failure) << failure.get();

    EXPECT_EQ(tree(admin_dir()), kCompleteTree);
    EXPECT_EQ(backup_index(admin_dir()), expected_index(admin_dir()));
    // The scheduler daemon's file points at scheduler.conf in the same directory and uses /tmp.
    EXPECT_EQ(read_file(admin_dir() + "/config/schedulerd.conf"),
              "ConfFile " + admin_dir() + "/config/scheduler.conf\nDir /tmp\nStatus on\n");
    // scheduler.conf holds a single newline.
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
    // server.policy is the template copied byte for byte.
    EXPECT_EQ(read_file(admin_dir() + "/config/server.policy"),
              read_file(template_file("server.policy.admin")));
    // Without directory settings, dbswitch.conf names a null directory.
    EXPECT_EQ(read_file(admin_dir() + "/config/dbswitch.conf"), "directory default null:///none\n");
    // The creation also fills the document root.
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
    // One line with no newline: the user, a colon and "{SHA}" with the base64 SHA-1 of
    // "adminadmin", the password admin_spec gives.
    EXPECT_EQ(read_file(admpw), "admin:" + reference_sha_hash("adminadmin"));
    EXPECT_EQ(permission_bits(admpw), 0600u);
    // Apache's own tool accepts the file as a password file.
    const std::string verify =
        std::string(CARVEL_HTPASSWD) + " -vb '" + admpw + "' admin adminadmin >/dev/null 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0);
    const std::string wrong =
        std::string(CARVEL_HTPASSWD) + " -vb '" + admpw + "' admin wrong >/dev/null 2>&1";
    // A wrong password must be refused, so the check cannot pass for every input.
    EXPECT_NE(std::system(wrong.c_str()), 0);
}

TEST_F(AdminCreation, DirectorySettingsWithABindPasswordStayWithTheOwner) {
    InstanceSpec spec = admin_spec();
    // The base DN is appended to the URL after "/", with its "=" percent-encoded as %3D. The bind
    // password is written encoded, not in plain form.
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
    // Mode 0600, like admpw, since the file now holds the bind password.
    EXPECT_EQ(permission_bits(dbswitch), 0600u);
}

TEST_F(AdminCreation, CreatesTheDomainRootWithAllItsParents) {
    // Neither a, b nor c exists yet, so creation must make all four levels above admin-server.
    const std::string deep = install_.path("a/b/c/d1");
    InstanceSpec spec = admin_spec();
    spec.domain_root = deep.c_str();
    ASSERT_FALSE(create_admin_instance(spec));
    EXPECT_TRUE(exists(deep + "/admin-server/config/admpw"));
}

// Two domain directories for creations in a row, and the suffix of the instantiated test.
struct Replacement {
    const char* name;
    const char* first;   // the domain directory of the earlier administration server
    const char* second;  // of the one created now
};

class AdminReplacement : public AdminCreation, public ::testing::WithParamInterface<Replacement> {};

// Windows names a directory without regard to case, so "D1" is the domain
// "d1", and "été" is "Été": the service of that name, and of that display
// name, is the domain's own earlier one, replaced, never another's.
TEST_P(AdminReplacement, AnExistingAdministrationServiceIsReplaced) {
    const std::string first_root = install_.path(std::string("domains/") + GetParam().first);
    const std::string second_root = install_.path(std::string("domains/") + GetParam().second);
    InstanceSpec first = admin_spec();
    first.domain_root = first_root.c_str();
    // The first creation must succeed on its own before the second replaces its service.
    ErrorMessage earlier = create_admin_instance(first);
    ASSERT_FALSE(earlier) << earlier.get();
    InstanceSpec second = admin_spec();
    second.domain_root = second_root.c_str();
    // A different password, so the admpw check at the end can tell the second creation's file from
    // the first's.
    second.admin_password = "changed";
    ErrorMessage failure = create_admin_instance(second);
    ASSERT_FALSE(failure) << failure.get();
    const std::string service =
        std::string("KorrinOrbital7.0-") + GetParam().second + "_admin-server";
    std::string config = second_root + "/admin-server/config";
    // The registry holds the config path with backslashes, so the expected text swaps each '/' for
    // '\\'.
    std::replace(config.begin(), config.end(), '/', '\\');
    // The registered path is the second domain's, so the service now belongs to the later
    // creation.
    EXPECT_EQ(registered_config_path(service), config);
    EXPECT_EQ(read_file(second_root + "/admin-server/config/admpw"),
              "admin:" + reference_sha_hash("changed"));
}

// Each name field becomes the test's suffix. googletest accepts only letters, digits and
// underscores there, so the domain strings cannot serve.
INSTANTIATE_TEST_SUITE_P(Domains, AdminReplacement,
                         ::testing::Values(Replacement{"TheSameDomain", "d1", "d1"},
                                           Replacement{"TheDomainInOtherCase", "D1", "d1"},
                                           Replacement{"NonAsciiDomainInOtherCase",
                                                       "\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}),
                         [](const ::testing::TestParamInfo<Replacement>& info) {
                             return std::string(info.param.name);
                         });

// A refused credential: the test's name, the user and password put into the spec, and the exact
// message.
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
    // EXPECT_STREQ compares text, so a null message on an unexpected success fails too.
    EXPECT_STREQ(failure.get(), GetParam().message);
    EXPECT_FALSE(exists(admin_dir()));
    EXPECT_FALSE(service_exists(kService));
}

// A null password is refused like an empty one. A colon in the name could not be told from the
// separator in the admpw line "user:hash". A tab is caught as a control character, with the
// message naming the admin_user field.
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

// One failing step of the administration creation: how it is provoked, the
// message, and what stays (paths below admin-server, and the service).
struct AdminFailureCase {
    const char* name;
    // Runs before creation, on the fixture and on the spec that create_admin_instance then
    // receives.
    std::function<void(AdminCreation&, InstanceSpec&)> provoke;
    // Builds the expected message from the fixture, since most messages contain paths below the
    // temporary install.
    std::function<std::string(const AdminCreation&)> message;
    // Paths relative to admin_dir, where "" stands for admin_dir itself.
    std::vector<std::string> present;
    std::vector<std::string> absent;
    bool registered;  // the service is installed
};

class AdminCreationFailure : public AdminCreation,
                             public ::testing::WithParamInterface<AdminFailureCase> {
  public:
    // The cast is needed because C++ lets a derived class reach protected members only through an
    // object of its own type. It is valid because these cases run only in this fixture.
    static std::string dir(const AdminCreation& t, const std::string& sub = "") {
        return static_cast<const AdminCreationFailure&>(t).admin_dir() + sub;
    }
    static std::string template_of(const AdminCreation& t, const std::string& name) {
        return static_cast<const AdminCreationFailure&>(t).template_file(name);
    }
    static std::string temp(const AdminCreation& t, const std::string& relative) {
        return static_cast<const AdminCreationFailure&>(t).install_.path(relative);
    }
};

using A = AdminCreationFailure;

// The message of an open for reading that fails with ENOENT, as for a removed template.
std::string missing(const std::string& path) {
    return "ERR_FILE_OPEN_READ|" + path + "|No such file or directory";
}

// A directory put where the step under test writes its file.
std::function<void(AdminCreation&, InstanceSpec&)> block(const std::string& sub) {
    // A directory at that path makes the step's open for writing fail. create_directories also
    // makes admin-server and config on the way.
    return [sub](AdminCreation& t, InstanceSpec&) { fs::create_directories(A::dir(t, sub)); };
}

// Deletes one template, so the step that reads it fails.
std::function<void(AdminCreation&, InstanceSpec&)> remove_template(const std::string& name) {
    return [name](AdminCreation& t, InstanceSpec&) { fs::remove(A::template_of(t, name)); };
}

std::function<std::string(const AdminCreation&)> missing_template(const std::string& name) {
    return [name](const AdminCreation& t) { return missing(A::template_of(t, name)); };
}

// The message of a failed write, with the errno text passed as reason.
std::function<std::string(const AdminCreation&)> write_error(const std::string& sub,
                                                             const char* reason) {
    return [sub, reason](const AdminCreation& t) {
        return "ERR_FILE_WRITE|" + A::dir(t, sub) + "|" + reason;
    };
}

std::function<std::string(const AdminCreation&)> fixed(const char* message) {
    return [message](const AdminCreation&) { return std::string(message); };
}

const std::vector<std::string> kNothing;
// What exists once the service is registered, expected present when the password file step fails.
const std::vector<std::string> kAfterService = {"/config/dbswitch.conf", "/bin/startserv.bat",
                                                "/bin/stopserv.bat", "/logs"};

// The rows follow the creation's steps in order, as their lists show: most rows name as present
// what the step before made, and as absent what the failing step or the next one would make.
const AdminFailureCase kAdminFailures[] = {
    {"RelativeDocumentRoot",
     [](AdminCreation&, InstanceSpec& s) { s.doc_root = "docs"; },
     fixed("ERR_DOC_ROOT"),
     kNothing,
     {""},
     false},
    {"DomainRootBelowAPlainFile",
     [](AdminCreation& t, InstanceSpec& s) {
         // A plain file, so making the domain root below it fails with ENOTDIR before anything
         // else exists.
         write_file(A::temp(t, "plain"), "x");
         // The spec keeps only the char pointer, so the string must outlive this lambda until
         // creation has run. A static does, and is reassigned on each call.
         static std::string below;
         below = A::temp(t, "plain/d1");
         s.domain_root = below.c_str();
     },
     [](const AdminCreation& t) {
         return "ERR_MKDIR_FAILURE|" + A::temp(t, "plain/d1") + "|Not a directory";
     },
     kNothing,
     {""},
     false},
    {"MissingCertmap",
     remove_template("certmap.conf"),
     missing_template("certmap.conf"),
     {"/config/backup"},
     {"/config/dbswitch.conf", "/logs"},
     false},
    {"DbswitchCannotBeOpened",
     block("/config/dbswitch.conf"),
     fixed("ERR_CREATE_DBSWITCH_CONF"),
     {"/config/certmap.conf"},
     {"/logs", "/bin"},
     false},
    {"StartScriptCannotBeWritten",
     [](AdminCreation& t, InstanceSpec&) {
         // A file named bin where the scripts' directory goes. The service was installed before
         // this step, so the row expects it registered.
         fs::create_directories(A::dir(t));
         write_file(A::dir(t, "/bin"), "a file");
     },
     [](const AdminCreation& t) { return "ERR_FILE_CREATE|" + A::dir(t, "/bin/startserv.bat"); },
     {"/config/dbswitch.conf", "/logs"},
     {"/config/admpw"},
     true},
    {"ServiceCannotBeCreated",
     [](AdminCreation&, InstanceSpec&) {
         // Makes CreateServiceA fail with code 5, which ends the message after the service's
         // display name.
         machine_control::inject_failure({"CreateServiceA", 5});
     },
     fixed("ERR_INSTALL_SERVICE|Korrin Orbital 7 Admin Server (example.com:admin-server)|5"),
     {"/config/dbswitch.conf", "/bin"},
     {"/config/admpw", "/bin/startserv.bat"},
     false},
    {"InstallPathCannotBeStored",
     [](AdminCreation&, InstanceSpec&) {
         // The third field narrows the failure to the value named InstallPath, so other registry
         // writes still go through.
         machine_control::inject_failure({"RegSetValueExA", 5, "InstallPath"});
     },
     fixed("ERR_FAILURE_SETTING_REGISTRY_KEY|InstallPath"),
     {"/bin"},
     {"/bin/startserv.bat", "/config/admpw"},
     true},
    {"PasswordFileCannotBeOpened",
     block("/config/admpw"),
     fixed("ERR_CREATE_ADMPW"),
     kAfterService,
     {"/config/backup/backups.conf"},
     true},
    {"IndexCannotBeCreated",
     block("/config/backup/backups.conf"),
     write_error("/config/backup/backups.conf", "Is a directory"),
     {"/config/admpw"},
     {"/config/init.conf"},
     true},
    {"InitConfCannotBeWritten",
     block("/config/init.conf"),
     write_error("/config/init.conf", "Is a directory"),
     {"/config/backup/backups.conf"},
     {"/config/obj.conf"},
     true},
    {"ObjConfCannotBeWritten",
     block("/config/obj.conf"),
     write_error("/config/obj.conf", "Is a directory"),
     {"/config/backup/init.conf"},
     {"/config/userclass.obj.conf"},
     true},
    {"UserclassObjConfCannotBeWritten",
     block("/config/userclass.obj.conf"),
     write_error("/config/userclass.obj.conf", "Is a directory"),
     {"/config/backup/obj.conf"},
     {"/config/server.xml"},
     true},
    {"MissingServerXmlTemplate",
     remove_template("server.xml.template.admin"),
     [](const AdminCreation& t) {
         // This step's failure is wrapped: the file it was making, then the template it could not
         // open.
         return "ERR_CREATE_MESG|" + A::dir(t, "/config/server.xml") + "|ERR_OPEN_TEMPLATE_FILE|" +
                A::template_of(t, "server.xml.template.admin");
     },
     {"/config/userclass.obj.conf"},
     {"/config/backup/server.xml"},
     true},
    {"MissingObjConfTemplate",
     remove_template("obj.conf.template"),
     missing_template("obj.conf.template"),
     {"/config/admin-denymsg.html"},
     {"/config/backup/template.acl"},
     true},
    {"MissingTemplateAcl",
     remove_template("template.acl"),
     missing_template("template.acl"),
     {"/config/backup/obj.conf.template"},
     {"/config/mime.types"},
     true},
    {"MissingMimeTypes",
     remove_template("mime.types"),
     missing_template("mime.types"),
     {"/config/backup/template.acl"},
     {"/config/lookgate.conf"},
     true},
    {"MissingLookgate",
     remove_template("lookgate.conf"),
     missing_template("lookgate.conf"),
     {"/config/backup/mime.types"},
     {"/config/lookgate-language.conf"},
     true},
    {"MissingLookgateLanguage",
     remove_template("lookgate-language.conf"),
     missing_template("lookgate-language.conf"),
     {"/config/lookgate.conf"},
     {"/config/lookgate-orgperson.conf"},
     true},
    {"MissingLookgateOrgperson",
     remove_template("lookgate-orgperson.conf"),
     missing_template("lookgate-orgperson.conf"),
     {"/config/lookgate-language.conf"},
     {"/config/lookgatefilter.conf"},
     true},
    {"MissingLookgateFilter",
     remove_template("lookgatefilter.conf"),
     missing_template("lookgatefilter.conf"),
     {"/config/lookgate-orgperson.conf"},
     {"/config/lookgatesearchprefs.conf"},
     true},
    {"MissingLookgateSearchPrefs",
     remove_template("lookgatesearchprefs.conf"),
     missing_template("lookgatesearchprefs.conf"),
     {"/config/lookgatefilter.conf"},
     {"/config/schedulerd.conf"},
     true},
    {"SchedulerdCannotBeWritten",
     block("/config/schedulerd.conf"),
     write_error("/config/schedulerd.conf", "Is a directory"),
     {"/config/lookgatesearchprefs.conf"},
     {"/config/scheduler.conf"},
     true},
    {"SchedulerCannotBeWritten",
     block("/config/scheduler.conf"),
     write_error("/config/scheduler.conf", "Is a directory"),
     {"/config/schedulerd.conf"},
     {"/config/default-web.xml"},
     true},
    {"MissingDefaultWebXml",
     remove_template("default-web.xml"),
     missing_template("default-web.xml"),
     {"/config/scheduler.conf"},
     {"/config/login.conf"},
     true},
    {"MissingLogin",
     remove_template("login.conf"),
     missing_template("login.conf"),
     {"/config/default-web.xml"},
     {"/config/login.conf"},
     true},
    {"MissingAdminPolicy",
     remove_template("server.policy.admin"),
     missing_template("server.policy.admin"),
     {"/config/login.conf"},
     {"/config/server.policy"},
     true},
    {"MissingKeyfile",
     remove_template("keyfile"),
     missing_template("keyfile"),
     {"/config/server.policy"},
     {"/config/keyfile"},
     true},
    {"KeyfileCannotBeRecorded",
     block("/config/backup/keyfile.1"),  // where the store's copy of the keyfile goes
     fixed("ERR_KEYFILE_BACKUP"),
     {"/config/backup/keyfile"},
     kNothing,
     true},
    {"MissingDocumentList",
     remove_template("docs.lst"),
     missing_template("docs.lst"),
     {"/config/keyfile"},
     kNothing,
     true},
};

TEST_P(AdminCreationFailure, ReportsTheStepAndLeavesWhatCameBefore) {
    const AdminFailureCase& failure_case = GetParam();
    InstanceSpec spec = admin_spec();
    // Provoked on this fixture's install before creating.
    failure_case.provoke(*this, spec);
    ErrorMessage failure = create_admin_instance(spec);
    // Cleared before the ASSERT, which would return early and leave the injected failure in place
    // for later tests.
    machine_control::clear_injected_failures();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.text(), failure_case.message(*this));
    // The catalogue is closed again after a failure too.
    EXPECT_EQ(provisioning_catalog, nullptr);
    for (const std::string& sub : failure_case.present) {
        EXPECT_TRUE(exists(admin_dir() + sub)) << sub;
    }
    for (const std::string& sub : failure_case.absent) {
        EXPECT_FALSE(exists(admin_dir() + sub)) << sub;
    }
    // Whether the service exists tells whether the failing step came after its registration.
    EXPECT_EQ(service_exists(kService), failure_case.registered);
    const std::string index = admin_dir() + "/config/backup/backups.conf";
    // The index is missing when the failure came before it was made. When it is there, it must be
    // empty.
    if (fs::is_regular_file(index)) {
        EXPECT_EQ(read_file(index), "");  // the store is written only at the end
    }
}

// From an empty machine, and from one whose vendor key another installation
// marked already: the undo puts its values back, not only its keys.
TEST_P(AdminCreationFailure, WithUndoLeavesTheMachineAsItWas) {
    const AdminFailureCase& failure_case = GetParam();
    // Both passes run in the same fixture, so the second starts from what the first pass's undo
    // left, with the vendor key added on top.
    for (bool vendor_key_before : {false, true}) {
        SCOPED_TRACE(vendor_key_before ? "vendor key there before" : "empty machine");
        if (vendor_key_before) {
            HKEY vendor = nullptr;
            ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korrin\\Orbital\\7.0", &vendor),
                      ERROR_SUCCESS);
            // Two values, each stored with its terminating NUL.
            for (const auto& [name, value] :
                 {std::pair<const char*, const char*>{"InstallPath", "D:/other"},
                  {"MinorVersion", "3"}}) {
                ASSERT_EQ(
                    RegSetValueExA(vendor, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                   static_cast<DWORD>(std::strlen(value) + 1)),
                    ERROR_SUCCESS);
            }
            RegCloseKey(vendor);
        }
        InstanceSpec spec = admin_spec();
        // Provoked before the picture, so blocking directories and removed templates belong to the
        // state the undo must return to.
        failure_case.provoke(*this, spec);
        const std::string before = machine_picture();
        std::vector<std::string> remains;
        // FailureCleanup::everything asks for the undo, and remains receives what it could not
        // take away.
        ErrorMessage failure =
            create_admin_instance(spec, CreationOptions{FailureCleanup::everything, &remains});
        machine_control::clear_injected_failures();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure.text(), failure_case.message(*this));
        EXPECT_EQ(machine_picture(), before);
        // googletest evaluates the streamed message only on failure, so remains.front() is read
        // only when the vector is not empty.
        EXPECT_TRUE(remains.empty()) << remains.front();
    }
}

// A domain root several levels below anything that exists: the undo takes
// every directory the creation made for it away again, the outermost too.
TEST_F(AdminCreation, UndoTakesAwayADeepDomainRootWithItsParents) {
    // deep and each directory below it are made by the creation itself.
    const std::string deep = install_.path("deep/a/b/d1");
    InstanceSpec spec = admin_spec();
    spec.domain_root = deep.c_str();
    const std::string before = machine_picture();
    // The InstallPath write fails after the domain directories exist, so the undo has four
    // directories of its own to remove.
    machine_control::inject_failure({"RegSetValueExA", 5, "InstallPath"});
    std::vector<std::string> remains;
    ErrorMessage failure =
        create_admin_instance(spec, CreationOptions{FailureCleanup::everything, &remains});
    machine_control::clear_injected_failures();
    ASSERT_TRUE(failure);
    // Even deep, the outermost directory the creation made, is gone.
    EXPECT_FALSE(exists(install_.path("deep")));
    EXPECT_EQ(machine_picture(), before);
    EXPECT_TRUE(remains.empty()) << remains.front();
}

INSTANTIATE_TEST_SUITE_P(Steps, AdminCreationFailure, ::testing::ValuesIn(kAdminFailures),
                         [](const ::testing::TestParamInfo<AdminFailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace carvel
