// The part of newinst that only a submission needs (the checks of the posted
// fields, the creation with its catalogue, machine state and platform code)
// is a module of its own, loaded for a POST only, so that showing the form
// loads none of it.
#pragma once

namespace carvel::newinst {

// The module's file name, beside the program.
#if defined(_WIN32)
inline constexpr const char* kSubmissionModule = "newinst_submission.dll";
#else
inline constexpr const char* kSubmissionModule = "newinst_submission.so";
#endif
// Its one entry point: runs the submission of the form already read with
// post_begin (the signature of run_submission).
inline constexpr const char* kSubmissionEntry = "newinst_run_submission";
using SubmissionEntry = void (*)(const char* server_root, char** config);

// Loads the module and runs the submission; a module that cannot be loaded
// ends the request with an error page naming it.
void run_submission_module(const char* server_root, char** config);

}  // namespace carvel::newinst
