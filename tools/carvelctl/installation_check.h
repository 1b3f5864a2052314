// Whether a directory is a product installation that the operations can work
// on: it has the templates directory every creation copies from.
#pragma once

#include <string>

namespace carvel::cli {

// False with a usage message when <root>/lib/install/templates is no directory.
bool check_installation(const std::string& server_root, std::string& error);

}  // namespace carvel::cli
