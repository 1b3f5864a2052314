// libcarvel.so shows the installer exactly its natives, the class
// installConfig and the four password functions: nothing else is visible.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "jvm_runner.h"

namespace carvel::testing {
namespace {

TEST(InstallerLibraryExports, ExactlyTheNativesTheClassAndThePasswordFunctions) {
    // nm -D --defined-only prints each dynamic symbol the library itself defines as "address type
    // name", so symbols it imports from libc or the JVM never enter the set.
    const std::string listing = program_output({CARVEL_NM, "-D", "--defined-only", CARVEL_LIBRARY});
    std::set<std::string> defined;
    std::istringstream lines(listing);
    std::string address;
    std::string type;
    std::string name;
    while (lines >> address >> type >> name) {
        // Type T is a global function in the text section; an exported variable or weak symbol
        // fails here, with its name.
        EXPECT_EQ(type, "T") << name;
        defined.insert(name);
    }
    const std::string native = "Java_com_quorvel_vrk_installer_core_installConfig_";
    const std::set<std::string> expected = {
        native + "CreateSvrInstance",
        native + "CreateAdmInstance",
        native + "CreateConfigStore",
        native + "UninstallServerInstance",
        native + "UninstallServers",
        native + "ChownFile",
        native + "SNMPInstall",
        native + "SNMPUninstall",
        "_ZN13installConfigC1EP7JNIEnv_",  // installConfig::installConfig(JNIEnv*)
        "_ZN13installConfigC2EP7JNIEnv_",
        "_ZN13installConfigaSERKS_",  // installConfig::operator=(const installConfig&)
        "pw_enc",
        "pw_cmp",
        "https_sha1_pw_enc",
        "https_sha1_pw_cmp",
    };
    // Set equality fails on an extra export and on a missing one alike; the whole listing is
    // printed to show which.
    EXPECT_EQ(defined, expected) << listing;
}

}  // namespace
}  // namespace carvel::testing
