/*
 * Compares crypt_password, the library's DES crypt, with the system's crypt_r. The comparisons run
 * over all 4096 salt pairs with random keys, and over how key length and the top bit of key
 * characters count. They also cover short or out-of-alphabet settings, a whole stored hash used as
 * the setting, null arguments, and several threads hashing at once. The helper ours turns a null
 * result into "(null)", so that every outcome compares as a string.
 */
#include "credentials/des_crypt.h"

#include <crypt.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace carvel {
namespace {

std::string ours(const char* key, const char* setting) {
    const char* result = crypt_password(key, setting);
    return result != nullptr ? std::string(result) : std::string("(null)");
}

// The system's crypt(3), reentrant form.
std::string system_crypt(const std::string& key, const char* setting) {
    // crypt_r needs its crypt_data zeroed before first use; a fresh one per call keeps every
    // reference call independent of the others.
    crypt_data data{};
    const char* result = crypt_r(key.c_str(), setting, &data);
    return result != nullptr ? std::string(result) : std::string("(null)");
}

// A key of 7-bit characters (no NUL) and the given length.
std::string random_key(std::mt19937& generator, std::size_t length) {
    std::string key(length, '\0');
    for (char& c : key) {
        // 1 + value % 127 lies in 1..127, so no NUL cuts the key short and the top bit is always
        // clear.
        c = static_cast<char>(1 + generator() % 127);
    }
    return key;
}

TEST(CryptPassword, MatchesTheSystemCryptForEverySaltPair) {
    std::mt19937 generator(4711);
    const std::size_t alphabet_size = std::strlen(kCryptAlphabet);
    // The loops below count on exactly 64 salt characters, giving 64 * 64 salt pairs.
    ASSERT_EQ(alphabet_size, 64u);
    int compared = 0;
    for (std::size_t first = 0; first < alphabet_size; ++first) {
        for (std::size_t second = 0; second < alphabet_size; ++second) {
            const char setting[] = {kCryptAlphabet[first], kCryptAlphabet[second], '\0'};
            // Two keys per salt pair; lengths 0 to 12 in turn.
            for (int k = 0; k < 2; ++k) {
                // compared % 13 cycles the length through 0..12, so keys shorter than, equal to
                // and longer than eight characters all occur.
                const std::string key = random_key(generator, compared % 13);
                const std::string expected = system_crypt(key, setting);
                // Two salt characters plus eleven hash characters make 13; any other length means
                // the system refused the setting.
                ASSERT_EQ(expected.size(), 13u) << "system crypt refused " << setting;
                ASSERT_EQ(ours(key.c_str(), setting), expected)
                    << "key \"" << key << "\" salt " << setting;
                ++compared;
            }
        }
    }
    // Two keys for each of the 4096 salt pairs make 8192 comparisons.
    EXPECT_EQ(compared, 2 * 64 * 64);
}

TEST(CryptPassword, OnlyTheFirstEightCharactersCount) {
    const std::string base = ours("password", "xy");
    // Characters past the eighth are ignored, but changing the eighth ('d' to 'e') or dropping it
    // changes the hash.
    EXPECT_EQ(ours("password1", "xy"), base);
    EXPECT_EQ(ours("passwordpassword", "xy"), base);
    EXPECT_NE(ours("passwore", "xy"), base);
    EXPECT_NE(ours("passwor", "xy"), base);
}

TEST(CryptPassword, TheTopBitOfAKeyCharacterIsLost) {
    // c << 1 keeps eight bits: 0xC1 becomes the key byte of 'A', 0x80 a zero
    // byte that still counts as a character.
    EXPECT_EQ(ours("\xC1\xE2", "ab"), ours("Ab", "ab"));
    EXPECT_EQ(ours("\xC1\xE2", "ab"), system_crypt("\xC1\xE2", "ab"));
    EXPECT_EQ(ours("\x80", "ab"), ours("", "ab"));
    // 'q' and 0xF1 differ only in the top bit, so after the shift they give the same key byte.
    EXPECT_EQ(ours("\x80q", "ab"), ours("\x80\xF1", "ab"));
    // The 0x80 character takes the first position, which moves 'q' to the second, so the keys
    // differ.
    EXPECT_NE(ours("\x80q", "ab"), ours("q", "ab"));
}

TEST(CryptPassword, AnEmptyKeyIsEightZeroBytes) {
    EXPECT_EQ(ours("", "ab"), system_crypt("", "ab"));
    EXPECT_EQ(ours("", ".."), system_crypt("", ".."));
}

TEST(CryptPassword, ShortOrUnusualSettings) {
    // setting is what goes to crypt_password, same_hash_as is a setting whose eleven hash
    // characters must be equal, and salt_characters are the two characters the result must start
    // with.
    struct Case {
        const char* setting;
        const char* same_hash_as;
        const char* salt_characters;
    };
    // The rows show an empty or one-character setting padded with '.', salt characters outside the
    // alphabet hashed as '.' but copied into the result as given, and characters after the second
    // ignored.
    const Case cases[] = {
        {"", "..", ".."},
        {"x", "x.", "x."},
        {"!!", "..", "!!"},
        {"a!", "a.", "a!"},
        {"!b", ".b", "!b"},
        {"\xE9z", ".z", "\xE9z"},
        {"abXXXXXXXXXXX", "ab", "ab"},
    };
    for (const Case& c : cases) {
        const std::string result = ours("secret", c.setting);
        const std::string reference = ours("secret", c.same_hash_as);
        ASSERT_EQ(result.size(), 13u) << c.setting;
        EXPECT_EQ(result.substr(0, 2), c.salt_characters);
        // Only the part after the salt is compared, since the salt characters differ from those of
        // the reference by design.
        EXPECT_EQ(result.substr(2), reference.substr(2)) << c.setting;
    }
    // The reference settings themselves are the system's; the system refuses
    // a salt outside the alphabet.
    EXPECT_NE(system_crypt("secret", "!!").size(), 13u);
    EXPECT_EQ(ours("secret", ".."), system_crypt("secret", ".."));
    EXPECT_EQ(ours("secret", "x."), system_crypt("secret", "x."));
}

// A whole stored hash, as crypt(3) of the system made it, serves as the
// setting: only its salt counts, so the same password gives the stored hash.
TEST(CryptPassword, AStoredHashServesAsSetting) {
    struct Case {
        const char* password;
        const char* salt;
    };
    const Case cases[] = {{"hunter2", "Qz"}, {"", "./"}, {"longer than eight", "9a"}};
    for (const Case& c : cases) {
        const std::string stored = system_crypt(c.password, c.salt);
        ASSERT_EQ(stored.size(), 13u) << c.password;
        // The 13-character setting counts only through its first two characters, so the right
        // password reproduces the whole stored hash.
        EXPECT_EQ(ours(c.password, stored.c_str()), stored) << c.password;
        EXPECT_NE(ours("other", stored.c_str()), stored) << c.password;
    }
}

TEST(CryptPassword, NullKeyOrSettingGivesNoResult) {
    EXPECT_EQ(crypt_password(nullptr, "ab"), nullptr);
    EXPECT_EQ(crypt_password("key", nullptr), nullptr);
}

TEST(CryptPassword, EachThreadHasItsOwnResult) {
    const std::string expected_here = ours("mine", "ab");
    const char* here = crypt_password("mine", "ab");
    std::string there;
    std::thread other([&] { there = ours("theirs", "cd"); });
    other.join();
    EXPECT_EQ(here, expected_here);
    EXPECT_EQ(there, system_crypt("theirs", "cd"));
}

TEST(CryptPassword, ThreadsHashingAtOnceGetCorrectResults) {
    const std::vector<std::string> keys = {"alpha", "bravo12", "charlie!", "", "d"};
    const std::vector<std::string> settings = {"ab", "Zz", "./", "9x", "q."};
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        expected.push_back(system_crypt(keys[i], settings[i].c_str()));
    }
    // One counter per thread, so no two threads ever write the same element.
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < 200; ++n) {
                // (n + t) % 5 starts each thread at a different key and salt pair, so the threads
                // hash different inputs at the same time.
                const std::size_t i = static_cast<std::size_t>(n + t) % keys.size();
                if (ours(keys[i].c_str(), settings[i].c_str()) != expected[i]) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace carvel
