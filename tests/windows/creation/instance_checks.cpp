/*
 * Sets up a Windows test machine and checks what a creation left on it. prepare_machine first
 * clears any services, event-log keys, vendor registry tree and directories that an earlier case
 * left. It then copies the sample installation into the server root, optionally swapping in the
 * test message bundles. After a creation, check_sample_server and check_sample_admin compare the
 * instance tree, each generated file (with CR LF line ends, read as raw bytes), the registered
 * service and its registry values against the expected fixtures. file_bytes, crlf, tree and
 * template_bytes are the shared readers these comparisons use.
 */
#include "creation/instance_checks.h"

#include <unicode/uclean.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixtures/expected_admin_files.h"
#include "fixtures/expected_server_files.h"
#include "fixtures/sample_specs.h"
#include "harness/check.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"

namespace carvel::semantics {

namespace fs = std::filesystem;

namespace {

// The sample installation of the build and the test bundles, whose texts name
// their key and arguments ("KEY|arg|arg"), as Windows paths (scripts/test-wine.sh
// sets them).
constexpr const char* kSampleVariable = "CARVEL_SAMPLE_INSTALL";
constexpr const char* kTestMessagesVariable = "CARVEL_TEST_MESSAGES";

// The text less the CR of every CR LF; false in `whole` when a LF stood alone.
std::string without_cr(const std::string& text, bool& whole) {
    // `whole` starts true, and only a LF without a CR before it clears it; for "a\r\nb\n" the
    // output is "a\nb\n" and `whole` is false, because the last LF follows 'b'.
    whole = true;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR with no LF after it, including a trailing one, is kept in the output.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        // The look-back reads the input, not `out`, so it still sees a CR that was just skipped;
        // `i == 0` keeps it from reading before the start.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            whole = false;
        }
        out += text[i];
    }
    return out;
}

// backups.conf in CR LF lines, its times written "T".
void check_backup_index(const std::string& instance, const std::string& expected) {
    bool whole = false;
    const std::string index =
        without_cr(file_bytes(instance + "/config/backup/backups.conf"), whole);
    CHECK(whole);
    CHECK_EQ(testing::mask_backup_index_times(index), expected);
}

}  // namespace

std::string file_bytes(const std::string& path) {
    // Binary mode passes CR LF through unchanged for the comparisons; a file that cannot be opened
    // reads as an empty string rather than failing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string crlf(const std::string& text) {
    std::string out;
    // The input is expected to hold bare LFs only: a CR already before a LF is kept, giving CR CR
    // LF.
    for (char c : text) {
        if (c == '\n') {
            out += '\r';
        }
        out += c;
    }
    return out;
}

