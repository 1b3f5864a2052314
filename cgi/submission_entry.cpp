// The entry point of the submission module, by a plain C name for dlsym
// (GetProcAddress on Windows).
#include "cgi/submission.h"
#include "support/export.h"

extern "C" CARVEL_EXPORT void newinst_run_submission(const char* server_root, char** config) {
    carvel::newinst::run_submission(server_root, config);
}
