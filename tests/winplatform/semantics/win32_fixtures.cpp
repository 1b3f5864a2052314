/*
 * Wraps registry and service-manager handles so they close at the end of a scope, and reads keys
 * into name, type and byte vectors that the suites compare whole. Keys are addressed below
 * HKEY_LOCAL_MACHINE, and remove_tree and the sandbox clear what cases leave behind. Each service
 * helper opens its own manager handle and closes all its handles before returning.
 */
#include "semantics/win32_fixtures.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace carvel::semantics {

// Returns RegCloseKey's result, or ERROR_SUCCESS when nothing is open, and clears the handle so
// the destructor does not close it a second time.
LONG Key::close() {
    LONG rc = ERROR_SUCCESS;
    if (handle_ != nullptr) {
        rc = RegCloseKey(handle_);
        handle_ = nullptr;
    }
    return rc;
}

Service::~Service() {
    close();
}

void Service::close() {
    if (handle_ != nullptr) {
        CloseServiceHandle(handle_);
        handle_ = nullptr;
    }
}

HKEY create_key(const std::string& path) {
    HKEY key = nullptr;
    // RegCreateKeyA also opens a key that exists, so only a failing call yields null.
    return RegCreateKeyA(HKEY_LOCAL_MACHINE, path.c_str(), &key) == ERROR_SUCCESS ? key : nullptr;
}

std::string string_data(const std::string& text) {
    // c_str ends in a NUL, so size + 1 bytes take it in: "abc" gives 4 bytes.
    return std::string(text.c_str(), text.size() + 1);
}

LONG set_string(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

LONG set_dword(HKEY key, const char* name, DWORD number) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                          sizeof(number));
}

std::vector<std::string> subkey_names(HKEY key) {
    std::vector<std::string> names;
    char name[256];
    // Any error ends the walk: running past the last key, and also a name too long for the
    // 256-byte buffer.
    for (DWORD index = 0; RegEnumKeyA(key, index, name, sizeof(name)) == ERROR_SUCCESS; ++index) {
        names.push_back(name);
    }
    return names;
}

std::vector<ValueEntry> values_of(HKEY key) {
    std::vector<ValueEntry> values;
    // A value whose name or data does not fit its buffer ends the list early, just as running past
    // the last value does. On success name_size excludes the NUL and data_size counts the bytes
    // stored, so a REG_SZ keeps its NUL.
    for (DWORD index = 0;; ++index) {
        char name[512];
        BYTE data[2048];
        DWORD name_size = sizeof(name);
        DWORD data_size = sizeof(data);
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &name_size, nullptr, &type, data, &data_size) !=
            ERROR_SUCCESS) {
            return values;
        }
        values.push_back({std::string(name, name_size), type,
                          std::string(reinterpret_cast<const char*>(data), data_size)});
    }
}

std::vector<ValueEntry> sorted(std::vector<ValueEntry> values) {
    // ValueEntry orders by name alone, byte by byte, so case matters here.
    std::sort(values.begin(), values.end());
    return values;
}

bool key_present(const std::string& path) {
    Key key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS;
}

void remove_tree(HKEY root, const std::string& path) {
    Key key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, key.out()) != ERROR_SUCCESS) {
        return;
    }
    // Subkeys go first because a key with subkeys cannot be deleted. Their names are all read
    // before any deletion, so the enumeration indexes do not shift. Failures are ignored.
    for (const std::string& name : subkey_names(key.get())) {
        remove_tree(key.get(), name);
    }
    key.close();
    RegDeleteKeyA(root, path.c_str());
}

Sandbox::Sandbox() {
    remove_tree(HKEY_LOCAL_MACHINE, kSandboxPath);
    // Only the key's creation matters; its handle closes at the end of the constructor.
    Key created(create_key(kSandboxPath));
}

Sandbox::~Sandbox() {
    remove_tree(HKEY_LOCAL_MACHINE, kSandboxPath);
}

std::string Sandbox::path(const std::string& below) const {
    return std::string(kSandboxPath) + "\\" + below;
}

SC_HANDLE open_manager() {
    return OpenSCManagerA(nullptr, SERVICES_ACTIVE_DATABASEA, SC_MANAGER_ALL_ACCESS);
}

void remove_service(const char* name) {
    Service manager(open_manager());
    Service service(OpenServiceA(manager.get(), name, SERVICE_ALL_ACCESS));
    if (!service) {
        return;
    }
    SERVICE_STATUS status{};
    // A stop that fails, as on a stopped service, does not keep the delete from being asked.
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    DeleteService(service.get());
}

bool installed(const char* name) {
    Service manager(open_manager());
    Service service(OpenServiceA(manager.get(), name, SERVICE_QUERY_STATUS));
    return static_cast<bool>(service);
}

bool uninstalled_soon(const char* name) {
    // Up to 500 tries 10 ms apart, about five seconds, then one last check.
    for (int attempt = 0; attempt < 500; ++attempt) {
        if (!installed(name)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !installed(name);
}

ValueEntry text_value(const std::string& name, const std::string& text) {
    return {name, REG_SZ, string_data(text)};
}

ValueEntry dword_value(const std::string& name, DWORD number) {
    return {name, REG_DWORD, std::string(reinterpret_cast<const char*>(&number), sizeof(number))};
}

std::vector<ValueEntry> key_values(const std::string& path) {
    Key key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, path.c_str(), key.out()) != ERROR_SUCCESS) {
        return {};
    }
    return sorted(values_of(key.get()));
}

std::ostream& operator<<(std::ostream& out, const ServiceParameters& p) {
    return out << p.display_name << "|" << p.type << "|" << p.start_type << "|" << p.error_control
               << "|" << p.program << "|" << p.state;
}

ServiceParameters parameters_of(const char* name) {
    Service manager(open_manager());
    Service service(OpenServiceA(manager.get(), name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
    DWORD needed = 0;
    // The first call only learns the size needed. Any failure, including a service that did not
    // open, returns all-empty parameters.
    QueryServiceConfigA(service.get(), nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    SERVICE_STATUS status{};
    if (!service || needed == 0 || !QueryServiceConfigA(service.get(), config, needed, &needed) ||
        !QueryServiceStatus(service.get(), &status)) {
        return {};
    }
    // The strings are copied out before the buffer they point into is freed.
    return {config->lpDisplayName,  config->dwServiceType,    config->dwStartType,
            config->dwErrorControl, config->lpBinaryPathName, status.dwCurrentState};
}

}  // namespace carvel::semantics
