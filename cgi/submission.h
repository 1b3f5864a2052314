// The posted form: every field tested in its fixed order into one record,
// then handed to the creation and its result page.
#pragma once

namespace carvel::newinst {

// Ends the request itself on a field error (through report_error) and after
// the credits redirect.
void run_submission(const char* server_root, char** config);

}  // namespace carvel::newinst
