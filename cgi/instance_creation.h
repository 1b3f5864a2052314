// The creation of the submitted instance and its answer: the result page, or
// the error page after the half-built instance directory was moved aside.
#pragma once

#include <string>

#include "provisioning/instance_spec.h"

namespace carvel::newinst {

inline constexpr const char* kIdentifierInUse =
    "The given server identifier is already in use.  Please pick another.";

// Whether the directory the creation builds exists.
bool instance_exists(const InstanceSpec& spec);

// Creates the instance under the server root's lock and writes the result
// page; a failure ends the request with the error page.
void create_and_show_result(InstanceSpec& spec, char** config);

}  // namespace carvel::newinst
