// A private temporary directory for the targets that must hand the code under
// test a file: made once per process, removed when the process ends.
#pragma once

#include <string>

namespace carvel::fuzzing {

// The directory, without a trailing '/'.
const std::string& scratch_dir();

}  // namespace carvel::fuzzing
