// Failures that tests store in the machine state: a named call fails with a
// given code, optionally only for one subject and after a number of calls.
#pragma once

#include <optional>
#include <string_view>

#include "winplatform/posix/machine_state.h"

namespace carvel::emulation {

// The subject of a call is the sub-key path of the key calls, the value name
// of the value calls and the service name of the service calls.
// Returns the code to fail with, consuming the injection; nullopt when none
// applies or no test has turned injection on (then nothing is looked up) (a skipped call counts
// towards the injection's skip only when it succeeds, since a failed call rolls back).
std::optional<long> consume_injected_failure(Session& session, std::string_view call,
                                             std::string_view subject);

}  // namespace carvel::emulation
