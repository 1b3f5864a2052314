#include "cgi/submission_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

#include "webadmin/du_rarar40.h"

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

void run_submission_module(const char* server_root, char** config) {
    std::string path = program_directory() + "/" + kSubmissionModule;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = module != nullptr ? dlsym(module, kSubmissionEntry) : nullptr;
    if (entry == nullptr) {
        const char* reason = dlerror();
        std::string message = "The creation part of this program, " + path +
                              ", cannot be loaded: " + (reason ? reason : "unknown reason") +
                              ". Reinstall the program. Nothing was created.";
        report_error(0, "Installation error", message.c_str());
    }
    reinterpret_cast<SubmissionEntry>(entry)(server_root, config);
}

}  // namespace carvel::newinst
