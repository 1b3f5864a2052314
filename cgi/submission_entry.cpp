// The entry point of the submission module, by a plain C name for dlsym.
#include "cgi/submission.h"

extern "C" __attribute__((visibility("default"))) void newinst_run_submission(
    const char* server_root, char** config) {
    carvel::newinst::run_submission(server_root, config);
}
