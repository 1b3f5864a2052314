/*
 * Runs the platform part of the demo. It installs an administration server and a server instance
 * of a demo domain as services. For each one it prints the result, the service state and the first
 * line of its start and stop scripts. It then tries the same instance a second time and registers
 * the SNMP sub-agent twice, printing each outcome. The message catalog is open in
 * provisioning_catalog only for the length of the run.
 */
#include "tools/platform_demo.h"

#include <cstdio>
#include <string>

#include "provisioning/instance_spec.h"
#include "support/file_utils.h"
#include "support/message_catalog.h"
#include "winplatform/instance_service.h"
#include "winplatform/service_control.h"
#include "winplatform/snmp_registration.h"
#include "winplatform/win32.h"

namespace carvel::demo {

namespace {

const char* state_text(service_state state) {
    static const char* const kNames[] = {"unavailable", "stopped",  "starting",
                                         "running",     "stopping", "not installed"};
    // The table's order follows the values of service_state.
    return kNames[static_cast<int>(state)];
}

// What a Windows machine with the SNMP service has: its agent list, here with
// one other agent already listed.
void install_snmp_agent_list() {
    HKEY list = nullptr;
    std::string path(kSnmpAgentListPath);
    // If the key cannot be created, there is no agent list and the demo goes on without it.
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &list) != ERROR_SUCCESS) {
        return;
    }
    const char other[] = "SOFTWARE\\Example\\MonitorAgent\\CurrentVersion";
    // sizeof counts the terminating NUL, so the value is stored as a plain REG_SZ.
    RegSetValueExA(list, "1", 0, REG_SZ, reinterpret_cast<const BYTE*>(other), sizeof(other));
    RegCloseKey(list);
}

void install(InstanceSpec& spec, bool is_server, const std::string& instance_dir) {
    // The bin directory is made first; the scripts printed below are read from it.
    make_directory_path((instance_dir + "/bin").c_str(), 0755);
    ErrorMessage failure = install_instance_service(spec, is_server);
    std::printf("  %s %s:\n    %s\n", is_server ? "server instance" : "administration server",
                spec.server_id, failure ? failure.get() : "installed");
    if (failure) {
        return;
    }
    std::printf("    service %s is %s\n", spec.service_name.c_str(),
                state_text(query_service_state(spec.service_name.c_str())));
    for (const char* script : {"startserv.bat", "stopserv.bat"}) {
        std::string path = instance_dir + "/bin/" + script;
        // The line stays empty when a script is missing or empty. fgets keeps a line's own
        // newline, which is why the format has none.
        char line[256] = "";
        if (std::FILE* file = std::fopen(path.c_str(), "r")) {
            if (std::fgets(line, sizeof(line), file) == nullptr) {
                line[0] = '\0';
            }
            std::fclose(file);
        }
        std::printf("    bin/%s: %s", script, line);
    }
}

}  // namespace

void show_platform_registration(const char* server_root, const char* work_dir) {
    std::printf("Platform registration of the demo domain:\n");
    // Set before any install and reset to nullptr after closing, so no dangling catalog remains.
    provisioning_catalog = open_catalog(server_root, "httpconf", "en");
    std::string domain_root = std::string(work_dir) + "/domains/demo";

    InstanceSpec admin;
    admin.server_root = server_root;
    // The pointer is into domain_root, which lives until this function returns, after every use of
    // the specs.
    admin.domain_root = domain_root.c_str();
    admin.domain_name = "demo.example.com";
    admin.server_id = "admin-server";  // as the administration creation sets it
    install(admin, false, domain_root + "/admin-server");

    InstanceSpec server;
    server.server_root = server_root;
    server.domain_root = domain_root.c_str();
    server.domain_name = "demo.example.com";
    server.server_id = "server1";
    install(server, true, domain_root + "/server1");

    // A copy of the server spec with its service name cleared shows how a second install of the
    // same instance is answered.
    InstanceSpec again = server;
    again.service_name.clear();
    ErrorMessage refused = install_instance_service(again, true);
    std::printf("  the same server instance again:\n    %s\n",
                refused ? refused.get() : "installed");

    // The agent list is put in place before snmp_install runs. The two calls show what a repeated
    // registration returns.
    install_snmp_agent_list();
    int first = snmp_install(server_root);
    int second = snmp_install(server_root);
    std::printf("  SNMP sub-agent: snmp_install gives %d, a second time %d\n\n", first, second);
    close_catalog(provisioning_catalog);
    provisioning_catalog = nullptr;
}

}  // namespace carvel::demo
