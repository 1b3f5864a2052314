// Creating a server instance: the whole sequence on real files and the
// emulated machine, what a success leaves, and what each failing step leaves.
#include "provisioning/server_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "creation_fixture.h"
#include "fixtures/expected_server_files.h"
#include "fixtures/sample_specs.h"
#include "support/file_faults.h"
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

constexpr const char* kService = "KorrinOrbital7.0-d1_s1";

const std::vector<std::string> kCompleteTree = testing::expected_server_tree();

std::string expected_index(const std::string& instance) {
    return testing::expected_server_backup_index(instance);
}

using ServerCreation = CreationTest;

// Every generated file of instance s1, whole, and its backup copies.
void expect_generated_files(const InstanceSpec& spec) {
    const std::string i = std::string(spec.domain_root) + "/s1";
    const std::string root = spec.server_root;
    testing::ServerInitConfValues values;
    values.server_root = root;
    values.server_id = "s1";
    values.server_name = "www.example.com";
    const std::string init_conf = testing::expected_server_init_conf(values);
    EXPECT_EQ(read_file(i + "/config/init.conf"), init_conf);
    EXPECT_EQ(read_file(i + "/config/backup/init.conf"), init_conf);
    EXPECT_EQ(read_file(i + "/config/generated.s1.acl"), testing::expected_generated_acl());
    EXPECT_EQ(read_file(i + "/config/genwork.s1.acl"), testing::expected_generated_acl());
    const std::string obj_conf = testing::expected_server_obj_conf(root, false);
    for (const char* copy : {"obj.conf", "s1-obj.conf", "backup/obj.conf", "backup/s1-obj.conf"}) {
        EXPECT_EQ(read_file(i + "/config/" + copy), obj_conf) << copy;
    }
    const testing::JavaConfigValues java = testing::sample_java_values(spec);
    EXPECT_EQ(read_file(i + "/config/server.xml"), testing::expected_sample_server_xml(java));
    EXPECT_EQ(read_file(i + "/config/korrin-acc.xml"),
              testing::expected_sample_korrin_acc_xml(java));
    EXPECT_EQ(read_file(i + "/bin/startserv.bat"), std::string("net start ") + kService + "\n");
    EXPECT_EQ(read_file(i + "/bin/stopserv.bat"), std::string("net stop ") + kService + "\n");
}

// With the create flag at zero and no package selected, the call returns no error and touches
// nothing: no instance directory, no service, and the message catalog is still unset afterwards.
TEST_F(ServerCreation, DoesNothingWhenNotAskedTo) {
    InstanceSpec spec = server_spec();
    spec.create_server_flag = 0;
    EXPECT_FALSE(create_server_instance(spec));
    EXPECT_FALSE(exists(instance_dir()));
    EXPECT_FALSE(service_exists(kService));
    EXPECT_EQ(provisioning_catalog, nullptr);

    // The flag stays at zero here, so the server.xml found afterwards can only come from the first
    // package selection asking for the creation.
    spec.selected_packages[0] = 1;  // the package selection alone also asks for it
    EXPECT_FALSE(create_server_instance(spec));
    EXPECT_TRUE(exists(instance_dir() + "/config/server.xml"));
}

// One successful run, checked whole: the directory tree, the backup index, every generated file
// against its expected bytes, the copied templates, the populated document root, and the service
// with its two registry keys.
TEST_F(ServerCreation, BuildsRecordsAndRegistersTheWholeInstance) {
    InstanceSpec spec = server_spec();
    ErrorMessage failure = create_server_instance(spec);
    ASSERT_FALSE(failure) << failure.get();

    // The complete tree is compared exactly, so an extra or missing file or directory anywhere
    // below the instance fails here.
    EXPECT_EQ(tree(instance_dir()), kCompleteTree);
    EXPECT_EQ(backup_index(instance_dir()), expected_index(instance_dir()));
    EXPECT_EQ(read_file(instance_dir() + "/config/dbswitch.conf"),
              "directory default null:///none\n");
    expect_generated_files(spec);
    EXPECT_EQ(read_file(instance_dir() + "/config/keyfile"), read_file(template_file("keyfile")));
    EXPECT_EQ(read_file(instance_dir() + "/config/server.policy"),
              read_file(template_file("server.policy")));
    EXPECT_EQ(tree(doc_root_),
              (std::vector<std::string>{"about.html", "home.html", "orbital.css", "robots.txt"}));

    EXPECT_TRUE(service_exists(kService));
    EXPECT_TRUE(reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(kService).c_str()));
    EXPECT_TRUE(reg_key_exists(HKEY_LOCAL_MACHINE, event_log_key_path(kService).c_str()));
    // After a success the spec's service name is left empty, and the message catalog is unset
    // again.
    EXPECT_TRUE(spec.service_name.empty());
    EXPECT_EQ(provisioning_catalog, nullptr);
}

