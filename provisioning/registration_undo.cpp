#include "provisioning/registration_undo.h"

#include "provisioning/instance_paths.h"
#include "winplatform/instance_registry.h"
#include "winplatform/instance_service.h"
#include "winplatform/registry_helpers.h"

namespace carvel {

namespace {

// Registry values of ours are short texts and numbers.
constexpr DWORD kValueBufferSize = 4096;

bool delete_value(const std::string& path, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) {
        return false;
    }
    LONG rc = RegDeleteValueA(key, name);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool set_value(const std::string& path, const char* name, DWORD type, const std::string& data) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) {
        return false;
    }
    LONG rc = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size()));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// True when the key holds neither subkeys nor values.
bool key_is_empty(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    LONG rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && subkeys == 0 && values == 0;
}

// The parents of a key path that do not exist yet, outermost first: creating
// the key makes them too.
std::vector<std::string> missing_parents_of(const std::string& path) {
    std::vector<std::string> missing;
    for (size_t cut = path.find('\\'); cut != std::string::npos; cut = path.find('\\', cut + 1)) {
        std::string parent = path.substr(0, cut);
        if (!missing.empty() || !reg_key_exists(HKEY_LOCAL_MACHINE, parent.c_str())) {
            missing.push_back(parent);
        }
    }
    return missing;
}

}  // namespace

RegistrationUndo::RegistrationUndo(const InstanceSpec& spec, bool is_server)
    : service_name_(instance_service_name(spec, is_server)) {
    if (service_exists(service_name_.c_str())) {
        replaced_service_ = service_config(service_name_.c_str());
    }
    if (!is_server) {
        keys_.push_back(note_key(std::string(kVendorKeyPath), {"InstallPath", "MinorVersion"}));
    }
    keys_.push_back(
        note_key(instance_key_path(service_name_), {"ConfigurationPath", "InstanceName"}));
    keys_.push_back(
        note_key(event_log_key_path(service_name_), {"EventMessageFile", "TypesSupported"}));
}

RegistrationUndo::KeyState RegistrationUndo::note_key(std::string path,
                                                      std::initializer_list<const char*> values) {
    KeyState key;
    key.path = std::move(path);
    key.existed = reg_key_exists(HKEY_LOCAL_MACHINE, key.path.c_str());
    if (!key.existed) {
        key.missing_parents = missing_parents_of(key.path);
    }
    for (const char* name : values) {
        ValueState value;
        value.name = name;
        std::string buffer(kValueBufferSize, '\0');
        DWORD size = kValueBufferSize;
        if (key.existed && reg_read_value(HKEY_LOCAL_MACHINE, key.path.c_str(), name, &value.type,
                                          reinterpret_cast<BYTE*>(buffer.data()), &size)) {
            value.existed = true;
            value.data = buffer.substr(0, size);
        }
        key.values.push_back(std::move(value));
    }
    return key;
}

// A key that was not there goes, unless something else now lives below it
// (the vendor key holds every instance's key): then only our values go.
// A key that was there and is gone (a registration taken away before an
// instance is made anew) comes back with its values.
bool RegistrationUndo::restore_key(const KeyState& key) {
    if (!reg_key_exists(HKEY_LOCAL_MACHINE, key.path.c_str())) {
        HKEY made = nullptr;
        if (!key.existed) {
            return true;
        }
        if (RegCreateKeyA(HKEY_LOCAL_MACHINE, key.path.c_str(), &made) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(made);
    }
    DWORD subkeys = 0;
    if (!key.existed &&
        reg_query_subkeys(HKEY_LOCAL_MACHINE, key.path.c_str(), &subkeys, nullptr) &&
        subkeys == 0) {
        return reg_delete_tree(HKEY_LOCAL_MACHINE, key.path.c_str()) == 1;
    }
    bool restored = true;
    for (const ValueState& value : key.values) {
        restored = (value.existed ? set_value(key.path, value.name.c_str(), value.type, value.data)
                                  : delete_value(key.path, value.name.c_str())) &&
                   restored;
    }
    return restored;
}

std::vector<std::string> RegistrationUndo::undo() {
    std::vector<std::string> left;
    for (auto key = keys_.rbegin(); key != keys_.rend(); ++key) {
        if (!restore_key(*key)) {
            left.push_back("HKEY_LOCAL_MACHINE\\" + key->path);
            continue;
        }
        // Parents made with the key go too, while nothing else lives in them.
        for (auto parent = key->missing_parents.rbegin(); parent != key->missing_parents.rend();
             ++parent) {
            if (key_is_empty(*parent)) {
                reg_delete_tree(HKEY_LOCAL_MACHINE, parent->c_str());
            }
        }
    }
    bool present = service_exists(service_name_.c_str());
    if (service_created_ && present && delete_service(service_name_.c_str()) != 0) {
        left.push_back(service_name_);
        return left;
    }
    // The administration server's earlier service was deleted to make room
    // for the new one: it comes back as it was.
    if (replaced_service_ && (service_created_ || !present) &&
        create_service(service_name_.c_str(), replaced_service_->display_name.c_str(),
                       replaced_service_->program_path.c_str()) != 0) {
        left.push_back(service_name_);
    }
    return left;
}

std::vector<std::string> RegistrationUndo::remains() const {
    std::vector<std::string> made;
    if (service_created_) {
        made.push_back("service " + service_name_);
    }
    for (const KeyState& key : keys_) {
        if (!key.existed && reg_key_exists(HKEY_LOCAL_MACHINE, key.path.c_str())) {
            made.push_back("registry key HKEY_LOCAL_MACHINE\\" + key.path);
        }
    }
    return made;
}

}  // namespace carvel
