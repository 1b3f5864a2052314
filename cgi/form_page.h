// The new-instance form (any method but POST): install.html with the
// record's defaults in its inputs, the document switch and the buttons.
#pragma once

namespace carvel::newinst {

void show_form(const char* server_root, bool has_query, char** config);

}  // namespace carvel::newinst
