/*
 * Forwards to remove_plain_file, which decides which entries get removed.
 */
#include "confgen/incomplete_file.h"

#include "support/file_utils.h"

namespace carvel {

void remove_incomplete_file(const std::string& path) {
    remove_plain_file(path.c_str());
}

}  // namespace carvel
