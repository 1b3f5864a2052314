// An instance's service with its registry record, event-log source and
// scripts, and the removal of all registered instances, through the registry
// and service calls on any machine the Win32 suites run on. Which message a
// failure raises is checked against the emulation with the test bundles; here
// what counts is what the machine holds afterwards.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness/check.h"
#include "semantics/machine_control.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/instance_registry.h"
#include "winplatform/instance_service.h"

namespace carvel::semantics {
namespace {

constexpr const char* kServerService = "KorrinOrbital7.0-d1_s1";
constexpr const char* kAdminService = "KorrinOrbital7.0-d1_admin-server";
constexpr const char* kSnmp = "SNMP";
const std::string kVendorKey(kVendorKeyPath);

// Scripts are text files: their line ends in CR LF on Windows.
#if defined(_WIN32)
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A domain "d1" below the case's scratch directory, with the bin directories
// of a server instance "s1" and of the administration server.
class Domain {
  public:
    Domain() : root_(scratch_directory() + "/d1") {
        std::error_code ignored;
        for (const char* dir : {"/s1/bin", "/admin-server/bin"}) {
            std::filesystem::create_directories(root_ + dir, ignored);
        }
    }
    InstanceSpec spec(const char* server_root, const char* server_id) const {
        InstanceSpec spec;
        spec.server_root = server_root;
        spec.domain_root = root_.c_str();
        spec.domain_name = "example.com";
        spec.server_id = server_id;
        return spec;
    }
    std::string path(const std::string& below) const { return root_ + "/" + below; }
    // "<domain root>\<instance>\config" with every '/' turned into '\'.
    std::string config_path(const char* instance) const {
        std::string path = root_ + "/" + instance + "/config";
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

  private:
    std::string root_;
};

// No services, vendor key or event-log sources of this system on the machine.
void clear_registration() {
    for (const char* name : {kServerService, kAdminService, kSnmp}) {
        remove_service(name);
        uninstalled_soon(name);
        remove_tree(HKEY_LOCAL_MACHINE, event_log_key_path(name));
    }
    remove_tree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Korrin");
}

CHECK_CASE(Registration, AServerInstanceGetsItsServiceRecordEventSourceAndScripts) {
    clear_registration();
    Domain domain;
    InstanceSpec spec = domain.spec("C:/Program Files/x", "s1");
    ErrorMessage failure = install_instance_service(spec, true);
    CHECK_EQ(std::string(failure.text()), "");
    CHECK_EQ(spec.service_name, kServerService);

    CHECK_EQ(parameters_of(kServerService),
             (ServiceParameters{"Korrin Orbital 7 (example.com:s1)", 0x110, SERVICE_DEMAND_START,
                                SERVICE_ERROR_NORMAL, "\"C:/Program Files/x/bin/nimbusd-wdog.exe\"",
                                SERVICE_STOPPED}));
    CHECK_EQ(key_values(instance_key_path(kServerService)),
             sorted({text_value("ConfigurationPath", domain.config_path("s1")),
                     text_value("InstanceName", "s1")}));
    CHECK_EQ(key_values(kVendorKey), std::vector<ValueEntry>{});  // nothing on the vendor key
    CHECK_EQ(key_values(event_log_key_path(kServerService)),
             sorted({text_value("EventMessageFile", "C:/Program Files/x\\bin\\messages.dll"),
                     dword_value("TypesSupported", 7)}));
    CHECK_EQ(file_bytes(domain.path("s1/bin/startserv.bat")),
             std::string("net start ") + kServerService + kLineEnd);
    CHECK_EQ(file_bytes(domain.path("s1/bin/stopserv.bat")),
             std::string("net stop ") + kServerService + kLineEnd);
    clear_registration();
}

CHECK_CASE(Registration, AnInstalledServerServiceRefusesTheInstallationAndKeepsAll) {
    clear_registration();
    Domain domain;
    InstanceSpec first = domain.spec("C:/x", "s1");
    REQUIRE(!install_instance_service(first, true));
    ServiceParameters installed = parameters_of(kServerService);
    std::vector<ValueEntry> record = key_values(instance_key_path(kServerService));
    std::string start_script = file_bytes(domain.path("s1/bin/startserv.bat"));

    InstanceSpec second = domain.spec("D:/y", "s1");
    CHECK(static_cast<bool>(install_instance_service(second, true)));
    CHECK_EQ(second.service_name, "");
    CHECK_EQ(parameters_of(kServerService), installed);
    CHECK_EQ(key_values(instance_key_path(kServerService)), record);
    CHECK_EQ(file_bytes(domain.path("s1/bin/startserv.bat")), start_script);
    clear_registration();
}

CHECK_CASE(Registration, TheAdministrationServerReplacesItsServiceAndMarksTheVendorKey) {
    clear_registration();
    Domain domain;
    InstanceSpec first = domain.spec("C:/a", "admin");
    REQUIRE(!install_instance_service(first, false));
    // The stopped service is deleted and created anew under the same name.
    InstanceSpec second = domain.spec("D:/b", "admin");
    ErrorMessage failure = install_instance_service(second, false);
    CHECK_EQ(std::string(failure.text()), "");
    CHECK_EQ(second.service_name, kAdminService);
    CHECK_EQ(parameters_of(kAdminService),
             (ServiceParameters{"Korrin Orbital 7 Admin Server (example.com:admin)", 0x110,
                                SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                "D:/b/bin/nimbusd-wdog.exe", SERVICE_STOPPED}));
    CHECK_EQ(key_values(kVendorKey),
             sorted({text_value("InstallPath", "D:/b"), text_value("MinorVersion", "0")}));
    CHECK_EQ(key_values(instance_key_path(kAdminService)),
             sorted({text_value("ConfigurationPath", domain.config_path("admin-server")),
                     text_value("InstanceName", "admin-server")}));
    CHECK_EQ(file_bytes(domain.path("admin-server/bin/stopserv.bat")),
             std::string("net stop ") + kAdminService + kLineEnd);
    clear_registration();
}

// The vendor subkey "SNMP" belongs to the SNMP sub-agent; spelled otherwise it
// names a service, and service names are case-insensitive.
CHECK_CASE(Registration, RemovingAllServersSparesTheSnmpSubkeyAsSpelled) {
    struct Row {
        const char* spelling;
        bool spared;
    };
    for (const Row& row : {Row{"SNMP", true}, Row{"snmp", false}}) {
        clear_registration();
        Domain domain;
        InstanceSpec server = domain.spec("C:/x", "s1");
        REQUIRE(!install_instance_service(server, true));
        {
            Service manager(open_manager());
            Service snmp(CreateServiceA(manager.get(), kSnmp, "SNMP Service", SERVICE_ALL_ACCESS,
                                        SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START,
                                        SERVICE_ERROR_NORMAL, "C:\\Windows\\System32\\snmp.exe",
                                        nullptr, nullptr, nullptr, nullptr, nullptr));
            REQUIRE(snmp);
        }
        Key snmp_source(create_key(event_log_key_path(kSnmp)));
        Key sub_agent(create_key(kVendorKey + "\\" + row.spelling));
        REQUIRE(snmp_source && sub_agent);
        snmp_source.close();
        sub_agent.close();

        CHECK_EQ(remove_registered_instances(), 1);
        CHECK(uninstalled_soon(kServerService));
        CHECK(!key_present(event_log_key_path(kServerService)));
        CHECK(key_present(instance_key_path(kServerService)));  // the records stay for now
        CHECK(row.spared ? installed(kSnmp) : uninstalled_soon(kSnmp));
        CHECK_EQ(key_present(event_log_key_path(kSnmp)), row.spared);

        CHECK_EQ(delete_vendor_key(), 1);
        CHECK(!key_present(kVendorKey));
        CHECK_EQ(delete_vendor_key(), 1);  // nothing left to delete
        CHECK_EQ(remove_registered_instances(), 1);
    }
    clear_registration();
}

}  // namespace
}  // namespace carvel::semantics
