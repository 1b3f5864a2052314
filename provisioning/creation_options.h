// What a caller asks of a creation beyond the record: what to take back when
// it fails, and where to hear what it left behind.
#pragma once

#include <string>
#include <vector>

namespace carvel {

class DomainLock;

enum class FailureCleanup {
    none,          // everything made so far stays (the installer decides)
    registration,  // the service and registry entries go, the files stay
    everything,    // the machine is left as it was before the call
};

struct CreationOptions {
    FailureCleanup cleanup = FailureCleanup::none;
    // Filled on failure with what the call left behind: directories, files,
    // the service and registry keys it made, and whatever could not be undone.
    std::vector<std::string>* remains = nullptr;
    // Filled on success with what the call made: each directory and file (a
    // file that was there before followed by " (replaced)"), then the service
    // and the registry keys.
    std::vector<std::string>* made = nullptr;
    // The domain's lock when the caller holds it across several creations:
    // the creation extends it to the domain root once it has made the root,
    // so the caller keeps the root locked after the creation ends.
    DomainLock* domain_lock = nullptr;
};

}  // namespace carvel
