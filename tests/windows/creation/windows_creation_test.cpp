// Creating a server instance and the administration server on Windows paths,
// with the real file system, registry and service control manager: a server
// root with a drive letter and a blank ("C:\Korrin Root", the sample
// installation copied there) and a domain root written with forward slashes.
// The generated files are compared whole against the expected texts of the
// native tests, with CR LF line ends (text mode); then the instances are
// removed again.
#include <unicode/uclean.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fixtures/expected_admin_files.h"
#include "fixtures/expected_server_files.h"
#include "fixtures/sample_specs.h"
#include "harness/check.h"
#include "provisioning/admin_creation.h"
#include "provisioning/instance_removal.h"
#include "provisioning/server_creation.h"
#include "semantics/win32_fixtures.h"
#include "support/file_faults.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"

namespace carvel::semantics {
namespace {

namespace fs = std::filesystem;

constexpr const char* kServerRoot = "C:\\Korrin Root";
constexpr const char* kDomainsDir = "C:/Korrin Domains";
constexpr const char* kServerService = "KorrinOrbital7.0-d1_s1";
constexpr const char* kAdminService = "KorrinOrbital7.0-d1_admin-server";
// The sample installation of the build and the test bundles, whose texts name
// their key and arguments ("KEY|arg|arg"), as Windows paths (scripts/test-wine.sh
// sets them).
constexpr const char* kSampleVariable = "CARVEL_SAMPLE_INSTALL";
constexpr const char* kTestMessagesVariable = "CARVEL_TEST_MESSAGES";

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A text as Windows text mode writes it: every LF preceded by a CR.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

// The text less the CR of every CR LF; false in `whole` when a LF stood alone.
std::string without_cr(const std::string& text, bool& whole) {
    whole = true;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            whole = false;
        }
        out += text[i];
    }
    return out;
}

