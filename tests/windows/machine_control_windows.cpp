// The machine of the Win32 suites on Windows, also under Wine: the real
// registry and service control manager. A case's files go to a fresh
// directory below the temporary directory. A service is put into a state by
// running the test service program in place of its own program; a key is
// denied full access through its access-control list. Both are undone when
// the case ends, so the next case finds a clean machine.
#include <windows.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "semantics/machine_control.h"
#include "semantics/win32_fixtures.h"
#include "test_service_protocol.h"

namespace carvel::semantics {

namespace {

// How long a service may take to reach the state it was asked for.
constexpr DWORD kStateTimeoutMs = 20 * 1000;
constexpr DWORD kPollMs = 10;

std::string case_directory;
int case_number = 0;
// Events that end the test service program, by service name.
std::map<std::string, HANDLE> running_services;
// Access-control lists of the keys denied full access, by path.
std::map<std::string, std::vector<BYTE>> denied_keys;

std::string executable_directory() {
    std::string path(MAX_PATH, '\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
           path.size()) {
        path.resize(path.size() * 2);
    }
    path.resize(length);
    return path.substr(0, path.find_last_of("\\/"));
}

DWORD current_state(SC_HANDLE service) {
    SERVICE_STATUS status{};
    return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
}

bool wait_for_state(SC_HANDLE service, DWORD state) {
    for (DWORD waited = 0; waited < kStateTimeoutMs; waited += kPollMs) {
        if (current_state(service) == state) {
            return true;
        }
        Sleep(kPollMs);
    }
    return current_state(service) == state;
}

struct ServiceConfig {
    std::string program;
    DWORD type = 0;
};

bool read_config(SC_HANDLE service, ServiceConfig& config) {
    DWORD needed = 0;
    QueryServiceConfigA(service, nullptr, 0, &needed);
    std::vector<unsigned char> buffer(needed);
    auto* raw = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
    if (needed == 0 || !QueryServiceConfigA(service, raw, needed, &needed)) {
        return false;
    }
    config.program = raw->lpBinaryPathName != nullptr ? raw->lpBinaryPathName : "";
    config.type = raw->dwServiceType;
    return true;
}

bool set_program(SC_HANDLE service, const std::string& program) {
    return ChangeServiceConfigA(service, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
}

// Starts the test service program under the service's name; a paused service
// is started and then paused, as a service reaches that state. The service's
// own program is put back as soon as the start returns, so its configuration
// reads as the case created it.
bool start_test_service(SC_HANDLE service, const char* name, DWORD state) {
    DWORD started_state = state == SERVICE_PAUSED ? DWORD{SERVICE_RUNNING} : state;
    const char* word = test_service::word_of_state(started_state);
    ServiceConfig config;
    if (word == nullptr || !read_config(service, config)) {
        return false;
    }
    std::string event_name = "Global\\carvel-semantics-" + std::to_string(GetCurrentProcessId()) +
                             "-" + std::to_string(++case_number);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, event_name.c_str());
    if (release == nullptr) {
        return false;
    }
    std::string program =
        "\"" + executable_directory() + "\\" + test_service::kProgramName + "\" \"" + name + "\"";
    std::string type = std::to_string(config.type);
    const char* arguments[] = {word, event_name.c_str(), type.c_str()};
    bool started = set_program(service, program) && StartServiceA(service, 3, arguments);
    set_program(service, config.program);
    if (!started) {
        CloseHandle(release);
        return false;
    }
    running_services[name] = release;
    if (!wait_for_state(service, started_state)) {
        return false;
    }
    SERVICE_STATUS status{};
    return state != SERVICE_PAUSED || (ControlService(service, SERVICE_CONTROL_PAUSE, &status) &&
                                       wait_for_state(service, SERVICE_PAUSED));
}

// Ends the test service program in any state; a service not run by it is
// sent the stop control.
bool stop_service(SC_HANDLE service, const char* name) {
    auto running = running_services.find(name);
    if (running != running_services.end()) {
        SetEvent(running->second);
        CloseHandle(running->second);
        running_services.erase(running);
    } else {
        SERVICE_STATUS status{};
        ControlService(service, SERVICE_CONTROL_STOP, &status);
    }
    return wait_for_state(service, SERVICE_STOPPED);
}

void stop_remaining_services() {
    while (!running_services.empty()) {
        std::string name = running_services.begin()->first;
        Service manager(open_manager());
        Service service(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
        if (service) {
            stop_service(service.get(), name.c_str());
        } else {
            SetEvent(running_services.begin()->second);
            CloseHandle(running_services.begin()->second);
            running_services.erase(running_services.begin());
        }
    }
}

bool set_key_acl(const std::string& path, SECURITY_DESCRIPTOR* descriptor) {
    Key key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, READ_CONTROL | WRITE_DAC,
                         key.out()) == ERROR_SUCCESS &&
           RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
}

// The saved list goes back on; the case's own cleanup could not delete the
// key, so the sandbox it lies in is emptied here.
void restore_denied_keys() {
    for (auto& [path, saved] : denied_keys) {
        set_key_acl(path, reinterpret_cast<SECURITY_DESCRIPTOR*>(saved.data()));
    }
    if (!denied_keys.empty()) {
        remove_tree(HKEY_LOCAL_MACHINE, kSandboxPath);
    }
    denied_keys.clear();
}

}  // namespace

bool begin_case(const char*) {
    char temp[MAX_PATH + 1];
    DWORD length = GetTempPathA(sizeof(temp), temp);
    if (length == 0 || length > MAX_PATH) {
        return false;
    }
    case_directory = std::string(temp, length) + "carvel-semantics-" +
                     std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++case_number);
    return CreateDirectoryA(case_directory.c_str(), nullptr) != 0;
}

