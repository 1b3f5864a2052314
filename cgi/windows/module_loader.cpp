/*
 * Builds the module's full path from the running program's own file name and loads it from there,
 * returning its exported entry or null with a Windows error code as the reason.
 */
#include "cgi/module_loader.h"

#include <windows.h>

#include <string>

namespace carvel::newinst {
namespace {

std::string program_directory() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // A path too long for the buffer comes back truncated with the buffer's size, so the
        // buffer doubles until the size returned is smaller: a 300-character path fails at
        // MAX_PATH (260) and fits at 520.
        DWORD size = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size == 0) {
            return ".";
        }
        if (size < path.size()) {
            path.resize(size);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

}  // namespace

void* load_module_entry(const char* file_name, const char* entry, std::string& path,
                        std::string& reason) {
    path = program_directory() + "\\" + file_name;
    // Only the full path: never a module of the same name from the search path.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    FARPROC address = module != nullptr ? GetProcAddress(module, entry) : nullptr;
    if (address == nullptr) {
        reason = "Windows error " + std::to_string(GetLastError());
        return nullptr;
    }
    return reinterpret_cast<void*>(address);
}

}  // namespace carvel::newinst
