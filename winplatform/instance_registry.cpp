/*
 * Writes, reads and removes the registry entries of server instances under HKEY_LOCAL_MACHINE.
 * Each instance gets a subkey of the vendor key, named after its service and holding
 * ConfigurationPath and InstanceName. It also gets an event source under the Application log; the
 * path helpers build both key names. registered_service_names lists the vendor key's subkeys.
 * remove_registered_instances uses that list to delete each service and its event source, and
 * delete_vendor_key then removes the instance keys along with the vendor key.
 */
#include "winplatform/instance_registry.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "provisioning/instance_paths.h"
#include "support/message_catalog.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"
#include "winplatform/win32.h"

namespace carvel {

namespace {

// Subkey names as RegEnumKeyA hands them out.
constexpr DWORD kKeyNameBufferSize = 260;
constexpr DWORD kTypesSupported = 7;  // error, warning and information events

const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// Stores a REG_SZ value; its size counts the terminating NUL.
LONG set_string_value(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// InstallPath and MinorVersion on the vendor key. A vendor key that cannot be
// opened is skipped without a message.
ErrorMessage mark_vendor_key(const InstanceSpec& spec) {
    HKEY vendor = nullptr;
    char no_class[] = "";
    std::string path(kVendorKeyPath);
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, no_class, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &vendor, nullptr) != ERROR_SUCCESS) {
        return {};
    }
    ErrorMessage failure;
    // A null server root is stored as an empty string; a failure here skips MinorVersion, and the
    // key is closed either way.
    if (set_string_value(vendor, "InstallPath", text_or_empty(spec.server_root)) != ERROR_SUCCESS) {
        failure = provisioning_error("ERR_FAILURE_SETTING_REGISTRY_KEY", {"InstallPath"});
    } else if (set_string_value(vendor, "MinorVersion", "0") != ERROR_SUCCESS) {
        failure = provisioning_error("ERR_FAILURE_SETTING_REGISTRY_KEY", {"MinorVersion"});
    }
    RegCloseKey(vendor);
    return failure;
}

}  // namespace

std::string instance_key_path(std::string_view service_name) {
    return std::string(kVendorKeyPath) + "\\" + std::string(service_name);
}

std::string event_log_key_path(std::string_view service_name) {
    return std::string(kEventLogApplicationPath) + "\\" + std::string(service_name);
}

std::string registered_config_path(std::string_view service_name) {
    char data[1024] = {};
    DWORD type = 0;
    // One byte less than the zeroed buffer, so a value without its own NUL still ends in one and
    // strnlen stops inside the buffer.
    DWORD size = sizeof data - 1;
    if (!reg_read_value(HKEY_LOCAL_MACHINE, instance_key_path(service_name).c_str(),
                        "ConfigurationPath", &type, reinterpret_cast<BYTE*>(data), &size) ||
        type != REG_SZ) {
        // A missing value, a failed read or a non-string type all give an empty path.
        return "";
    }
    return std::string(data, strnlen(data, sizeof data));
}

std::string registered_instance_directory(std::string_view service_name) {
    std::string config = registered_config_path(service_name);
#ifndef _WIN32
    // Outside Windows, backslashes become '/' first, so "C:\srv\a\config\server.xml" yields
    // "C:/srv/a/config"; a path without any separator gives "".
    std::replace(config.begin(), config.end(), '\\', '/');
#endif
    size_t cut = config.find_last_of("/\\");
    return cut == std::string::npos ? "" : config.substr(0, cut);
}

ErrorMessage write_instance_registry(const InstanceSpec& spec, bool is_server) {
    // Only non-server instances mark the vendor key, and a failure there returns before the
    // instance key is created.
    if (!is_server) {
        if (ErrorMessage failure = mark_vendor_key(spec)) {
            return failure;
        }
    }
    std::string key_path = instance_key_path(spec.service_name);
    HKEY key = nullptr;
    // RegCreateKeyA also opens an existing key, so running again rewrites the values.
    LONG rc = RegCreateKeyA(HKEY_LOCAL_MACHINE, key_path.c_str(), &key);
    if (rc != ERROR_SUCCESS) {
        return provisioning_error("ERR_CREATE_REGISTRY_KEYS",
                                  {key_path.c_str(), std::to_string(rc).c_str()});
    }
    std::string config_path = instance_config_path(spec, is_server);
    rc = set_string_value(key, "ConfigurationPath", config_path);
    // InstanceName is written only after ConfigurationPath succeeded, so rc holds the first
    // failure.
    if (rc == ERROR_SUCCESS) {
        rc = set_string_value(key, "InstanceName", instance_name(spec, is_server));
    }
    // Closed before the error is built, so no path returns with the key still open.
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) {
        return provisioning_error("ERR_SET_REGISTRY_KEYS",
                                  {config_path.c_str(), std::to_string(rc).c_str()});
    }
    return {};
}

void register_event_source(const char* service_name, const char* server_root) {
    std::string key_path = event_log_key_path(text_or_empty(service_name));
    HKEY key = nullptr;
    // Event source registration is best effort: every failure is dropped silently.
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, key_path.c_str(), &key) != ERROR_SUCCESS) {
        return;
    }
    std::string message_file = std::string(text_or_empty(server_root)) + "\\bin\\messages.dll";
    // TypesSupported is set only once EventMessageFile is stored.
    if (set_string_value(key, "EventMessageFile", message_file) == ERROR_SUCCESS) {
        DWORD types = kTypesSupported;
        RegSetValueExA(key, "TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                       sizeof(types));
    }
    RegCloseKey(key);
}

std::vector<std::string> registered_service_names(LONG* error) {
    std::vector<std::string> names;
    HKEY vendor = nullptr;
    std::string vendor_path(kVendorKeyPath);
    LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, vendor_path.c_str(), &vendor);
    // A missing vendor key means there are no instances, so it reports success with an empty list.
    if (error != nullptr) {
        *error = rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    if (rc != ERROR_SUCCESS) {
        return names;
    }
    char name[kKeyNameBufferSize];
    // Enumeration stops at the first index that does not return success, normally when the subkeys
    // run out.
    for (DWORD index = 0; RegEnumKeyA(vendor, index, name, kKeyNameBufferSize) == ERROR_SUCCESS;
         ++index) {
        if (name != kSnmpSubkeyName) {
            names.emplace_back(name);
        }
    }
    RegCloseKey(vendor);
    return names;
}

int remove_registered_instances() {
    // The instance keys themselves stay; the vendor key's removal takes them.
    for (const std::string& name : registered_service_names()) {
        delete_service(name.c_str());
        reg_delete_tree(HKEY_LOCAL_MACHINE, event_log_key_path(name).c_str());
    }
    // Returns 1 whatever the deletions did.
    return 1;
}

int delete_vendor_key() {
    return reg_delete_tree(HKEY_LOCAL_MACHINE, std::string(kVendorKeyPath).c_str());
}

}  // namespace carvel
