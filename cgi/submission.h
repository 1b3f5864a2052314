// The posted form: every field tested in its fixed order into one record,
// then handed to the creation and its result page.
#pragma once

namespace carvel::newinst {

// Takes the fields of the form that post_begin read. Ends the request itself
// on a field error (through report_error, status 400 under the field's title)
// and after the credits redirect.
void run_submission(const char* server_root, char** config);

}  // namespace carvel::newinst