// Every entry below a directory, relative with '/', sorted; directories end
// in '/'.
std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> entries;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = fs::relative(it->path(), dir).generic_string();
        entries.push_back(it->is_directory() ? relative + "/" : relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A fresh server root holding a copy of the sample installation, and no
// domains, services or registry entries of this system on the machine.
bool prepare_machine() {
    // ICU keeps the bundles of the last case open (its cache), and Windows
    // deletes no open file: release them before the server root goes.
    u_cleanup();
    for (const char* name : {kServerService, kAdminService}) {
        remove_service(name);
        uninstalled_soon(name);
        remove_tree(HKEY_LOCAL_MACHINE, event_log_key_path(name));
    }
    remove_tree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korrin");
    std::error_code error;
    fs::remove_all(kServerRoot, error);
    fs::remove_all(kDomainsDir, error);
    const char* sample = std::getenv(kSampleVariable);
    const char* messages = std::getenv(kTestMessagesVariable);
    if (sample == nullptr || *sample == '\0' || messages == nullptr || *messages == '\0') {
        std::printf("  %s or %s is not set\n", kSampleVariable, kTestMessagesVariable);
        return false;
    }
    fs::copy(sample, kServerRoot, fs::copy_options::recursive, error);
    const std::string bundles = std::string(kServerRoot) + "/lib/messages";
    if (!error) {
        fs::remove_all(bundles, error);
        fs::copy(messages, bundles, fs::copy_options::recursive, error);
    }
    return !error && fs::exists(std::string(kServerRoot) + "/lib/install/templates/keyfile") &&
           fs::exists(bundles + "/httpconf/root.res");
}

std::string template_bytes(const std::string& name) {
    return file_bytes(std::string(kServerRoot) + "/lib/install/templates/" + name);
}

// "<dir>\config" of an instance directory, every '/' turned into '\'.
std::string config_path(std::string instance) {
    instance += "/config";
    std::replace(instance.begin(), instance.end(), '/', '\\');
    return instance;
}

// backups.conf in CR LF lines, its times written "T".
void check_backup_index(const std::string& instance, const std::string& expected) {
    bool whole = false;
    const std::string index =
        without_cr(file_bytes(instance + "/config/backup/backups.conf"), whole);
    CHECK(whole);
    CHECK_EQ(testing::mask_backup_index_times(index), expected);
}

CHECK_CASE(WindowsCreation, AServerInstanceOnADriveLetterRootIsCreatedAndRemoved) {
    REQUIRE(prepare_machine());
    const std::string domain = std::string(kDomainsDir) + "/d1";
    const std::string docs = std::string(kDomainsDir) + "/docs";
    const std::string i = domain + "/s1";
    REQUIRE(fs::create_directories(domain));
    InstanceSpec spec = testing::sample_server_spec(kServerRoot, domain.c_str(), docs.c_str());
    ErrorMessage failure = create_server_instance(spec);
    REQUIRE(std::string(failure.text()) == "");

    CHECK_EQ(tree(i), testing::expected_server_tree());
    // Every recorded path holds the drive's ':', so the store takes it as it
    // is instead of gluing it under the server root; the index says so.
    check_backup_index(i, testing::expected_server_backup_index(i));

    testing::ServerInitConfValues values;
    values.server_root = kServerRoot;
    values.server_id = "s1";
    values.server_name = "www.example.com";
    const std::string init_conf = crlf(testing::expected_server_init_conf(values));
    CHECK_EQ(file_bytes(i + "/config/init.conf"), init_conf);
    CHECK_EQ(file_bytes(i + "/config/backup/init.conf"), init_conf);
    CHECK_EQ(file_bytes(i + "/config/backup/init.conf.1"), init_conf);
    const std::string acl = crlf(testing::expected_generated_acl());
    CHECK_EQ(file_bytes(i + "/config/generated.s1.acl"), acl);
    CHECK_EQ(file_bytes(i + "/config/genwork.s1.acl"), acl);
    CHECK_EQ(file_bytes(i + "/config/backup/s1.acl.1"), acl);
    const std::string obj_conf = crlf(testing::expected_server_obj_conf(kServerRoot, false));
    for (const char* copy : {"obj.conf", "s1-obj.conf", "backup/obj.conf", "backup/s1-obj.conf",
                             "backup/obj.conf.1", "backup/s1-obj.conf.1"}) {
        CHECK_EQ(file_bytes(i + "/config/" + copy), obj_conf);
    }
    const testing::JavaConfigValues java = testing::sample_java_values(spec);
    CHECK_EQ(file_bytes(i + "/config/server.xml"), crlf(testing::expected_sample_server_xml(java)));
    CHECK_EQ(file_bytes(i + "/config/korrin-acc.xml"),
             crlf(testing::expected_sample_korrin_acc_xml(java)));
    CHECK_EQ(file_bytes(i + "/config/dbswitch.conf"), crlf("directory default null:///none\n"));
    CHECK_EQ(file_bytes(i + "/bin/startserv.bat"),
             crlf(std::string("net start ") + kServerService + "\n"));
    CHECK_EQ(file_bytes(i + "/bin/stopserv.bat"),
             crlf(std::string("net stop ") + kServerService + "\n"));
    // Copies through the mapping are byte for byte.
    for (const char* name : {"certmap.conf", "mime.types", "default-web.xml", "login.conf",
                             "server.policy", "keyfile"}) {
        CHECK_EQ(file_bytes(i + "/config/" + name), template_bytes(name));
    }
    CHECK_EQ(file_bytes(i + "/config/backup/keyfile.1"), template_bytes("keyfile"));
    CHECK_EQ(tree(docs),
             (std::vector<std::string>{"about.html", "home.html", "orbital.css", "robots.txt"}));
    CHECK_EQ(file_bytes(docs + "/home.html"), template_bytes("home.html"));

    CHECK_EQ(parameters_of(kServerService),
             (ServiceParameters{"Korrin Orbital 7 (example.com:s1)", 0x110, SERVICE_DEMAND_START,
                                SERVICE_ERROR_NORMAL, "\"C:\\Korrin Root/bin/nimbusd-wdog.exe\"",
                                SERVICE_STOPPED}));
    CHECK_EQ(key_values(instance_key_path(kServerService)),
             sorted({text_value("ConfigurationPath", config_path(i)),
                     text_value("InstanceName", "s1")}));
    CHECK_EQ(key_values(event_log_key_path(kServerService)),
             sorted({text_value("EventMessageFile", "C:\\Korrin Root\\bin\\messages.dll"),
                     dword_value("TypesSupported", 7)}));
    CHECK(spec.service_name.empty());

    CHECK_EQ(uninstall_server_instance("s1", "d1"), 0);
    CHECK(uninstalled_soon(kServerService));
    CHECK(!key_present(instance_key_path(kServerService)));
    CHECK(!key_present(event_log_key_path(kServerService)));
    CHECK_EQ(tree(i), testing::expected_server_tree());  // the files stay
}

CHECK_CASE(WindowsCreation, TheAdministrationServerOnADriveLetterRootIsCreatedAndRemoved) {
    REQUIRE(prepare_machine());
    // Two missing levels below the drive: made one by one, the drive never.
    const std::string domain = std::string(kDomainsDir) + "/new/d1";
    const std::string docs = std::string(kDomainsDir) + "/docs";
    const std::string a = domain + "/admin-server";
    InstanceSpec spec = testing::sample_admin_spec(kServerRoot, domain.c_str(), docs.c_str());
    ErrorMessage failure = create_admin_instance(spec);
    REQUIRE(std::string(failure.text()) == "");

    CHECK_EQ(tree(a), testing::expected_admin_tree());
    check_backup_index(a, testing::expected_admin_backup_index(a));
    const std::string init_conf = crlf(
        testing::expected_admin_init_conf(domain, kServerRoot, "www.example.com", "off", "off"));
    CHECK_EQ(file_bytes(a + "/config/init.conf"), init_conf);
    CHECK_EQ(file_bytes(a + "/config/backup/init.conf.1"), init_conf);
    const std::string acl = crlf(testing::expected_admin_acl(domain, "admin"));
    CHECK_EQ(file_bytes(a + "/config/generated.admin-server.acl"), acl);
    CHECK_EQ(file_bytes(a + "/config/genwork.admin-server.acl"), acl);
    CHECK_EQ(file_bytes(a + "/config/obj.conf"),
             crlf(testing::expected_admin_obj_conf(domain, "*.example.com")));
    CHECK_EQ(file_bytes(a + "/config/userclass.obj.conf"),
             crlf(testing::expected_userclass_obj_conf(kServerRoot, true)));
    CHECK_EQ(file_bytes(a + "/config/admin-denymsg.html"),
             crlf(testing::expected_admin_deny_page()));
    CHECK_EQ(file_bytes(a + "/config/schedulerd.conf"),
             crlf("ConfFile " + a + "/config/scheduler.conf\nDir /tmp\nStatus on\n"));
    CHECK_EQ(file_bytes(a + "/config/scheduler.conf"), crlf("\n"));
    CHECK_EQ(file_bytes(a + "/config/dbswitch.conf"), crlf("directory default null:///none\n"));
    // One line without line end; the hash is SHA-1 of "adminadmin" in base64.
    CHECK_EQ(file_bytes(a + "/config/admpw"),
             std::string("admin:{SHA}3ZRwlSi7HIPQjzCI1AQ/R0KJH08="));
    CHECK_EQ(file_bytes(a + "/config/server.policy"), template_bytes("server.policy.admin"));
    CHECK_EQ(file_bytes(a + "/config/backup/obj.conf.template"),
             template_bytes("obj.conf.template"));
    CHECK_EQ(file_bytes(a + "/bin/startserv.bat"),
             crlf(std::string("net start ") + kAdminService + "\n"));

    CHECK_EQ(parameters_of(kAdminService),
             (ServiceParameters{"Korrin Orbital 7 Admin Server (example.com:admin-server)", 0x110,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                "\"C:\\Korrin Root/bin/nimbusd-wdog.exe\"", SERVICE_STOPPED}));
    CHECK_EQ(key_values(std::string(kVendorKeyPath)),
             sorted({text_value("InstallPath", kServerRoot), text_value("MinorVersion", "0")}));
    CHECK_EQ(key_values(instance_key_path(kAdminService)),
             sorted({text_value("ConfigurationPath", config_path(a)),
                     text_value("InstanceName", "admin-server")}));
    CHECK_EQ(key_values(event_log_key_path(kAdminService)),
             sorted({text_value("EventMessageFile", "C:\\Korrin Root\\bin\\messages.dll"),
                     dword_value("TypesSupported", 7)}));

    CHECK_EQ(uninstall_servers(), 0);
    CHECK(uninstalled_soon(kAdminService));
    CHECK(!key_present(std::string(kVendorKeyPath)));
    CHECK(!key_present(event_log_key_path(kAdminService)));
    CHECK_EQ(tree(a), testing::expected_admin_tree());  // the files stay
}

// A failing Win32 file call reports the runtime's text of the errno mapped
// from its error code, as a failing fopen would; the steps before it stay.
CHECK_CASE(WindowsCreation, AMissingTemplateNamesItsPathAndTheSystemText) {
    REQUIRE(prepare_machine());
    const std::string domain = std::string(kDomainsDir) + "/d1";
    const std::string docs = std::string(kDomainsDir) + "/docs";
    REQUIRE(fs::create_directories(domain));
    const std::string keyfile = std::string(kServerRoot) + "/lib/install/templates/keyfile";
    REQUIRE(DeleteFileA(keyfile.c_str()));
    InstanceSpec spec = testing::sample_server_spec(kServerRoot, domain.c_str(), docs.c_str());
    ErrorMessage failure = create_server_instance(spec);
    CHECK_EQ(std::string(failure.text()),
             "ERR_FILE_OPEN_READ|" + keyfile + "|No such file or directory");
    CHECK_EQ(file_bytes(domain + "/s1/config/server.policy"), template_bytes("server.policy"));
    CHECK(!fs::exists(domain + "/s1/config/keyfile"));
    uninstall_server_instance("s1", "d1");
    CHECK(uninstalled_soon(kServerService));
}

// Asked to undo, a creation that fails after its service and keys exist takes
// them back from Windows' own service manager and registry, and deletes the
// directories it made.
CHECK_CASE(WindowsCreation, AFailedCreationIsUndoneOnTheRealMachine) {
    REQUIRE(prepare_machine());
    const std::string domain = std::string(kDomainsDir) + "/d1";
    const std::string docs = std::string(kDomainsDir) + "/docs";
    REQUIRE(fs::create_directories(domain));
    const std::string list = std::string(kServerRoot) + "/lib/install/templates/docs.lst";
    REQUIRE(DeleteFileA(list.c_str()));
    InstanceSpec spec = testing::sample_server_spec(kServerRoot, domain.c_str(), docs.c_str());
    std::vector<std::string> remains;
    ErrorMessage failure =
        create_server_instance(spec, CreationOptions{FailureCleanup::everything, &remains});
    CHECK_EQ(std::string(failure.text()),
             "ERR_FILE_OPEN_READ|" + list + "|No such file or directory");
    CHECK(remains.empty());
    CHECK(!fs::exists(domain + "/s1"));
    CHECK(fs::is_directory(domain));
    CHECK(!service_exists(kServerService));
    CHECK(!reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(kServerService).c_str()));
    CHECK(!reg_key_exists(HKEY_LOCAL_MACHINE, event_log_key_path(kServerService).c_str()));
}