TEST_F(ServerCreation, NonAsciiRootsWorkEndToEnd) {
    // The domain root has a space and non-ASCII letters; the document root ends in a four-byte
    // UTF-8 character.
    const std::string domain = install_.path("Korrin Rööt/d1");
    const std::string docs = install_.path("docs-\xF0\x9F\x8C\x8D");  // U+1F30D
    fs::create_directories(domain);
    InstanceSpec spec = server_spec();
    // The spec keeps only the c_str() pointers, so domain and docs must stay alive until the
    // creation returns.
    spec.domain_root = domain.c_str();
    spec.doc_root = docs.c_str();
    ErrorMessage failure = create_server_instance(spec);
    ASSERT_FALSE(failure) << failure.get();
    EXPECT_EQ(tree(domain + "/s1"), kCompleteTree);
    // The expected index is built from this instance's own path, not from instance_dir().
    EXPECT_EQ(backup_index(domain + "/s1"), expected_index(domain + "/s1"));
    EXPECT_TRUE(exists(docs + "/home.html"));
}

// Creating the same identifier twice: the second call is refused because the service already
// exists, and the files of the first creation, index included, are left byte for byte.
TEST_F(ServerCreation, ASecondCreationOfTheSameIdentifierIsRefusedByItsService) {
    InstanceSpec first = server_spec();
    ASSERT_FALSE(create_server_instance(first));
    const std::string init_conf = read_file(instance_dir() + "/config/init.conf");

    InstanceSpec second = server_spec();
    ErrorMessage failure = create_server_instance(second);
    // The message is a key and the service's display name, separated by a bar.
    EXPECT_STREQ(failure.get(), "ERR_SERVICE_EXISTS|Korrin Orbital 7 (example.com:s1)");
    EXPECT_EQ(read_file(instance_dir() + "/config/init.conf"), init_conf);
    EXPECT_EQ(backup_index(instance_dir()), expected_index(instance_dir()));
}

// One failing step: how it is provoked, the message, and what stays.
struct FailureCase {
    // Used as the parameter name of each instantiated test, so it must be unique within the table.
    const char* name;
    // Runs before the creation and may change the fixture's files or the spec to set up the
    // failure.
    std::function<void(CreationTest&, InstanceSpec&)> provoke;
    // Takes the fixture because most expected messages contain paths below the fixture's own
    // directories.
    std::function<std::string(const CreationTest&)> message;
    // Asserts what the earlier steps left behind and what the failing step kept from being made.
    std::function<void(const CreationTest&)> check_left_behind;
};

class ServerCreationFailure : public CreationTest,
                              public ::testing::WithParamInterface<FailureCase> {
  public:
    // Helpers for the table, which cannot reach protected members.
    static std::string dir(const CreationTest& t, const std::string& sub = "") {
        // The cast gives access to protected members of CreationTest, which a derived class may
        // reach only through an object of its own type. It is valid because each table function is
        // called with *this from a test of this fixture.
        return static_cast<const ServerCreationFailure&>(t).instance_dir() + sub;
    }
    static bool has(const CreationTest& t, const std::string& sub) {
        return static_cast<const ServerCreationFailure&>(t).exists(dir(t, sub));
    }
    static std::string template_of(const CreationTest& t, const std::string& name) {
        return static_cast<const ServerCreationFailure&>(t).template_file(name);
    }
    static std::string domain(const CreationTest& t) {
        return static_cast<const ServerCreationFailure&>(t).domain_;
    }
    static std::string index_of(const CreationTest& t) {
        // Reads the raw index file without masking times; callers only compare it with the empty
        // string.
        return read_file(dir(t, "/config/backup/backups.conf"));
    }
};

// Used by cases that fail before anything is made: no instance directory and no service.
void expect_nothing_made(const CreationTest& t) {
    EXPECT_FALSE(ServerCreationFailure::has(t, ""));
    EXPECT_FALSE(service_exists(kService));
}

// The tree, the service and its scripts are there; the store was not written.
void expect_registered_with_empty_index(const CreationTest& t) {
    // The state after a failure that comes once the service is registered and the store has been
    // started with an empty index, but before anything has been recorded in it.
    EXPECT_TRUE(ServerCreationFailure::has(t, "/applications/lifecycle-modules"));
    EXPECT_TRUE(ServerCreationFailure::has(t, "/bin/startserv.bat"));
    EXPECT_TRUE(service_exists(kService));
    EXPECT_EQ(ServerCreationFailure::index_of(t), "");
}

