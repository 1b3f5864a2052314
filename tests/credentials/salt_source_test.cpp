#include "credentials/salt_source.h"

#include "credentials/des_crypt.h"
#include "credentials/password_functions.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>

namespace carvel {
namespace {

// What a caller of pw_enc sees: the hash starts with the salt of the second
// it was made in, and is the system crypt of the password under that salt.
TEST(SaltSource, AHashCarriesTheSaltOfTheSecondItWasMadeIn) {
    // Retried when the clock passes a second during the call.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::string hash = pw_enc("open sesame");
        if (std::time(nullptr) != before) {
            continue;
        }
        const std::string salt = salt_for_second(before);
        EXPECT_EQ(hash.substr(0, 2), salt);
        EXPECT_STREQ(crypt("open sesame", salt.c_str()), hash.c_str());
        EXPECT_EQ(pw_cmp("open sesame", hash.c_str()), 0);
        return;
    }
    FAIL() << "the clock kept turning over during the call";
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
