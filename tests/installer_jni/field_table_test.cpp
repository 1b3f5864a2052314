// The creation natives follow the instance record's field table, called from
// a real JVM: the argument the table gives a field reaches that field, and a
// null one reports the field's null test. A field added to the table is
// covered here without a line of its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer_arguments.h"
#include "jvm_runner.h"
#include "provisioning/instance_fields.h"

namespace carvel::testing {
namespace {

struct Native {
    const char* method;
    const char* operation;
    NativeArgument InstanceField::*argument;
    std::vector<std::string> arguments;  // a creation that succeeds
};

std::vector<Native> creation_natives(const TempInstall& install) {
    return {{"CreateSvrInstance", "CreateServerInstance", &InstanceField::server_native,
             server_arguments(install)},
            {"CreateAdmInstance", "CreateAdminInstance", &InstanceField::admin_native,
             admin_arguments(install)}};
}

void expect_results(const TempInstall& install, const std::vector<std::string>& calls,
                    const std::vector<std::string>& expected,
                    const std::vector<std::string>& what) {
    const JvmRun run = run_jvm(install, calls);
    expect_clean(run);
    ASSERT_EQ(run.results.size(), expected.size()) << run.out << run.err;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.results[i], expected[i]) << what[i];
    }
}

// Validation names a field that holds a control character (test bundle:
// "ERR_CONTROL_CHARACTER|field"), so one appended to an argument shows the
// field it landed in. The server root is left out: the catalogues and the
// installation are found under it, before any validation.
TEST(InstallerFieldTable, EveryArgumentReachesTheFieldTheTableGivesIt) {
    TempInstall install;
    std::vector<std::string> calls;
    std::vector<std::string> expected;
    std::vector<std::string> what;
    for (const Native& native : creation_natives(install)) {
        for (const InstanceField& field : kInstanceFields) {
            const int position = (field.*native.argument).position;
            if (position == 0 || !field.checked || field.text == &InstanceSpec::server_root) {
                continue;
            }
            std::vector<std::string> arguments = native.arguments;
            std::string& argument = arguments.at(static_cast<size_t>(position - 1));
            argument = (argument == kNullArgument ? "/x" : argument) + "\\u0001";
            calls.push_back(call_line(native.method, arguments));
            expected.push_back("text:ERR_CONTROL_CHARACTER|" + std::string(field.name));
            what.push_back(std::string(native.method) + " argument " + std::to_string(position));
        }
    }
    ASSERT_GT(calls.size(), 30u);
    expect_results(install, calls, expected, what);
}

TEST(InstallerFieldTable, ANullArgumentReportsTheFieldsNullTest) {
    TempInstall install;
    std::vector<std::string> calls;
    std::vector<std::string> expected;
    std::vector<std::string> what;
    for (const Native& native : creation_natives(install)) {
        for (const InstanceField& field : kInstanceFields) {
            const NativeArgument& argument = field.*native.argument;
            if (argument.key == nullptr) {
                continue;
            }
            calls.push_back(
                call_line(native.method, with_nulls(native.arguments, {argument.position})));
            expected.push_back("text:" + std::string(argument.key) + "|" + native.operation);
            what.push_back(std::string(native.method) + " " + field.name);
        }
    }
    expect_results(install, calls, expected, what);
}

}  // namespace
}  // namespace carvel::testing
