// crypt_password against the system's crypt(3), and sha1_digest against
// OpenSSL's SHA-1, on the same inputs.
#define OPENSSL_SUPPRESS_DEPRECATED  // SHA1_Init and friends: OpenSSL's direct path

#include "credentials/des_crypt.h"
#include "credentials/sha1_compress.h"
#include "credentials/sha1_digest.h"

#include <benchmark/benchmark.h>
#include <crypt.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <random>
#include <string>
#include <vector>

namespace {

// One input pair. salt[2] holds a NUL, so salt can be passed as a C string to both crypt
// functions.
struct KeyAndSalt {
    std::string key;
    char salt[3];
};

// The same 256 keys (7-bit characters, lengths 0 to 12) and salts for both.
const std::vector<KeyAndSalt>& keys_and_salts() {
    // Built once, on the first call, through a static initialised by an immediately invoked
    // lambda. The fixed seed gives every run and both crypt benchmarks the same sequence.
    static const std::vector<KeyAndSalt> pairs = [] {
        std::mt19937 generator(12345);
        std::vector<KeyAndSalt> made(256);
        for (std::size_t i = 0; i < made.size(); ++i) {
            // Key lengths cycle through 0 to 12 with i % 13: entry 0 is empty, entry 12 has 12
            // characters, and entry 13 is empty again.
            made[i].key.resize(i % 13);
            for (char& c : made[i].key) {
                // 1 + generator() % 127 yields 1 to 127. It is never 0, so c_str() is not cut
                // short, and it never sets the eighth bit.
                c = static_cast<char>(1 + generator() % 127);
            }
            // The index is 0 to 63, so each salt character is one of the first 64 entries of
            // kCryptAlphabet.
            made[i].salt[0] = carvel::kCryptAlphabet[generator() % 64];
            made[i].salt[1] = carvel::kCryptAlphabet[generator() % 64];
            made[i].salt[2] = '\0';
        }
        return made;
    }();
    return pairs;
}

void BM_CryptPassword(benchmark::State& state) {
    const auto& pairs = keys_and_salts();
    std::size_t i = 0;
    for (auto _ : state) {
        // i++ % pairs.size() walks the 256 pairs in turn and wraps, so consecutive iterations hash
        // different keys.
        const KeyAndSalt& pair = pairs[i++ % pairs.size()];
        // DoNotOptimize keeps the returned pointer observable, so the call cannot be dropped as
        // dead code.
        benchmark::DoNotOptimize(carvel::crypt_password(pair.key.c_str(), pair.salt));
    }
}
BENCHMARK(BM_CryptPassword);

void BM_LibcryptCrypt(benchmark::State& state) {
    const auto& pairs = keys_and_salts();
    std::size_t i = 0;
    for (auto _ : state) {
        const KeyAndSalt& pair = pairs[i++ % pairs.size()];
        benchmark::DoNotOptimize(crypt(pair.key.c_str(), pair.salt));
    }
}
BENCHMARK(BM_LibcryptCrypt);

std::vector<unsigned char> message(std::size_t length) {
    std::vector<unsigned char> data(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Byte i is the low 8 bits of i * 131 + 7: i = 0 gives 7, i = 1 gives 138, and i = 2 gives
        // 269, stored as 13.
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return data;
}

void BM_Sha1Digest(benchmark::State& state) {
    std::vector<unsigned char> data = message(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[carvel::SHA1_LENGTH];
    for (auto _ : state) {
        carvel::sha1_digest(digest, data.data(), data.size());
        benchmark::DoNotOptimize(digest);
        // Bumping the first byte makes each iteration hash a different input.
        ++data[0];
    }
}
// With SHA-1 padding, the 8-byte and 32-byte messages fit in one 64-byte block. The 64-byte
// message needs two, since 64 + 9 = 73.
BENCHMARK(BM_Sha1Digest)->Arg(8)->Arg(32)->Arg(64);

// OpenSSL's direct SHA-1 functions: no dispatch, the fastest path it offers.
void BM_OpenSslSha1(benchmark::State& state) {
    std::vector<unsigned char> data = message(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[SHA_DIGEST_LENGTH];
    for (auto _ : state) {
        // A fresh context every round puts init, update and final into the timing, like the
        // one-shot sha1_digest call.
        SHA_CTX context;
        SHA1_Init(&context);
        SHA1_Update(&context, data.data(), data.size());
        SHA1_Final(digest, &context);
        benchmark::DoNotOptimize(digest);
        ++data[0];
    }
}
BENCHMARK(BM_OpenSslSha1)->Arg(8)->Arg(32)->Arg(64);

// OpenSSL's EVP interface with the digest fetched and the context made once.
void BM_OpenSslEvpSha1(benchmark::State& state) {
    std::vector<unsigned char> data = message(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    // The digest is fetched and the context is allocated outside the loop, so only init, update
    // and final are timed. Both are freed after the loop.
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    for (auto _ : state) {
        unsigned length = 0;
        EVP_DigestInit_ex(context, sha1, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
        ++data[0];
    }
    EVP_MD_CTX_free(context);
    EVP_MD_free(sha1);
}
BENCHMARK(BM_OpenSslEvpSha1)->Arg(8)->Arg(32)->Arg(64);

// The two compressions of one block on their own.
void BM_Sha1CompressPortable(benchmark::State& state) {
    // schedule holds 7, 8 and 9 followed by 77 zeros, through aggregate initialisation. chaining
    // is observed after each call, so the call is kept.
    std::uint32_t chaining[5] = {1, 2, 3, 4, 5};
    std::uint32_t schedule[80] = {7, 8, 9};
    for (auto _ : state) {
        carvel::sha1_compress_portable(chaining, schedule);
        benchmark::DoNotOptimize(chaining);
    }
}
BENCHMARK(BM_Sha1CompressPortable);

void BM_Sha1CompressAccelerated(benchmark::State& state) {
    // Returning before the for loop means no iteration runs on a processor without the extensions.
    if (!carvel::sha1_compress_accelerated_available()) {
        state.SkipWithError("this processor has no SHA extensions");
        return;
    }
    std::uint32_t chaining[5] = {1, 2, 3, 4, 5};
    std::uint32_t schedule[80] = {7, 8, 9};
    for (auto _ : state) {
        carvel::sha1_compress_accelerated(chaining, schedule);
        benchmark::DoNotOptimize(chaining);
    }
}
BENCHMARK(BM_Sha1CompressAccelerated);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
