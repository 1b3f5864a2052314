#include "winplatform/snmp_registration.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "support/file_utils.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"
#include "winplatform/win32.h"

namespace carvel {

namespace {

// List entry names and data, and the "Path" value, are read into buffers of
// this many characters.
constexpr DWORD kEntryBufferSize = 260;

// The leading decimal number of a text as atoi reads it (white space and a
// sign first, digits up to the first other character, none gives 0), without
// overflowing on long digit runs.
long long leading_number(const char* text) {
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') {
        ++text;
    }
    long long number = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        number = std::min<long long>(number * 10 + (*text - '0'), INT_MAX);
    }
    return negative ? -number : number;
}

// The text of a REG_SZ read into a buffer, up to its NUL or the size read.
std::string_view string_data(const BYTE* data, DWORD size) {
    const char* text = reinterpret_cast<const char*>(data);
    return std::string_view(text, static_cast<size_t>(std::find(text, text + size, '\0') - text));
}

bool names_sub_agent(DWORD type, const BYTE* data, DWORD size) {
    return type == REG_SZ && string_data(data, size) == snmp_agent_key_path();
}

LONG set_string_value(HKEY key, const char* name, const std::string& text) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

// One entry of the agent list.
struct ListEntry {
    char name[kEntryBufferSize];
    BYTE data[kEntryBufferSize];
    DWORD type = 0;
    DWORD data_size = 0;
};

LONG read_entry(HKEY list, DWORD index, ListEntry& entry) {
    DWORD name_size = kEntryBufferSize;
    entry.data_size = kEntryBufferSize;
    return RegEnumValueA(list, index, entry.name, &name_size, nullptr, &entry.type, entry.data,
                         &entry.data_size);
}

}  // namespace

std::string snmp_agent_key_path() {
    return std::string("SOFTWARE\\Korrin") + "\\" + "Orbital\\7.0" + "\\SNMP\\CurrentVersion";
}

std::string snmp_vendor_subtree_path() {
    return std::string("SOFTWARE\\Korrin") + "\\" + "Orbital\\7.0" + "\\SNMP";
}

int snmp_install(const char* server_root) {
    if (!snmp_add_extension_agent()) {
        return 1;
    }
    return snmp_set_agent_library(server_root) ? 0 : 1;
}

bool snmp_add_extension_agent() {
    HKEY list = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, std::string(kSnmpAgentListPath).c_str(), &list) !=
        ERROR_SUCCESS) {
        return false;
    }
    // Any enumeration failure, a too long name or data included, ends the walk.
    long long highest = 0;
    ListEntry entry;
    for (DWORD index = 0; read_entry(list, index, entry) == ERROR_SUCCESS; ++index) {
        highest = std::max(highest, leading_number(entry.name));
        if (names_sub_agent(entry.type, entry.data, entry.data_size)) {
            RegCloseKey(list);
            return true;
        }
    }
    std::string name = std::to_string(highest + 1);
    if (RegQueryValueExA(list, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(list);
        return false;
    }
    bool stored = set_string_value(list, name.c_str(), snmp_agent_key_path()) == ERROR_SUCCESS;
    RegCloseKey(list);
    return stored;
}

bool snmp_set_agent_library(const char* server_root) {
    HKEY agent = nullptr;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, snmp_agent_key_path().c_str(), &agent) != ERROR_SUCCESS) {
        return false;
    }
    // An existing library value is left as it is.
    if (RegQueryValueExA(agent, "Pathname", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
        RegCloseKey(agent);
        return false;
    }
    std::string library =
        std::string(server_root != nullptr ? server_root : "") + "\\bin\\" + "kestrelsnmp.dll";
    bool stored = set_string_value(agent, "Pathname", library) == ERROR_SUCCESS;
    RegCloseKey(agent);
    return stored;
}

int snmp_uninstall() {
    if (query_service_state(kSnmpServiceName) == service_state::running) {
        stop_service(kSnmpServiceName);
    }
    if (!snmp_remove_extension_agent()) {
        return 1;
    }
    return snmp_remove_agent_key() ? 0 : 1;
}

bool snmp_remove_extension_agent() {
    HKEY list = nullptr;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, std::string(kSnmpAgentListPath).c_str(), &list) !=
        ERROR_SUCCESS) {
        return false;
    }
    // A deletion moves the later entries down, so the index stays; an entry
    // too long for the buffers cannot be ours and is stepped over.
    bool removed = false;
    ListEntry entry;
    DWORD index = 0;
    for (LONG rc; (rc = read_entry(list, index, entry)) != ERROR_NO_MORE_ITEMS;) {
        if (rc == ERROR_SUCCESS && names_sub_agent(entry.type, entry.data, entry.data_size) &&
            RegDeleteValueA(list, entry.name) == ERROR_SUCCESS) {
            removed = true;
            continue;
        }
        if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
            break;
        }
        ++index;
    }
    RegCloseKey(list);
    return removed;
}

bool snmp_remove_agent_key() {
    char path[kEntryBufferSize + 1] = {};
    DWORD size = kEntryBufferSize;
    DWORD type = 0;
    if (reg_read_value(HKEY_LOCAL_MACHINE, snmp_agent_key_path().c_str(), "Path", &type,
                       reinterpret_cast<BYTE*>(path), &size) &&
        path[0] != '\0') {
        (void)remove_plain_file(path);  // the outcome does not matter
    }
    reg_delete_tree(HKEY_LOCAL_MACHINE, snmp_vendor_subtree_path().c_str());
    return true;
}

}  // namespace carvel