// Builds the expected message for a missing file: the key, the path, then the system's error text,
// separated by bars.
std::string no_such_file(const std::string& key, const std::string& path) {
    return key + "|" + path + "|No such file or directory";
}

void make_directory_at(const std::string& path) {
    fs::create_directories(path);
}

// An instance directory made ahead, so a file of the instance can be put in
// the way of the step under test before the creation runs.
void prepare(CreationTest& t, const std::string& sub) {
    // When sub names a file of the instance, a directory now stands at that path, so the step that
    // writes the file fails with "Is a directory".
    make_directory_at(ServerCreationFailure::dir(t, sub));
}

using F = ServerCreationFailure;

// The cases follow the creation's steps in order, and each check shows where its step falls.
// Directories come before the service, the service before the index, the index before init.conf,
// and so on through the document list.
const FailureCase kFailures[] = {
    {"IllegalIdentifier", [](CreationTest&, InstanceSpec& s) { s.server_id = "a b"; },
     [](const CreationTest&) { return std::string("ERR_ILLEGAL_SERVER_ID| "); },
     [](const CreationTest& t) { EXPECT_FALSE(fs::exists(F::domain(t) + "/a b")); }},
    {"RelativeDocumentRoot", [](CreationTest&, InstanceSpec& s) { s.doc_root = "docs"; },
     [](const CreationTest&) { return std::string("ERR_DOC_ROOT"); }, expect_nothing_made},
    {"LineFeedInHostName",
     [](CreationTest&, InstanceSpec& s) { s.server_name = "www\nInit fn=evil"; },
     [](const CreationTest&) { return std::string("ERR_CONTROL_CHARACTER|server_name"); },
     expect_nothing_made},
    {"MissingDomainRoot", [](CreationTest& t, InstanceSpec&) { fs::remove_all(F::domain(t)); },
     [](const CreationTest& t) { return no_such_file("ERR_MKDIR_FAILURE", F::dir(t)); },
     expect_nothing_made},
    {"PlainFileInPlaceOfApplications",
     [](CreationTest& t, InstanceSpec&) {
         prepare(t, "");
         // A plain file where the applications directory belongs makes the mkdir of a directory
         // below it fail with "Not a directory". The check that bin exists shows bin is made
         // first, and the absent service shows registration comes after the directories.
         write_file(F::dir(t, "/applications"), "a file");
     },
     [](const CreationTest& t) {
         return "ERR_MKDIR_FAILURE|" + F::dir(t, "/applications/j2ee-apps") + "|Not a directory";
     },
     [](const CreationTest& t) {
         EXPECT_TRUE(F::has(t, "/bin"));
         EXPECT_FALSE(service_exists(kService));
     }},
    {"ServiceCannotBeCreated",
     [](CreationTest&, InstanceSpec&) {
         // The injected code is reported as the last field of the message.
         machine_control::inject_failure({"CreateServiceA", 5});
     },
     [](const CreationTest&) {
         return std::string("ERR_INSTALL_SERVICE|Korrin Orbital 7 (example.com:s1)|5");
     },
     [](const CreationTest& t) {
         EXPECT_TRUE(F::has(t, "/applications/lifecycle-modules"));
         // Directories exist but the index does not, so the service is created before the store.
         EXPECT_FALSE(F::has(t, "/config/backup/backups.conf"));
     }},
    {"IndexCannotBeCreated",
     [](CreationTest& t, InstanceSpec&) { prepare(t, "/config/backup/backups.conf"); },
     [](const CreationTest& t) {
         return "ERR_FILE_WRITE|" + F::dir(t, "/config/backup/backups.conf") + "|Is a directory";
     },
     [](const CreationTest& t) {
         EXPECT_TRUE(service_exists(kService));
         // init.conf is still absent, so the index is created before init.conf is written.
         EXPECT_FALSE(F::has(t, "/config/init.conf"));
     }},
    {"InitConfCannotBeWritten",
     [](CreationTest& t, InstanceSpec&) { prepare(t, "/config/init.conf"); },
     [](const CreationTest& t) {
         return "ERR_FILE_WRITE|" + F::dir(t, "/config/init.conf") + "|Is a directory";
     },
     expect_registered_with_empty_index},
    {"DiskFullUnderObjConf",
     [](CreationTest& t, InstanceSpec&) {
         // Only the first write to obj.conf fails; writes to other paths go through.
         fail_file_call(FileCall::write, 1, ENOSPC, F::dir(t, "/config/obj.conf"));
     },
     [](const CreationTest& t) {
         return "ERR_FILE_WRITE|" + F::dir(t, "/config/obj.conf") + "|No space left on device";
     },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         // The backup copy of init.conf exists while the index is still empty, so init.conf is
         // written and copied before obj.conf.
         EXPECT_TRUE(F::has(t, "/config/backup/init.conf"));
     }},
    {"MissingServerXmlTemplate",
     [](CreationTest& t, InstanceSpec&) { fs::remove(F::template_of(t, "server.xml.template")); },
     [](const CreationTest& t) {
         // A failure inside template expansion is wrapped: the target file first, then the inner
         // key and the template path.
         return "ERR_CREATE_MESG|" + F::dir(t, "/config/server.xml") + "|ERR_OPEN_TEMPLATE_FILE|" +
                F::template_of(t, "server.xml.template");
     },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         // s1-obj.conf is written before server.xml, and korrin-acc.xml after it.
         EXPECT_TRUE(F::has(t, "/config/s1-obj.conf"));
         EXPECT_FALSE(F::has(t, "/config/korrin-acc.xml"));
     }},
    {"MissingAccTemplate",
     [](CreationTest& t, InstanceSpec&) {
         fs::remove(F::template_of(t, "korrin-acc.xml.template"));
     },
     [](const CreationTest& t) {
         return "ERR_CREATE_MESG|" + F::dir(t, "/config/korrin-acc.xml") +
                "|ERR_OPEN_TEMPLATE_FILE|" + F::template_of(t, "korrin-acc.xml.template");
     },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         EXPECT_TRUE(F::has(t, "/config/backup/server.xml"));
     }},
    {"MissingCertmap",
     [](CreationTest& t, InstanceSpec&) { fs::remove(F::template_of(t, "certmap.conf")); },
     [](const CreationTest& t) {
         // The message names the template that could not be read, not the target in the instance.
         return no_such_file("ERR_FILE_OPEN_READ", F::template_of(t, "certmap.conf"));
     },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         EXPECT_FALSE(F::has(t, "/config/dbswitch.conf"));
     }},
    {"DbswitchCannotBeOpened",
     [](CreationTest& t, InstanceSpec&) { prepare(t, "/config/dbswitch.conf"); },
     [](const CreationTest&) { return std::string("ERR_CREATE_DBSWITCH_CONF"); },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         EXPECT_TRUE(F::has(t, "/config/certmap.conf"));
     }},
    {"MissingMimeTypes",
     [](CreationTest& t, InstanceSpec&) { fs::remove(F::template_of(t, "mime.types")); },
     [](const CreationTest& t) {
         return no_such_file("ERR_FILE_OPEN_READ", F::template_of(t, "mime.types"));
     },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         EXPECT_TRUE(F::has(t, "/config/certmap.conf"));
         EXPECT_TRUE(F::has(t, "/config/dbswitch.conf"));
     }},
    {"EmptyKeyfileTemplate",
     [](CreationTest& t, InstanceSpec&) { write_file(F::template_of(t, "keyfile"), ""); },
     [](const CreationTest& t) {
         // An empty keyfile template fails at the mapping stage with "Invalid argument", not as a
         // missing file.
         return "ERR_CREATE_FILE_MAPPING|" + F::template_of(t, "keyfile") + "|Invalid argument";
     },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         // server.policy is present, so it is copied before the keyfile step.
         EXPECT_TRUE(F::has(t, "/config/server.policy"));
     }},
    {"KeyfileCannotBeRecorded",
     [](CreationTest& t, InstanceSpec&) {
         // A directory where the store's copy of the keyfile goes.
         prepare(t, "/config/backup/keyfile.1");
     },
     [](const CreationTest&) { return std::string("ERR_KEYFILE_BACKUP"); },
     [](const CreationTest& t) {
         expect_registered_with_empty_index(t);
         // The keyfile's backup copy is written before the store's numbered copy fails.
         EXPECT_TRUE(F::has(t, "/config/backup/keyfile"));
     }},
    {"MissingDocumentList",
     [](CreationTest& t, InstanceSpec&) { fs::remove(F::template_of(t, "docs.lst")); },
     [](const CreationTest& t) {
         return no_such_file("ERR_FILE_OPEN_READ", F::template_of(t, "docs.lst"));
     },
     expect_registered_with_empty_index},
    {"MissingListedDocument",
     [](CreationTest& t, InstanceSpec&) { fs::remove(F::template_of(t, "about.html")); },
     [](const CreationTest& t) {
         return no_such_file("ERR_FILE_OPEN_READ", F::template_of(t, "about.html"));
     },
     expect_registered_with_empty_index},
};

