// A test, before anything is created, that this process can change the
// machine's services and registry, so that a web server user without access
// to them gets a clear page instead of a half-made instance.
#pragma once

#include <string>

namespace carvel::newinst {

// Empty when the service manager opens with full access; otherwise the text
// for the error page.
std::string machine_state_problem();

}  // namespace carvel::newinst
