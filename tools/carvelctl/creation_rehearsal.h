// A dry run of a creation: the real creation, run in a child process on a
// scratch copy of the machine state and on scratch directories that mirror
// the ones it would write into, so that it lists exactly what it would make
// while the machine itself stays as it is.
#pragma once

#include <string>
#include <vector>

#include "provisioning/instance_spec.h"

namespace carvel::cli {

struct Rehearsal {
    bool succeeded = false;
    std::string message;             // the creation's message when it failed
    std::vector<std::string> lines;  // what it made, with the real paths
};

// False with `error` when the rehearsal itself could not run.
bool rehearse_creation(const InstanceSpec& spec, bool server, Rehearsal& rehearsal,
                       std::string& error);

}  // namespace carvel::cli