// Each case is run once without undo: the expected message, the catalog unset again, and the
// partial state checked by the case.
TEST_P(ServerCreationFailure, ReportsTheStepAndLeavesWhatCameBefore) {
    const FailureCase& failure_case = GetParam();
    InstanceSpec spec = server_spec();
    failure_case.provoke(*this, spec);
    ErrorMessage failure = create_server_instance(spec);
    // Injected failures are cleared right after the call, before any assertion can end the test
    // early with them still armed.
    machine_control::clear_injected_failures();
    clear_file_faults();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.text(), failure_case.message(*this));
    EXPECT_EQ(provisioning_catalog, nullptr);
    failure_case.check_left_behind(*this);
}

// Asked to undo, the same failure leaves files, registry and services exactly
// as they were before the call, the instance directory made ahead included.
TEST_P(ServerCreationFailure, WithUndoLeavesTheMachineAsItWas) {
    // The picture is taken after provoke, so the directory made ahead and any removed template
    // count as part of the state to return to.
    const FailureCase& failure_case = GetParam();
    InstanceSpec spec = server_spec();
    failure_case.provoke(*this, spec);
    const std::string before = machine_picture();
    std::vector<std::string> remains;
    ErrorMessage failure =
        create_server_instance(spec, CreationOptions{FailureCleanup::everything, &remains});
    machine_control::clear_injected_failures();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.text(), failure_case.message(*this));
    EXPECT_EQ(machine_picture(), before);
    // The streamed front() is evaluated only when the expectation fails, that is, when the list is
    // not empty.
    EXPECT_TRUE(remains.empty()) << remains.front();
}

