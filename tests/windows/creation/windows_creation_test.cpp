// Creating a server instance and the administration server on Windows paths,
// with the real file system, registry and service control manager: a server
// root with a drive letter and a blank ("C:\Korrin Root", the sample
// installation copied there) and a domain root written with forward slashes.
// The generated files are compared whole against the expected texts of the
// native tests, with CR LF line ends (text mode); then the instances are
// removed again.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "creation/instance_checks.h"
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

CHECK_CASE(WindowsCreation, AServerInstanceOnADriveLetterRootIsCreatedAndRemoved) {
    REQUIRE(prepare_machine());
    const std::string domain = std::string(kDomainsDir) + "/d1";
    const std::string docs = std::string(kDomainsDir) + "/docs";
    const std::string i = domain + "/s1";
    REQUIRE(fs::create_directories(domain));
    InstanceSpec spec = testing::sample_server_spec(kServerRoot, domain.c_str(), docs.c_str());
    ErrorMessage failure = create_server_instance(spec);
    REQUIRE(std::string(failure.text()) == "");

    check_sample_server(i, docs, spec);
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

    check_sample_admin(a, domain);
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
