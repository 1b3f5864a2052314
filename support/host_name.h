// The name of this machine, for the defaults of a new instance. One
// implementation per platform (posix/, windows/); a library of its own, so
// that what shows the form links no more than it needs.
#pragma once

#include <string>

namespace carvel {

// The machine's host name, or empty when the system does not give one.
std::string host_name();

}  // namespace carvel