// Undoing only the registration (the web form) keeps every file and takes
// back the service and keys, so the same identifier can be created again.
TEST_F(ServerCreation, UndoingTheRegistrationKeepsTheFiles) {
    // Without the document list, the creation fails at its last step, after every file is written
    // and the service registered.
    fs::remove(template_file("docs.lst"));
    InstanceSpec spec = server_spec();
    std::vector<std::string> remains;
    ErrorMessage failure =
        create_server_instance(spec, CreationOptions{FailureCleanup::registration, &remains});
    ASSERT_TRUE(failure);
    // Under this mode nothing is reported as remaining, although the instance files are kept.
    EXPECT_TRUE(remains.empty());
    EXPECT_TRUE(exists(instance_dir() + "/config/init.conf"));
    EXPECT_TRUE(exists(instance_dir() + "/bin/startserv.bat"));
    EXPECT_FALSE(service_exists(kService));
    EXPECT_FALSE(reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(kService).c_str()));
    EXPECT_FALSE(reg_key_exists(HKEY_LOCAL_MACHINE, event_log_key_path(kService).c_str()));
}

// Kept on failure, the remains are named: the directories and files made, the
// service and the keys.
TEST_F(ServerCreation, KeptRemainsAreListed) {
    fs::remove(template_file("docs.lst"));
    InstanceSpec spec = server_spec();
    std::vector<std::string> remains;
    // Nothing is undone; each kept item is reported in the remains list instead.
    ErrorMessage failure =
        create_server_instance(spec, CreationOptions{FailureCleanup::none, &remains});
    ASSERT_TRUE(failure);
    // The check is membership only; neither the order nor the other entries of remains are
    // checked.
    auto listed = [&](const std::string& item) {
        return std::find(remains.begin(), remains.end(), item) != remains.end();
    };
    // On failure, the whole list is printed so a changed spelling of an entry can be seen.
    EXPECT_TRUE(listed(instance_dir())) << ::testing::PrintToString(remains);
    EXPECT_TRUE(listed(instance_dir() + "/config/init.conf"));
    EXPECT_TRUE(listed(std::string("service ") + kService));
    // Registry keys are listed with the hive name, a backslash, then the key path.
    EXPECT_TRUE(listed("registry key HKEY_LOCAL_MACHINE\\" + instance_key_path(kService)));
    // With no cleanup, the service created before the failure is still installed.
    EXPECT_TRUE(service_exists(kService));
}

// Each case's name becomes its test name, so names must be unique and use only characters
// googletest allows in test names.
INSTANTIATE_TEST_SUITE_P(Steps, ServerCreationFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace carvel
