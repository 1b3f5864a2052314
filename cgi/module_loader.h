// Loading a module that lies beside the program, for its one entry point.
// One implementation per platform (posix/, windows/).
#pragma once

#include <string>

namespace carvel::newinst {

// The address of `entry` in the module `file_name` of the program's own
// directory, or null with `reason` telling why. `path` receives the module's
// full path either way, for the message.
void* load_module_entry(const char* file_name, const char* entry, std::string& path,
                        std::string& reason);

}  // namespace carvel::newinst
