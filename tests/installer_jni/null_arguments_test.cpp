// Missing arguments of the two creation natives, called from a real JVM: the
// literal texts before the catalogue opens, then the catalogue message of the
// first missing argument in the installer's order, and nothing on disk or in
// the registry. The test bundle reads "KEY|operation".
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "installer_arguments.h"
#include "jvm_runner.h"
#include "platform_test_support.h"

namespace carvel::testing {
namespace {

// One call of a creation native: the argument positions to null and the exact text the call must
// return. Being a std::set, nulls ignores order and duplicates, so {7, 2} and {2, 7} are the same
// case.
struct NullCase {
    std::set<int> nulls;
    std::string expected;
};

// Calls the method once per case in one JVM and compares every result.
void expect_null_results(const TempInstall& install, const char* method,
                         const std::vector<std::string>& arguments,
                         const std::vector<NullCase>& cases) {
    // Taken before the JVM starts, so the comparison at the end covers every call of the run
    // together.
    const std::string registry_before = registry_text("");
    std::vector<std::string> calls;
    for (const NullCase& c : cases) {
        // with_nulls gives the full argument list with this case's positions nulled, and call_line
        // turns method and arguments into one runner line, kept in case order.
        calls.push_back(call_line(method, with_nulls(arguments, c.nulls)));
    }
    // A single JVM runs every line, and run.results has one entry per call in line order, which is
    // what lets index i below pair a result with cases[i].
    const JvmRun run = run_jvm(install, calls);
    expect_clean(run);
    // An ASSERT rather than an EXPECT: with fewer results the loop below would read past the end
    // of run.results. The JVM's output and error streams are printed to show why.
    ASSERT_EQ(run.results.size(), cases.size()) << run.out << run.err;
    for (size_t i = 0; i < cases.size(); ++i) {
        // A string result comes back prefixed "text:". The note names the smallest nulled
        // position, since a std::set iterates in ascending order, so every case must null at least
        // one position: *begin() of an empty set is undefined.
        EXPECT_EQ(run.results[i], "text:" + cases[i].expected)
            << method << " case " << i << " (first null " << *cases[i].nulls.begin() << ")";
    }
    // Failing calls must not have made the domains directory or the installer-config directory
    // below the temporary install, nor changed the registry.
    EXPECT_FALSE(std::filesystem::exists(install.path("domains")));
    EXPECT_FALSE(std::filesystem::exists(install.path("installer-config")));
    EXPECT_EQ(registry_text(""), registry_before);
}

TEST(InstallerNullArguments, CreateSvrInstanceReportsTheFirstMissingArgumentInOrder) {
    TempInstall install;
    // The operation part of each catalogue message from this native, after the key's "|".
    const std::string s = "|CreateServerInstance";
    // Positions 1 and 7 get the literal texts ahead of any catalogue key, so {7, 2} reports the
    // server root although 2 alone gives ERR_ICU_LIB_NULL. Worked pair: {8, 19} yields
    // ERR_JAVA_HOME_NULL, so 19 is checked before 8. In the long set, {21, ..., 12} reports 12, so
    // 12 is checked before each of the others listed.
    const std::vector<NullCase> cases = {
        {{1}, "CreateServerInstance: Invalid Input Parameter: Default Locale null "},
        {{7}, "CreateServerInstance: Invalid Input Parameter: ServerRoot null"},
        {{1, 7}, "CreateServerInstance: Invalid Input Parameter: Default Locale null "},
        {{7, 2}, "CreateServerInstance: Invalid Input Parameter: ServerRoot null"},
        {{2}, "ERR_ICU_LIB_NULL" + s},
        {{3}, "ERR_WEB_SERVICES_NULL" + s},
        {{4}, "ERR_PERL_NULL" + s},
        {{5}, "ERR_SERVER_ID_NULL" + s},
        {{6}, "ERR_PORT_NULL" + s},
        {{8}, "ERR_DOMAIN_ROOT_NULL" + s},
        {{10}, "ERR_HOST_NAME_NULL" + s},
        {{11}, "ERR_DOMAIN_NAME_NULL" + s},
        {{12}, "ERR_MAIL_HOST_NAME_NULL" + s},
        {{13}, "ERR_DOC_ROOT_NULL" + s},
        {{14}, "ERR_JMS_PORT_NULL" + s},
        {{15}, "ERR_JMS_USER_NULL" + s},
        {{16}, "ERR_JMS_PASSWORD_NULL" + s},
        {{17}, "ERR_BRK_BIN_NULL" + s},
        {{18}, "ERR_BRK_LIB_NULL" + s},
        {{19}, "ERR_JAVA_HOME_NULL" + s},
        {{20}, "ERR_ORB_PORT_NULL" + s},
        {{21}, "ERR_INSTALL_CONFIG_ROOT_NULL" + s},
        // Pairs whose order the installer relies on.
        {{8, 19}, "ERR_JAVA_HOME_NULL" + s},
        {{14, 15}, "ERR_JMS_USER_NULL" + s},
        {{6, 10}, "ERR_PORT_NULL" + s},
        {{11, 19}, "ERR_DOMAIN_NAME_NULL" + s},
        {{12, 8}, "ERR_DOMAIN_ROOT_NULL" + s},
        {{21, 20, 18, 17, 16, 14, 13, 12}, "ERR_MAIL_HOST_NAME_NULL" + s},
        {{9, 21}, "ERR_INSTALL_CONFIG_ROOT_NULL" + s},
    };
    // server_arguments gives a complete argument list for the temporary install, which each case
    // then nulls in part.
    expect_null_results(install, "CreateSvrInstance", server_arguments(install), cases);
}

TEST(InstallerNullArguments, CreateAdmInstanceReportsTheFirstMissingArgumentInOrder) {
    TempInstall install;
    const std::string a = "|CreateAdminInstance";
    // The literal texts belong here to positions 1 and 5, and the locale text has no trailing
    // space where the server's has one. Worked pairs: {18, 20} gives the JMS user and {19, 20} the
    // JMS port, so the order is 18, then 20, then 19. Likewise {10, 11} and {12, 10} put 11 before
    // 10 before 12.
    const std::vector<NullCase> cases = {
        {{1}, "CreateAdminInstance: Invalid Input Parameter: Default Locale null"},
        {{5}, "CreateAdminInstance: Invalid Input Parameter: ServerRoot null"},
        {{1, 5}, "CreateAdminInstance: Invalid Input Parameter: Default Locale null"},
        {{5, 2}, "CreateAdminInstance: Invalid Input Parameter: ServerRoot null"},
        {{2}, "ERR_ICU_LIB_NULL" + a},
        {{3}, "ERR_WEB_SERVICES_NULL" + a},
        {{4}, "ERR_PERL_NULL" + a},
        {{6}, "ERR_SERVER_NAME_NULL" + a},
        {{7}, "ERR_DOMAIN_NAME_NULL" + a},
        {{8}, "ERR_DOMAIN_ROOT_NULL" + a},
        {{9}, "ERR_ADMIN_PORT_NULL" + a},
        {{10}, "ERR_ADMIN_USER_NULL" + a},
        {{11}, "ERR_ADMIN_NAME_NULL" + a},
        {{12}, "ERR_ADMIN_PASSWORD_NULL" + a},
        {{18}, "ERR_JMS_USER_NULL" + a},
        {{19}, "ERR_JMS_PASSWORD_NULL" + a},
        {{20}, "ERR_JMS_PORT_NULL" + a},
        {{21}, "ERR_BRK_BIN_NULL" + a},
        {{22}, "ERR_BRK_LIB_NULL" + a},
        {{23}, "ERR_JAVA_HOME_NULL" + a},
        {{24}, "ERR_ORB_PORT_NULL" + a},
        {{25}, "ERR_INSTALL_CONFIG_ROOT_NULL" + a},
        // Pairs whose order the installer relies on.
        {{18, 20}, "ERR_JMS_USER_NULL" + a},
        {{19, 20}, "ERR_JMS_PORT_NULL" + a},
        {{10, 11}, "ERR_ADMIN_NAME_NULL" + a},
        {{9, 6}, "ERR_SERVER_NAME_NULL" + a},
        {{12, 10}, "ERR_ADMIN_USER_NULL" + a},
        // The optional arguments are no reason to stop before a required one.
        {{13, 14, 15, 16, 17, 25}, "ERR_INSTALL_CONFIG_ROOT_NULL" + a},
    };
    expect_null_results(install, "CreateAdmInstance", admin_arguments(install), cases);
}

TEST(InstallerNullArguments, ConfigStoreChecksServerRootThenConfigRoot) {
    TempInstall install;
    // The server root at 2 is checked first and with a literal text, so {1, 2} matches 2 alone.
    // Only a null config root at 1 reaches the catalogue key.
    const std::vector<NullCase> cases = {
        {{2}, "CreateAdminInstance: Invalid Input Parameter: ServerRoot null"},
        {{1, 2}, "CreateAdminInstance: Invalid Input Parameter: ServerRoot null"},
        {{1}, "ERR_CONFIG_ROOT_NULL|CreateConfigStore"},
    };
    // The store path comes first and the server root second, matching positions 1 and 2 of the
    // cases.
    expect_null_results(install, "CreateConfigStore",
                        {install.path("installer-config"), install.server_root()}, cases);
}

}  // namespace
}  // namespace carvel::testing
