/*
 * Returns the machine's host name, or an empty string when gethostname fails.
 */
#include "support/host_name.h"

#include <unistd.h>

namespace carvel {

std::string host_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

}  // namespace carvel