// Every plain file below a directory with its bytes, by relative path.
std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), root).generic_string()] =
                file_bytes(entry.path().string());
        }
    }
    return files;
}

// Over a complete earlier creation, the Nth write (then the Nth rename)
// fails, for every N until the creation no longer reaches it: each file of
// the earlier creation stays whole (the same creation writes the same bytes;
// the index is empty, as a creation starts it, or complete), nothing is left
// beside them, and the creation then succeeds.
CHECK_CASE(WindowsCreation, AFailureAtAnyWriteOrRenameLeavesEveryFileWhole) {
    REQUIRE(prepare_machine());
    const std::string domain = std::string(kDomainsDir) + "/d1";
    const std::string docs = std::string(kDomainsDir) + "/docs";
    const std::string i = domain + "/s1";
    REQUIRE(fs::create_directories(domain));
    InstanceSpec first = testing::sample_server_spec(kServerRoot, domain.c_str(), docs.c_str());
    REQUIRE(std::string(create_server_instance(first).text()) == "");
    REQUIRE(uninstall_server_instance("s1", "d1") == 0);
    REQUIRE(uninstalled_soon(kServerService));
    const std::map<std::string, std::string> created = files_below(i);
    const std::string index_name = "config/backup/backups.conf";
    for (FileCall step : {FileCall::write, FileCall::rename}) {
        int reached = 0;
        for (int nth = 1; nth < 500; ++nth) {
            fail_file_call(step, nth, ENOSPC);
            InstanceSpec again =
                testing::sample_server_spec(kServerRoot, domain.c_str(), docs.c_str());
            ErrorMessage failure = create_server_instance(again);
            const bool fired = !file_fault_pending(step);
            clear_file_faults();
            uninstall_server_instance("s1", "d1");
            REQUIRE(uninstalled_soon(kServerService));
            if (!fired) {
                CHECK_EQ(std::string(failure.text()), "");
                break;
            }
            ++reached;
            const std::map<std::string, std::string> now = files_below(i);
            CHECK_EQ(now.size(), created.size());
            for (const auto& [relative, bytes] : created) {
                const auto found = now.find(relative);
                REQUIRE(found != now.end());
                if (relative == index_name) {
                    CHECK(found->second.empty() || found->second.ends_with("\r\n--EOF--\r\n"));
                } else {
                    CHECK_EQ(found->second, bytes);
                }
            }
            CHECK_EQ(tree(i), testing::expected_server_tree());
        }
        CHECK(reached >= static_cast<int>(created.size()) - 2);
    }
}

}  // namespace
}  // namespace carvel::semantics

int main(int argc, char** argv) {
    return carvel::check::run_all(argc, argv, {});
}
