// The base64 decoder and the two compare functions on arbitrary stored
// texts. The decoder must agree with a model of its groups and never write
// past its buffer; https_sha1_pw_cmp must agree with a model built from
// OpenSSL's SHA-1 and that decoder model, and https_sha1_pw_enc must give
// OpenSSL's digest in OpenSSL's base64; pw_cmp must agree with the system's
// crypt(3) wherever that takes the salt (two alphabet characters, 7-bit
// passwords), and pw_enc must make what crypt(3) makes under its salt.
#include <crypt.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "credentials/des_crypt.h"
#include "credentials/password_functions.h"
#include "fuzz/fuzz_input.h"

namespace {

int value_of(unsigned char c) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (c == '=') {
        return 64;
    }
    const char* at = c != 0 ? std::strchr(alphabet, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - alphabet) : -1;
}

// Groups of four from the start; '=' third or fourth ends the decoding, '='
// first or second or any other character fails it, as does a cut group.
int model_decode(const std::string& text, std::vector<unsigned char>& out) {
    out.clear();
    for (size_t at = 0; at < text.size(); at += 4) {
        int v[4];
        for (int i = 0; i < 4; ++i) {
            v[i] = at + i < text.size() ? value_of(static_cast<unsigned char>(text[at + i])) : -1;
            if (v[i] < 0) {
                return -1;
            }
        }
        if (v[0] == 64 || v[1] == 64) {
            return -1;
        }
        out.push_back(static_cast<unsigned char>(v[0] << 2 | v[1] >> 4));
        if (v[2] == 64) {
            break;
        }
        out.push_back(static_cast<unsigned char>(v[1] << 4 | v[2] >> 2));
        if (v[3] == 64) {
            break;
        }
        out.push_back(static_cast<unsigned char>(v[2] << 6 | v[3]));
    }
    return static_cast<int>(out.size());
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

int model_sha1_cmp(const std::string& password, const std::string& stored) {
    unsigned char digest[20];
    std::vector<unsigned char> decoded;
    if (stored.size() > 29 || password.empty() ||
        SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest) ==
            nullptr ||
        model_decode(stored, decoded) != 20) {
        return 1;
    }
    return sign(std::memcmp(digest, decoded.data(), 20));
}

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

std::string openssl_sha_form(const std::string& password) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), digest);
    unsigned char text[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    EVP_EncodeBlock(text, digest, SHA_DIGEST_LENGTH);
    return "{SHA}" + std::string(reinterpret_cast<const char*>(text));
}

bool in_crypt_alphabet(char c) {
    return c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
           (c >= 'a' && c <= 'z');
}

bool seven_bit(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// crypt(3) of the system, with the eight characters that DES takes; null when
// the system does not hash under this setting.
std::optional<std::string> system_crypt(const std::string& password, const std::string& setting) {
    if (setting.size() < 2 || !in_crypt_alphabet(setting[0]) || !in_crypt_alphabet(setting[1]) ||
        !seven_bit(password)) {
        return std::nullopt;
    }
    // Its 32 KiB zeroed once, not per input: crypt_r needs that before the
    // first call only.
    static struct crypt_data work {};
    const char* hash = crypt_r(password.substr(0, 8).c_str(), setting.substr(0, 2).c_str(), &work);
    if (hash == nullptr || hash[0] == '*') {
        std::abort();  // the system refused a salt of its own alphabet
    }
    return std::string(hash);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    carvel::fuzzing::FuzzInput input(data, size);
    const size_t capacity = input.byte() % 40;
    const std::string password = input.text();
    const std::string stored = input.text();

    // The decoder writes into a buffer of exactly `capacity` bytes on the heap,
    // so the address sanitizer sees any byte written past it.
    std::vector<unsigned char> expected;
    const int model_count = model_decode(stored, expected);
    auto* bytes = static_cast<unsigned char*>(std::malloc(capacity == 0 ? 1 : capacity));
    const int count = base64_decode_digest(stored.c_str(), bytes, capacity);
    if (model_count >= 0 && static_cast<size_t>(model_count) <= capacity) {
        require(count == model_count &&
                    (expected.empty() || std::memcmp(bytes, expected.data(), expected.size()) == 0),
                "the decoder differs from the model");
    } else {
        require(count == -1, "a failing decoding reports a count");
    }
    std::free(bytes);

    require(https_sha1_pw_cmp(password.c_str(), stored.c_str()) == model_sha1_cmp(password, stored),
            "https_sha1_pw_cmp differs from the model");
    if (!password.empty()) {
        char* encoded = https_sha1_pw_enc(password.c_str());
        require(encoded != nullptr && encoded == openssl_sha_form(password),
                "the {SHA} form differs from OpenSSL's");
        require(https_sha1_pw_cmp(password.c_str(), encoded + 5) == 0, "own {SHA} form refused");
        std::free(encoded);
    }

    const int compared = pw_cmp(password.c_str(), stored.c_str());
    require(compared >= -1 && compared <= 1, "pw_cmp out of range");
    if (auto reference = system_crypt(password, stored)) {
        require(compared == sign(std::strcmp(stored.c_str(), reference->c_str())),
                "pw_cmp differs from crypt(3)");
    } else {
        // A salt crypt(3) refuses: the product keeps it as given.
        std::string hash(carvel::crypt_password(password.c_str(), stored.c_str()));
        require((compared == 0) == (hash == stored), "pw_cmp disagrees with the hash");
    }
    std::string made(pw_enc(password.c_str()));
    auto reference = system_crypt(password, made);
    require(!seven_bit(password) || (reference && made == *reference),
            "pw_enc differs from crypt(3)");
    require(pw_cmp(password.c_str(), made.c_str()) == 0, "pw_cmp refuses what pw_enc made");
    return 0;
}
