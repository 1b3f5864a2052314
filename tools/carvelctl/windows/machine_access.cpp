/*
 * Reads this machine's real state into a MachineSnapshot. read_machine reads either the services
 * or a subtree of HKEY_LOCAL_MACHINE. With the registry it collects a flat list of keys with their
 * raw values; without it, it collects the Win32 services with their configuration, sorted by name.
 * Failures come back as "Windows error <code>" text. The remaining entry points return fixed
 * answers for this platform.
 */
#include "tools/carvelctl/machine_access.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace carvel::cli {

namespace {

using machine_state::MachineSnapshot;
using machine_state::RegistryKey;
using machine_state::RegistryValue;
using machine_state::ServiceEntry;

// Only the numeric code is given, with no system message text.
std::string error_text(LONG code) {
    return "Windows error " + std::to_string(code);
}

// The key and, depth first, its subkeys in enumeration order.
LONG read_key_tree(HKEY key, const std::string& path, std::vector<RegistryKey>& keys) {
    DWORD subkey_count = 0;
    DWORD longest_subkey = 0;
    DWORD value_count = 0;
    DWORD longest_name = 0;
    DWORD longest_data = 0;
    // The longest name lengths are counted in characters without the terminating NUL, hence the +1
    // on the buffers below. The longest data length is counted in bytes.
    LONG status =
        RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkey_count, &longest_subkey, nullptr,
                         &value_count, &longest_name, &longest_data, nullptr, nullptr);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    RegistryKey entry;
    entry.path = path;
    std::string name(longest_name + 1, '\0');
    std::string data(longest_data, '\0');
    for (DWORD i = 0; i < value_count; ++i) {
        // The sizes are reset on every pass because RegEnumValueA overwrites them with the lengths
        // it wrote. A value that grew after the query makes the call fail, and the whole read
        // fails with it.
        DWORD name_size = static_cast<DWORD>(name.size());
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        status = RegEnumValueA(key, i, name.data(), &name_size, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &data_size);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        // Data is kept as raw bytes with its type. A REG_SZ keeps whatever terminating NUL was
        // stored with it.
        entry.values.push_back({name.substr(0, name_size), type, data.substr(0, data_size)});
    }
    // The key is pushed before its subkeys, so each parent precedes its children in the list.
    keys.push_back(std::move(entry));
    std::string subkey(longest_subkey + 1, '\0');
    for (DWORD i = 0; i < subkey_count; ++i) {
        DWORD size = static_cast<DWORD>(subkey.size());
        status = RegEnumKeyExA(key, i, subkey.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        const std::string child_name = subkey.substr(0, size);
        HKEY child = nullptr;
        status = RegOpenKeyExA(key, child_name.c_str(), 0, KEY_READ, &child);
        if (status == ERROR_ACCESS_DENIED) {
            continue;  // the system's own keys (SAM, SECURITY) are not shown
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        // Paths are relative to HKEY_LOCAL_MACHINE. Path "SOFTWARE" and child "Foo" give
        // "SOFTWARE\Foo", while an empty path and child "SYSTEM" give "SYSTEM".
        status = read_key_tree(child, path.empty() ? child_name : path + "\\" + child_name, keys);
        // The child is closed before its status is tested, so a failure below does not leave it
        // open. The caller closes the key it passed in.
        RegCloseKey(child);
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    return ERROR_SUCCESS;
}

// std::unique_ptr calls the deleter only for a non-null handle, so a failed open is never closed.
struct ServiceHandleClose {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleClose>;

// The parameters the service manager keeps for one service.
bool read_service(SC_HANDLE manager, const ENUM_SERVICE_STATUS_PROCESSA& listed,
                  ServiceEntry& service) {
    // These fields come from the enumeration. If the service cannot then be opened or queried,
    // read_services drops the whole entry.
    service.name = listed.lpServiceName;
    service.display_name = listed.lpDisplayName != nullptr ? listed.lpDisplayName : "";
    service.current_state = listed.ServiceStatusProcess.dwCurrentState;
    ServiceHandle handle(OpenServiceA(manager, listed.lpServiceName, SERVICE_QUERY_CONFIG));
    if (!handle) {
        return false;
    }
    DWORD needed = 0;
    // This call only learns the needed size. A needed value of 0 means the query failed for some
    // reason other than the buffer being too small.
    QueryServiceConfigA(handle.get(), nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (needed == 0 || !QueryServiceConfigA(handle.get(), config, needed, &needed)) {
        return false;
    }
    // The strings in config point into buffer, so they are copied out here while buffer is still
    // alive.
    service.service_type = config->dwServiceType;
    service.start_type = config->dwStartType;
    service.error_control = config->dwErrorControl;
    service.binary_path = config->lpBinaryPathName != nullptr ? config->lpBinaryPathName : "";
    service.load_order_group = config->lpLoadOrderGroup != nullptr ? config->lpLoadOrderGroup : "";
    service.start_name = config->lpServiceStartName != nullptr ? config->lpServiceStartName : "";
    // A list of names, each ended by a NUL, the list by another.
    for (const char* name = config->lpDependencies; name != nullptr && *name != '\0';
         name += std::char_traits<char>::length(name) + 1) {
        service.dependencies.emplace_back(name);
    }
    return true;
}

bool read_services(std::vector<ServiceEntry>& services, std::string& error) {
    // Enumeration rights are enough here. Each service is opened separately with
    // SERVICE_QUERY_CONFIG in read_service.
    ServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        error = error_text(static_cast<LONG>(GetLastError()));
        return false;
    }
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    std::vector<unsigned char> buffer;
    // The first call passes an empty buffer, gets ERROR_MORE_DATA with no entries, and learns the
    // size. The resume handle makes each later call continue after the entries already returned,
    // so each batch is read once. The loop ends on the call that succeeds.
    for (;;) {
        BOOL done = EnumServicesStatusExA(
            manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32, SERVICE_STATE_ALL, buffer.data(),
            static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
        const DWORD code = done ? ERROR_SUCCESS : GetLastError();
        if (code != ERROR_SUCCESS && code != ERROR_MORE_DATA) {
            error = error_text(static_cast<LONG>(code));
            return false;
        }
        const auto* listed = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSA*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            ServiceEntry service;
            if (read_service(manager.get(), listed[i], service)) {
                services.push_back(std::move(service));
            }
        }
        if (code == ERROR_SUCCESS) {
            break;
        }
        // The buffer only ever grows.
        buffer.resize(std::max<size_t>(needed, buffer.size()));
    }
    // Service names compare without regard to case, so the order does not depend on the order of
    // enumeration.
    std::sort(services.begin(), services.end(), [](const ServiceEntry& a, const ServiceEntry& b) {
        return lstrcmpiA(a.name.c_str(), b.name.c_str()) < 0;
    });
    return true;
}

}  // namespace

std::string machine_description() {
    return "the registry and the service manager of this machine";
}

std::string machine_place() {
    return "the registry of this machine";
}

// Does nothing on Windows.
void read_machine_only() {}

bool machine_is_new() {
    return false;
}

// Without the registry, only snapshot.services is filled and subtree is ignored. With it, only
// snapshot.keys is filled. where is set before anything is opened so that a failure can name the
// place. A read that fails partway may leave some keys already in snapshot.keys.
bool read_machine(const std::string& subtree, bool with_registry, MachineSnapshot& snapshot,
                  std::string& where, std::string& error) {
    if (!with_registry) {
        where = "the service manager";
        return read_services(snapshot.services, error);
    }
    where = subtree.empty() ? "HKEY_LOCAL_MACHINE" : "HKEY_LOCAL_MACHINE\\" + subtree;
    HKEY key = nullptr;
    // An empty subtree opens HKEY_LOCAL_MACHINE itself. A subtree of "SOFTWARE\X" gives where =
    // "HKEY_LOCAL_MACHINE\SOFTWARE\X".
    LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subtree.c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) {
        error = error_text(status);
        return false;
    }
    status = read_key_tree(key, subtree, snapshot.keys);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        error = error_text(status);
        return false;
    }
    return true;
}

}  // namespace carvel::cli
