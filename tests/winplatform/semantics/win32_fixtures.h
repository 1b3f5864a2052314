// Small helpers of the Win32 suites: handles closed at the end of a scope,
// reading a key's subkeys and values, and a sandbox key that starts empty.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "winplatform/win32.h"

namespace carvel::semantics {

// Where the suites keep their own keys.
inline constexpr const char* kSandboxPath = "SOFTWARE\\CarvelSemantics";

// Error codes as GetLastError reports them.
constexpr DWORD code(long value) {
    return static_cast<DWORD>(value);
}

class Key {
  public:
    Key() = default;
    explicit Key(HKEY handle) : handle_(handle) {}
    ~Key() { close(); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    HKEY get() const { return handle_; }
    HKEY* out() { return &handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    LONG close();

  private:
    HKEY handle_ = nullptr;
};

class Service {
  public:
    explicit Service(SC_HANDLE handle = nullptr) : handle_(handle) {}
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void close();

  private:
    SC_HANDLE handle_;
};

struct ValueEntry {
    std::string name;
    DWORD type = 0;
    std::string data;
    bool operator==(const ValueEntry& other) const {
        return name == other.name && type == other.type && data == other.data;
    }
    bool operator<(const ValueEntry& other) const { return name < other.name; }
};

inline std::ostream& operator<<(std::ostream& out, const ValueEntry& value) {
    return out << value.name << ":" << value.type << ":" << value.data.size() << "B";
}

// Creates (or opens) a key below HKEY_LOCAL_MACHINE; null on failure.
HKEY create_key(const std::string& path);
LONG set_string(HKEY key, const char* name, const std::string& text);
LONG set_dword(HKEY key, const char* name, DWORD number);
std::string string_data(const std::string& text);  // the bytes of a REG_SZ, NUL included

std::vector<std::string> subkey_names(HKEY key);
std::vector<ValueEntry> values_of(HKEY key);
std::vector<ValueEntry> sorted(std::vector<ValueEntry> values);
// True when the key below HKEY_LOCAL_MACHINE opens at all.
bool key_present(const std::string& path);

// Deletes a key tree with the plain calls (cleanup only).
void remove_tree(HKEY root, const std::string& path);
// Empties the sandbox key (and deletes it at the end of the scope).
class Sandbox {
  public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;
    std::string path(const std::string& below) const;
};

// Stops and deletes a service of the suites; it goes once no handle to it
// is open.
void remove_service(const char* name);
SC_HANDLE open_manager();
// Whether a service of that name is installed, asked with fresh handles.
bool installed(const char* name);
// Whether the service is gone, or goes within a few seconds: Windows removes
// a deleted service once it is stopped and its last handle closed, without
// promising that this is done when the close returns.
bool uninstalled_soon(const char* name);

// Values as RegQueryValueExA reports them, for comparing whole keys.
ValueEntry text_value(const std::string& name, const std::string& text);
ValueEntry dword_value(const std::string& name, DWORD number);
// The values of a key below HKEY_LOCAL_MACHINE, sorted; none when it does
// not open.
std::vector<ValueEntry> key_values(const std::string& path);

// What the service control manager holds of a service; all empty when the
// service cannot be opened.
struct ServiceParameters {
    std::string display_name;
    DWORD type = 0;
    DWORD start_type = 0;
    DWORD error_control = 0;
    std::string program;
    DWORD state = 0;
    bool operator==(const ServiceParameters&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ServiceParameters& p);
ServiceParameters parameters_of(const char* name);

}  // namespace carvel::semantics
