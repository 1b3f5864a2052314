// Registration of the product's SNMP sub-agent (bin/kestrelsnmp.dll) with the
// Windows SNMP service, through the service's "ExtensionAgents" list.
#pragma once

#include <string>
#include <string_view>

namespace carvel {

// Below HKEY_LOCAL_MACHINE, as stored.
inline constexpr std::string_view kSnmpAgentListPath =
    "System\\CurrentControlSet\\Services\\SNMP\\Parameters\\ExtensionAgents";
inline constexpr const char* kSnmpServiceName = "SNMP";

// "SOFTWARE\Korrin\Orbital\7.0\SNMP\CurrentVersion", the key that the list
// entry names, and its parent "...\SNMP" that uninstalling removes.
std::string snmp_agent_key_path();
std::string snmp_vendor_subtree_path();

// 0 when the list names the sub-agent and this call wrote its library value,
// else 1.
int snmp_install(const char* server_root);

// Stops a running SNMP service, removes the list entries and the sub-agent
// key: 0 when at least one entry was removed, else 1.
int snmp_uninstall();

// The steps of the two operations above.
bool snmp_add_extension_agent();
bool snmp_set_agent_library(const char* server_root);
bool snmp_remove_extension_agent();
bool snmp_remove_agent_key();

}  // namespace carvel
