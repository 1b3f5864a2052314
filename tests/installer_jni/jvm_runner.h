// Runs the Java test driver (JniDriver.java) in a real JVM with -Xcheck:jni:
// it loads the built libcarvel.so and calls the natives of installConfig as
// the installer does, one result line per call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/temp_install.h"

namespace carvel::testing {

// An argument that the driver passes as a null reference.
inline constexpr const char* kNullArgument = "<null>";

// One call of the request file: the method and its arguments, in UTF-8
// without tabs or line breaks. In an argument "\\uXXXX" passes that UTF-16 unit
// and "\\\\" one backslash.
std::string call_line(std::string_view method, const std::vector<std::string>& arguments = {});
// The driver's escape of one UTF-16 unit, for lone surrogates and NUL.
std::string java_unit(char16_t unit);

struct JvmRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::vector<std::string> results;  // one per call
};

// Environment changes for the JVM: a name with a value, or with no value to
// remove the variable.
using EnvironmentChanges = std::vector<std::pair<std::string, std::string>>;

// Runs the driver on the request lines in the test's temporary directory. The
// JVM inherits KORRIN_MACHINE_STATE from TempInstall.
JvmRun run_jvm(const TempInstall& install, const std::vector<std::string>& request_lines,
               const EnvironmentChanges& changes = {});

// The run ended normally and the JVM printed no JNI warning or error.
void expect_clean(const JvmRun& run);

// Runs a program to its end and returns its standard output.
std::string program_output(const std::vector<std::string>& argv);

}  // namespace carvel::testing
