#include "cgi/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

namespace carvel::newinst {
namespace {

// The directory of the program itself (links resolved): web servers start
// it through links of their own.
std::string program_directory() {
    std::string path(4096, '\0');
    ssize_t size = readlink("/proc/self/exe", path.data(), path.size());
    if (size <= 0 || static_cast<size_t>(size) >= path.size()) {
        return ".";
    }
    path.resize(static_cast<size_t>(size));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

void* load_module_entry(const char* file_name, const char* entry, std::string& path,
                        std::string& reason) {
    path = program_directory() + "/" + file_name;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = module != nullptr ? dlsym(module, entry) : nullptr;
    if (address == nullptr) {
        const char* error = dlerror();
        reason = error != nullptr ? error : "unknown reason";
    }
    return address;
}

}  // namespace carvel::newinst
