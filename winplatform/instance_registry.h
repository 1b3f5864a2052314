// The registry record of every instance under the product's vendor key, its
// event-log source, and their removal when all servers are uninstalled.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "provisioning/instance_spec.h"
#include "support/error_message.h"
#include "winplatform/win32.h"

namespace carvel {

// Registry paths below HKEY_LOCAL_MACHINE, as stored.
inline constexpr std::string_view kVendorKeyPath = "SOFTWARE\\Korrin\\Orbital\\7.0";
inline constexpr std::string_view kEventLogApplicationPath =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";
// The vendor subkey of the SNMP sub-agent; every other one is an instance.
inline constexpr std::string_view kSnmpSubkeyName = "SNMP";

// "<vendor key>\<service name>" and "<event-log application key>\<service name>".
std::string instance_key_path(std::string_view service_name);
std::string event_log_key_path(std::string_view service_name);

// The "ConfigurationPath" recorded under the service name, as stored; empty
// when none is.
std::string registered_config_path(std::string_view service_name);

// The instance directory that the registration names: the directory holding
// its "ConfigurationPath", with '/' separators off Windows (the registry keeps
// '\' for every '/'). Empty when none is recorded.
std::string registered_instance_directory(std::string_view service_name);

// Records the instance under its service name ("ConfigurationPath",
// "InstanceName"); the administration server also marks the vendor key
// ("InstallPath", "MinorVersion"). Messages: ERR_FAILURE_SETTING_REGISTRY_KEY,
// ERR_CREATE_REGISTRY_KEYS, ERR_SET_REGISTRY_KEYS.
ErrorMessage write_instance_registry(const InstanceSpec& spec, bool is_server);

// Makes the service an event-log source; every failure is silent.
void register_event_source(const char* service_name, const char* server_root);

// The service names of every instance registered under the vendor key (its
// subkeys but "SNMP"), in the registry's order. Stores the registry's error
// when a place is given: 0 also when the vendor key does not exist (nothing is
// registered), else the code that kept the key from being read.
std::vector<std::string> registered_service_names(LONG* error = nullptr);

// Deletes the service and the event-log key of every instance registered
// under the vendor key (not the "SNMP" subkey); returns 1.
int remove_registered_instances();

// Deletes the vendor key with everything below it: 1 when it is gone, else 0.
int delete_vendor_key();

}  // namespace carvel
