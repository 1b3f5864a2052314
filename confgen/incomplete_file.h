// Clearing away a generated file whose writing failed, so that no truncated
// file is mistaken later for a complete one.
#pragma once

#include <string>

namespace carvel {

// Removes the entry at path when it is a plain file or a symbolic link (the
// link itself); anything else, a device for one, is left alone.
void remove_incomplete_file(const std::string& path);

}  // namespace carvel