void end_case() {
    stop_remaining_services();
    restore_denied_keys();
    std::error_code ignored;
    std::filesystem::remove_all(case_directory, ignored);
    case_directory.clear();
}

std::string scratch_directory() {
    return case_directory;
}

// A real machine (or Wine) may refuse to run the test service or to change a
// key's security; those cases are skipped, and the summary shows them.
bool makes_every_change() {
    return false;
}

bool set_service_state(const char* service_name, DWORD state) {
    Service manager(open_manager());
    Service service(OpenServiceA(manager.get(), service_name, SERVICE_ALL_ACCESS));
    if (!service) {
        return false;
    }
    DWORD current = current_state(service.get());
    if (current == state) {
        return true;
    }
    if (current != SERVICE_STOPPED && !stop_service(service.get(), service_name)) {
        return false;
    }
    return state == SERVICE_STOPPED || start_test_service(service.get(), service_name, state);
}

// Everyone may read the key and change its list again; nobody may write it,
// delete it or create subkeys, so KEY_ALL_ACCESS is refused.
bool deny_full_access(const char* path) {
    Key key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL | WRITE_DAC, key.out()) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD size = 0;
    RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, nullptr, &size);
    std::vector<BYTE> saved(size);
    if (size == 0 || RegGetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, saved.data(), &size) !=
                         ERROR_SUCCESS) {
        return false;
    }

    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone)) {
        return false;
    }
    DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(everyone);
    std::vector<BYTE> acl_buffer(acl_size);
    auto* acl = reinterpret_cast<ACL*>(acl_buffer.data());
    SECURITY_DESCRIPTOR descriptor;
    bool built = InitializeAcl(acl, acl_size, ACL_REVISION) &&
                 AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC, everyone) &&
                 InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
                 SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    FreeSid(everyone);
    if (!built ||
        RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    denied_keys.emplace(path, std::move(saved));
    return true;
}

// Windows promises no order of values (Wine lists them alphabetically).
bool lists_values_in_creation_order() {
    return false;
}

}  // namespace carvel::semantics
