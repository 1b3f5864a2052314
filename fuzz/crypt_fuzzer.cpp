// DES crypt with arbitrary keys and settings: always 13 characters, the salt
// as given (or '.'), eleven alphabet characters whose last carries four bits;
// for alphabet salts and 7-bit keys the system's crypt(3) gives the same.
#include <crypt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "credentials/des_crypt.h"
#include "fuzz/fuzz_input.h"

namespace {

void require(bool holds, const char* what, const std::string& result) {
    if (!holds) {
        std::fprintf(stderr, "%s: %s\n", what, result.c_str());
        std::abort();
    }
}

int alphabet_value(char c) {
    const char* at = c != '\0' ? std::strchr(carvel::kCryptAlphabet, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - carvel::kCryptAlphabet) : -1;
}

bool seven_bit(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    carvel::fuzzing::FuzzInput input(data, size);
    const std::string key = input.text();
    const std::string setting = input.text();
    const std::string result(carvel::crypt_password(key.c_str(), setting.c_str()));
    require(result.size() == 13, "length", result);
    for (size_t i = 0; i < 2; ++i) {
        char expected = i < setting.size() ? setting[i] : '.';
        require(result[i] == expected, "salt characters", result);
    }
    for (size_t i = 2; i < 13; ++i) {
        require(alphabet_value(result[i]) >= 0, "a character outside the alphabet", result);
    }
    require(alphabet_value(result[12]) % 4 == 0, "the last character carries six bits", result);

    if (setting.size() >= 2 && alphabet_value(setting[0]) >= 0 && alphabet_value(setting[1]) >= 0 &&
        seven_bit(key)) {
        // crypt(3) refuses very long passphrases ("*0"); only eight count anyway.
        // Its 32 KiB zeroed once, not per input: crypt_r needs that before the
        // first call only.
        static struct crypt_data work {};
        const char* reference =
            crypt_r(key.substr(0, 8).c_str(), setting.substr(0, 2).c_str(), &work);
        require(reference != nullptr && result == reference, "differs from crypt(3)", result);
    }
    // Only the first eight characters count.
    if (key.size() > 8) {
        const std::string shorter(
            carvel::crypt_password(key.substr(0, 8).c_str(), setting.c_str()));
        require(shorter == result, "characters after the eighth count", result);
    }
    return 0;
}
