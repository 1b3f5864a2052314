#include "credentials/salt_source.h"

#include "credentials/des_crypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace carvel {
namespace {

TEST(SaltSource, TheSameSecondGivesTheSameSalt) {
    EXPECT_EQ(salt_for_second(1700000000), salt_for_second(1700000000));
    EXPECT_EQ(salt_for_second(0), salt_for_second(0));
}

TEST(SaltSource, SaltsAreTwoAlphabetCharactersAndSpreadOverTheSeconds) {
    std::set<std::string> seen;
    for (std::time_t second = 1700000000; second < 1700000000 + 4096; ++second) {
        const std::string salt = salt_for_second(second);
        ASSERT_EQ(salt.size(), 2u);
        ASSERT_NE(std::strchr(kCryptAlphabet, salt[0]), nullptr);
        ASSERT_NE(std::strchr(kCryptAlphabet, salt[1]), nullptr);
        seen.insert(salt);
    }
    // 4096 draws from 4096 salts cover about 63% of them when evenly spread;
    // consecutive seconds must not map to a handful of salts.
    EXPECT_GT(seen.size(), 2300u);
}

}  // namespace
}  // namespace carvel
