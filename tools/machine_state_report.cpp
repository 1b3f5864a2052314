/*
 * Turns a machine snapshot into text for people. Registry keys become a .reg export: a header
 * line, then one section per key with a line per value. value_line chooses the text form from the
 * value's type, and hex_data wraps long byte lists the way regedit does. Services become INI-like
 * sections whose numeric fields also carry their names. registry_path_below_root strips a leading
 * HKEY_LOCAL_MACHINE or HKLM root from a key name.
 */
#include "tools/machine_state_report.h"

#include <cstdio>
#include <cstring>

#include <strings.h>

#include "winplatform/win32.h"

namespace carvel::machine_state {

namespace {

// regedit continues long hex lines with a backslash, keeping each line with
// its trailing ",\" within 80 columns.
constexpr size_t kHexLineLimit = 79;

// Only backslash and double quote are escaped. C:\x becomes "C:\\x".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string hex_data(const std::string& prefix, const std::string& data) {
    std::string out = prefix;
    size_t line_start = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned char>(data[i]));
        if (i > 0) {
            out += ',';
            if (out.size() - line_start + 3 > kHexLineLimit) {
                out += "\\\n  ";
                line_start = out.size() - 2;
            }
        }
        out += byte;
    }
    return out;
}

// A REG_SZ written the usual way: its bytes end in the one NUL.
bool plain_string(const std::string& data) {
    // There must be exactly one NUL, at the end. "abc\0" qualifies, while "" and "a\0b\0" do not
    // and fall through to hex(1).
    return !data.empty() && data.back() == '\0' && data.find('\0') == data.size() - 1;
}

std::string value_line(const RegistryValue& value) {
    // An empty name is the key's default value, written as @=.
    std::string line = value.name.empty() ? "@=" : quoted(value.name) + "=";
    if (value.type == REG_SZ && plain_string(value.data)) {
        return line + quoted(value.data.substr(0, value.data.size() - 1));
    }
    if (value.type == REG_DWORD && value.data.size() == 4) {
        std::uint32_t number = 0;
        // The four bytes are little-endian. Bytes 07 00 00 00 give 7, written as dword:00000007.
        for (int i = 3; i >= 0; --i) {
            number = (number << 8) | static_cast<unsigned char>(value.data[static_cast<size_t>(i)]);
        }
        char text[16];
        std::snprintf(text, sizeof(text), "dword:%08x", number);
        return line + text;
    }
    if (value.type == REG_BINARY) {
        return hex_data(line + "hex:", value.data);
    }
    // Every other case gets hex(<type in hex>): plain strings with extra NULs, DWORDs of another
    // size, and other types. A REG_MULTI_SZ, for example, gives hex(7):.
    char prefix[24];
    std::snprintf(prefix, sizeof(prefix), "hex(%x):", value.type);
    return hex_data(line + prefix, value.data);
}

const char* state_name(std::uint32_t state) {
    switch (state) {
        case SERVICE_STOPPED:
            return "stopped";
        case SERVICE_START_PENDING:
            return "start pending";
        case SERVICE_STOP_PENDING:
            return "stop pending";
        case SERVICE_RUNNING:
            return "running";
        case SERVICE_CONTINUE_PENDING:
            return "continue pending";
        case SERVICE_PAUSE_PENDING:
            return "pause pending";
        case SERVICE_PAUSED:
            return "paused";
        default:
            return "unknown";
    }
}

// Each known bit that is set adds its name, joined by ", ", and unknown bits add nothing. 0x10
// gives "0x10 (own process)", and a type with no known bits gives "0x.. ()".
std::string type_text(std::uint32_t type) {
    std::string kinds;
    auto add = [&kinds](const char* kind) {
        kinds += (kinds.empty() ? "" : ", ") + std::string(kind);
    };
    if (type & SERVICE_KERNEL_DRIVER) {
        add("kernel driver");
    }
    if (type & SERVICE_FILE_SYSTEM_DRIVER) {
        add("file system driver");
    }
    if (type & SERVICE_WIN32_OWN_PROCESS) {
        add("own process");
    }
    if (type & SERVICE_WIN32_SHARE_PROCESS) {
        add("shared process");
    }
    if (type & SERVICE_INTERACTIVE_PROCESS) {
        add("interactive");
    }
    char text[64];
    std::snprintf(text, sizeof(text), "0x%x (%s)", type, kinds.c_str());
    return text;
}

// The number indexes names only when it is below count. With the start types, 2 gives "2
// (automatic)" and 7 gives "7 (unknown)".
std::string numbered(std::uint32_t number, const char* const* names, std::uint32_t count) {
    return std::to_string(number) + " (" + (number < count ? names[number] : "unknown") + ")";
}

}  // namespace

std::string format_registry(const std::vector<RegistryKey>& keys) {
    std::string out = "Windows Registry Editor Version 5.00\n\n";
    for (const RegistryKey& key : keys) {
        // A key without values still gets its own section. An empty path is the root itself,
        // [HKEY_LOCAL_MACHINE].
        out += "[HKEY_LOCAL_MACHINE" + (key.path.empty() ? "" : "\\" + key.path) + "]\n";
        for (const RegistryValue& value : key.values) {
            out += value_line(value) + "\n";
        }
        out += "\n";
    }
    return out;
}

std::string format_services(const std::vector<ServiceEntry>& services) {
    static const char* const kStartTypes[] = {"boot", "system", "automatic", "on demand",
                                              "disabled"};
    static const char* const kErrorControls[] = {"ignore", "normal", "severe", "critical"};
    std::string out;
    for (const ServiceEntry& service : services) {
        out += "[Service " + service.name + "]\n";
        out += "DisplayName=" + service.display_name + "\n";
        out += "ImagePath=" + service.binary_path + "\n";
        out += "Type=" + type_text(service.service_type) + "\n";
        out += "Start=" + numbered(service.start_type, kStartTypes, 5) + "\n";
        out += "ErrorControl=" + numbered(service.error_control, kErrorControls, 4) + "\n";
        // Group appears only when it is set, and there is one DependOnService line per dependency.
        if (!service.load_order_group.empty()) {
            out += "Group=" + service.load_order_group + "\n";
        }
        for (const std::string& dependency : service.dependencies) {
            out += "DependOnService=" + dependency + "\n";
        }
        out += "ObjectName=" + service.start_name + "\n";
        out += "State=" + std::to_string(service.current_state) + " (" +
               state_name(service.current_state) +
               (service.marked_for_delete ? ", marked for deletion" : "") + ")\n\n";
    }
    return out;
}

std::string registry_path_below_root(const std::string& key) {
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
        size_t length = std::strlen(root);
        // Registry names are case-insensitive, the root's too.
        if (strncasecmp(key.c_str(), root, length) == 0 &&
            (key.size() == length || key[length] == '\\')) {
            return key.size() == length ? std::string() : key.substr(length + 1);
        }
    }
    return key;
}

}  // namespace carvel::machine_state
