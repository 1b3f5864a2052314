// The arguments that the installer passes to the creation natives, for an
// instance inside a test's temporary directory.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"

namespace carvel::testing {

// The 21 texts of CreateSvrInstance for server `server_id` in
// <dir>/domains/domain1 with document root <dir>/docs.
std::vector<std::string> server_arguments(const TempInstall& install,
                                          const std::string& server_id = "server1");
// The 26 arguments of CreateAdmInstance (the last one the flag, "true"/"false")
// for the administration server in <dir>/domains/domain1, without the
// optional directory-server settings.
std::vector<std::string> admin_arguments(const TempInstall& install);

// The arguments with those at `positions` (from 1) turned into nulls.
std::vector<std::string> with_nulls(std::vector<std::string> arguments,
                                    const std::set<int>& positions);

}  // namespace carvel::testing
