// The exported crypt-style and "{SHA}"-style password functions.
#include "credentials/password_functions.h"

#include "credentials/des_crypt.h"
#include "credentials/salt_source.h"
#include "credentials/sha1_digest.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr char kShaPrefix[] = "{SHA}";
constexpr std::size_t kShaPrefixLength = sizeof kShaPrefix - 1;
constexpr std::size_t kShaHashAllocation = 35;
// Longest stored digest text still looked at (the 28 characters of a digest
// and one more).
constexpr std::size_t kStoredDigestLimit = 29;

int sign(int difference) {
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

// 0 after writing the digest of a non-empty password, else 1.
int password_digest(const char* password, unsigned char (&digest)[carvel::SHA1_LENGTH]) {
    if (password == nullptr) {
        return 1;
    }
    return carvel::sha1_digest(digest, password, std::strlen(password));
}

}  // namespace

extern "C" const char* pw_enc(const char* password) {
    if (password == nullptr) {
        return nullptr;
    }
    const std::string salt = carvel::salt_for_second(std::time(nullptr));
    return carvel::crypt_password(password, salt.c_str());
}

extern "C" int pw_cmp(const char* password, const char* stored) {
    if (password == nullptr || stored == nullptr) {
        return 1;
    }
    // strcmp compares unsigned bytes and includes the NUL, so a stored text
    // that is only the start of the hash (say, just a salt) never matches.
    return sign(std::strcmp(stored, carvel::crypt_password(password, stored)));
}

extern "C" char* https_sha1_pw_enc(const char* password) {
    unsigned char digest[carvel::SHA1_LENGTH];
    if (password_digest(password, digest) != 0) {
        return nullptr;
    }
    auto* hash = static_cast<char*>(std::malloc(kShaHashAllocation));
    if (hash == nullptr) {
        return nullptr;
    }
    std::memcpy(hash, kShaPrefix, kShaPrefixLength);
    base64_encode_digest(digest, sizeof digest, hash + kShaPrefixLength,
                         kShaHashAllocation - kShaPrefixLength);
    return hash;
}

extern "C" int https_sha1_pw_cmp(const char* password, const char* stored) {
    if (stored == nullptr || strnlen(stored, kStoredDigestLimit + 1) > kStoredDigestLimit) {
        return 1;
    }
    unsigned char digest[carvel::SHA1_LENGTH];
    if (password_digest(password, digest) != 0) {
        return 1;
    }
    unsigned char decoded[24];
    if (base64_decode_digest(stored, decoded, sizeof decoded) != carvel::SHA1_LENGTH) {
        return 1;
    }
    return sign(std::memcmp(digest, decoded, carvel::SHA1_LENGTH));
}
