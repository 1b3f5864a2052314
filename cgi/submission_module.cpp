/*
 * Loads the submission module from beside the program and calls its entry point with the server
 * root and configuration, so the posted form is handled by the module's code.
 */
#include "cgi/submission_module.h"

#include <string>

#include "cgi/module_loader.h"
#include "webadmin/du_rarar40.h"

namespace carvel::newinst {

void run_submission_module(const char* server_root, char** config) {
    std::string path;
    std::string reason;
    void* entry = load_module_entry(kSubmissionModule, kSubmissionEntry, path, reason);
    if (entry == nullptr) {
        std::string message = "The creation part of this program, " + path +
                              ", cannot be loaded: " + reason +
                              ". Reinstall the program. Nothing was created.";
        // report_error ends the request, so the call below runs only with a found entry.
        report_error(0, "Installation error", message.c_str());
    }
    reinterpret_cast<SubmissionEntry>(entry)(server_root, config);
}

}  // namespace carvel::newinst