std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> entries;
    std::error_code error;
    // The non-throwing forms end the walk quietly, so a missing directory gives an empty list and
    // an error partway through returns the entries seen so far.
    for (auto it = fs::recursive_directory_iterator(dir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // generic_string writes '/' between levels, so the list matches the fixtures whatever
        // separator Windows returns.
        std::string relative = fs::relative(it->path(), dir).generic_string();
        entries.push_back(it->is_directory() ? relative + "/" : relative);
    }
    // Sorting removes the dependence on directory order; a directory "a/" lands after a file "a"
    // and before "a/b".
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool prepare_machine(Bundles bundles) {
    // ICU keeps the bundles of the last case open (its cache), and Windows
    // deletes no open file: release them before the server root goes.
    u_cleanup();
    // The services are cleared whether or not an earlier case left them, so each case starts
    // without them.
    for (const char* name : {kServerService, kSecondService, kAdminService}) {
        remove_service(name);
        uninstalled_soon(name);
        remove_tree(HKEY_LOCAL_MACHINE, event_log_key_path(name));
    }
    remove_tree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korrin");
    // Removal failures are ignored: the copy below writes `error` again, so only the copy decides
    // success.
    std::error_code error;
    fs::remove_all(kServerRoot, error);
    fs::remove_all(kDomainsDir, error);
    const char* sample = std::getenv(kSampleVariable);
    const char* messages = std::getenv(kTestMessagesVariable);
    // The variables are read after the cleanup, so the machine is cleared even when the case
    // cannot go on.
    if (sample == nullptr || *sample == '\0' || messages == nullptr || *messages == '\0') {
        std::printf("  %s or %s is not set\n", kSampleVariable, kTestMessagesVariable);
        return false;
    }
    // The server root was just removed, so the recursive copy creates it afresh from the sample.
    fs::copy(sample, kServerRoot, fs::copy_options::recursive, error);
    const std::string bundle_dir = std::string(kServerRoot) + "/lib/messages";
    // With Bundles::real the sample's own messages stay in place.
    if (!error && bundles == Bundles::test) {
        fs::remove_all(bundle_dir, error);
        fs::copy(messages, bundle_dir, fs::copy_options::recursive, error);
    }
    // Both probes confirm that the copies really landed: one the template directory, the other the
    // message bundles.
    return !error && fs::exists(std::string(kServerRoot) + "/lib/install/templates/keyfile") &&
           fs::exists(bundle_dir + "/httpconf/root.res");
}

std::string template_bytes(const std::string& name) {
    return file_bytes(std::string(kServerRoot) + "/lib/install/templates/" + name);
}

// For "C:/Korrin Domains/d1/s1" this gives "C:\Korrin Domains\d1\s1\config".
std::string config_path(std::string instance) {
    instance += "/config";
    std::replace(instance.begin(), instance.end(), '/', '\\');
    return instance;
}

void check_sample_server(const std::string& i, const std::string& docs, const InstanceSpec& spec) {
    // The tree comes first, so an extra or missing file is reported as such before any content
    // differs.
    CHECK_EQ(tree(i), testing::expected_server_tree());
    // Every recorded path holds the drive's ':', so the store takes it as it
    // is instead of gluing it under the server root; the index says so.
    check_backup_index(i, testing::expected_server_backup_index(i));

    testing::ServerInitConfValues values;
    values.server_root = kServerRoot;
    // "s1" must match the instance name in the generated file names checked below, such as
    // generated.s1.acl.
    values.server_id = "s1";
    values.server_name = "www.example.com";
    const std::string init_conf = crlf(testing::expected_server_init_conf(values));
    CHECK_EQ(file_bytes(i + "/config/init.conf"), init_conf);
    // The live init.conf and both backup copies must hold the same text.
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
    // The registry path is written with backslashes through config_path, while `i` itself is
    // passed with forward slashes.
    CHECK_EQ(key_values(instance_key_path(kServerService)),
             sorted({text_value("ConfigurationPath", config_path(i)),
                     text_value("InstanceName", "s1")}));
    CHECK_EQ(key_values(event_log_key_path(kServerService)),
             sorted({text_value("EventMessageFile", "C:\\Korrin Root\\bin\\messages.dll"),
                     dword_value("TypesSupported", 7)}));
}

void check_sample_admin(const std::string& a, const std::string& domain) {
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
    // The admin policy comes from its own template, not the server.policy that the server instance
    // copies.
    CHECK_EQ(file_bytes(a + "/config/server.policy"), template_bytes("server.policy.admin"));
    CHECK_EQ(file_bytes(a + "/config/backup/obj.conf.template"),
             template_bytes("obj.conf.template"));
    CHECK_EQ(file_bytes(a + "/bin/startserv.bat"),
             crlf(std::string("net start ") + kAdminService + "\n"));

    CHECK_EQ(parameters_of(kAdminService),
             (ServiceParameters{"Korrin Orbital 7 Admin Server (example.com:admin-server)", 0x110,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                "\"C:\\Korrin Root/bin/nimbusd-wdog.exe\"", SERVICE_STOPPED}));
    // The vendor key with InstallPath is checked only here, where the administration server is
    // created.
    CHECK_EQ(key_values(std::string(kVendorKeyPath)),
             sorted({text_value("InstallPath", kServerRoot), text_value("MinorVersion", "0")}));
    CHECK_EQ(key_values(instance_key_path(kAdminService)),
             sorted({text_value("ConfigurationPath", config_path(a)),
                     text_value("InstanceName", "admin-server")}));
    CHECK_EQ(key_values(event_log_key_path(kAdminService)),
             sorted({text_value("EventMessageFile", "C:\\Korrin Root\\bin\\messages.dll"),
                     dword_value("TypesSupported", 7)}));
}

}  // namespace carvel::semantics
