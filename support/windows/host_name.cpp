#include "support/host_name.h"

#include <windows.h>

namespace carvel {

// The DNS host name, as gethostname gives it elsewhere; the NetBIOS name
// would be cut to 15 upper-case characters.
std::string host_name() {
    DWORD size = 0;
    GetComputerNameExA(ComputerNameDnsHostname, nullptr, &size);
    if (size == 0) {
        return {};
    }
    std::string name(size, '\0');
    if (!GetComputerNameExA(ComputerNameDnsHostname, name.data(), &size)) {
        return {};
    }
    name.resize(size);
    return name;
}

}  // namespace carvel
