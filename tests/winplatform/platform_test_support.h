// Helpers of the platform tests: the machine state as text (compared whole),
// and instance records of a test domain.
#pragma once

#include <string>

#include "provisioning/instance_spec.h"

namespace carvel::testing {

// The registry below HKEY_LOCAL_MACHINE\<subtree> in the .reg text form, or
// "missing: <reason>".
std::string registry_text(const std::string& subtree);
// Every service in the viewer's text form.
std::string services_text();

// A record with the fields the platform steps read.
InstanceSpec platform_spec(const char* server_root, const char* domain_root, const char* server_id);

}  // namespace carvel::testing
