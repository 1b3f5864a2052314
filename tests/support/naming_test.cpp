/*
 * Tests service name derivation. Two parts are joined with '_' after a fixed prefix. Inside each
 * part, every 'E' and every '_' is escaped by a leading 'E', so the joining '_' can only be the
 * unescaped one. The same name can also be derived from a config path: the two directories above
 * the last component give the parts, and either slash works as a separator. A null input or a path
 * that is too short gives no name.
 */
#include "support/naming.h"

#include <gtest/gtest.h>

#include <string>

namespace carvel {
namespace {

// The rows show the escape: "my_domain" becomes "myE_domain" and "Eagle" becomes "EEagle", while
// "east" is kept because a lower-case e is not escaped. For "E_" and "_E" the parts become "EEE_"
// and "E_EE", which joined give "EEE__E_EE".
TEST(Naming, EscapesTheJoiningCharacter) {
    struct Case {
        const char* first;
        const char* second;
        const char* expected;
    };
    const Case cases[] = {
        {"domain1", "server1", "KorrinOrbital7.0-domain1_server1"},
        {"my_domain", "server1", "KorrinOrbital7.0-myE_domain_server1"},
        {"domain1", "Eagle", "KorrinOrbital7.0-domain1_EEagle"},
        {"domain1", "east", "KorrinOrbital7.0-domain1_east"},
        {"E_", "_E", "KorrinOrbital7.0-EEE__E_EE"},
        {"", "", "KorrinOrbital7.0-_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service_name_from_parts(c.first, c.second), c.expected);
    }
}

TEST(Naming, DifferentPairsNeverShareAName) {
    // "a_b" + "c" and "a" + "b_c" would collide without the escape.
    EXPECT_NE(join_name_parts("a_b", "c"), join_name_parts("a", "b_c"));
    EXPECT_NE(join_name_parts("aE", "_b"), join_name_parts("a", "E_b"));
}

TEST(Naming, NullPartsGiveNoName) {
    // join_name_parts and both service_name functions return an optional, empty for a null part or
    // path.
    EXPECT_EQ(join_name_parts(nullptr, "x"), std::nullopt);
    EXPECT_EQ(service_name_from_parts("x", nullptr), std::nullopt);
    EXPECT_EQ(service_name_from_config_path(nullptr), std::nullopt);
}

TEST(Naming, ConfigPathSeparatorsDoNotMatter) {
    // Backslashes, forward slashes, a mix of both, a trailing separator and a relative path all
    // give the same two parts.
    const char* paths[] = {
        "C:\\Korrin\\domain1\\server1\\config", "C:/Korrin/domain1/server1/config",
        "C:/Korrin\\domain1/server1\\config",   "C:\\Korrin\\domain1\\server1\\config\\",
        "/opt/korrin/domain1/server1/config/",  "domain1/server1/config",
    };
    for (const char* path : paths) {
        EXPECT_EQ(service_name_from_config_path(path), "KorrinOrbital7.0-domain1_server1") << path;
        EXPECT_EQ(service_name_for_config_dir(path), "KorrinOrbital7.0-domain1_server1") << path;
    }
}

TEST(Naming, BothDerivationsAgree) {
    // Underscores in both directory names must be escaped the same way on the path route as when
    // passed as parts.
    std::string config_path = std::string("C:\\Prod\\my_domain") + "\\" + "Eagle_1" + "\\config";
    EXPECT_EQ(service_name_from_config_path(config_path.c_str()),
              service_name_from_parts("my_domain", "Eagle_1"));
}

TEST(Naming, PathWithoutDomainAndServerGivesNoName) {
    // With fewer than two directories above the last component there is no name.
    // service_name_for_config_dir gives an empty string where the other gives an empty optional.
    EXPECT_EQ(service_name_from_config_path("config"), std::nullopt);
    EXPECT_EQ(service_name_from_config_path("server1/"), std::nullopt);
    EXPECT_EQ(service_name_for_config_dir("config"), "");
}

TEST(Naming, ToForwardSlashesInPlace) {
    char path[] = "C:\\a\\b/c";
    // Rewrites the buffer in place; a null pointer is accepted and leaves nothing to change.
    to_forward_slashes(path);
    EXPECT_STREQ(path, "C:/a/b/c");
    to_forward_slashes(nullptr);
}

}  // namespace
}  // namespace carvel
