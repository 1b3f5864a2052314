/*
 * Tests the SHA-1 digest, both the one-call sha1_digest and the sequence sha1_init, sha1_update
 * and sha1_final on a Sha1Context, against the standard test digests and OpenSSL's EVP SHA-1. Data
 * may be fed in pieces of any size. sha1_final writes the digest, reports its length and leaves
 * the context reset for the next message, while a buffer smaller than SHA1_LENGTH ends the program
 * with an assertion. sha1_digest returns 0 on success and 1, without writing, for missing or empty
 * input.
 */
#include "credentials/sha1_digest.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace carvel {
namespace {

using Digest = std::array<unsigned char, SHA1_LENGTH>;

std::string hex(const Digest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : digest) {
        // The high nibble comes first, so each byte gives two lowercase hex digits in the usual
        // order of digest text.
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

Digest digest_of(const std::string& data) {
    Digest digest{};
    EXPECT_EQ(sha1_digest(digest.data(), data.data(), data.size()), 0);
    return digest;
}

// The reference: OpenSSL's SHA-1.
Digest openssl_digest_of(const std::string& data) {
    Digest digest{};
    unsigned length = 0;
    // EVP_Digest returns 1 on success and stores the digest length, which for SHA-1 must be
    // SHA1_LENGTH.
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr), 1);
    EXPECT_EQ(length, static_cast<unsigned>(SHA1_LENGTH));
    return digest;
}

TEST(Sha1Digest, GivesTheStandardTestDigests) {
    EXPECT_EQ(hex(digest_of("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // This 56-byte standard message leaves no room for the length in its first block, so padding
    // needs a second one.
    EXPECT_EQ(hex(digest_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(hex(digest_of(std::string(1000000, 'a'))),
              "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1Digest, MillionAsFedInUnevenPiecesGiveTheSameDigest) {
    Sha1Context context;
    sha1_init(context);
    const std::string piece(997, 'a');
    std::size_t fed = 0;
    // 997 does not divide a million, so the pieces straddle block boundaries: 1003 pieces make
    // 999991 bytes, and the last call feeds the remaining 9.
    while (fed + piece.size() <= 1000000) {
        sha1_update(context, piece.data(), piece.size());
        fed += piece.size();
    }
    sha1_update(context, piece.data(), 1000000 - fed);
    Digest digest{};
    int length = 0;
    sha1_final(context, digest.data(), &length, SHA1_LENGTH);
    EXPECT_EQ(length, SHA1_LENGTH);
    EXPECT_EQ(hex(digest), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1Digest, PaddingBoundariesMatchTheReference) {
    // 55 bytes leave room for the length in the block; 56 need a second one.
    for (std::size_t length : {1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 128}) {
        const std::string data(length, 'q');
        EXPECT_EQ(hex(digest_of(data)), hex(openssl_digest_of(data))) << "length " << length;
    }
}

TEST(Sha1Digest, EveryLengthAndByteValueMatchesTheReference) {
    std::mt19937 generator(20240601);
    for (std::size_t length = 1; length <= 300; ++length) {
        std::string data(length, '\0');
        for (char& c : data) {
            // Masking with 0xFF gives every byte value, those above 127 included.
            c = static_cast<char>(generator() & 0xFF);
        }
        ASSERT_EQ(hex(digest_of(data)), hex(openssl_digest_of(data))) << "length " << length;
    }
}

TEST(Sha1Digest, BytesAbove127CountAsUnsigned) {
    const std::string high_bytes = "\x80\xff\xfe\xc3\xa4";
    EXPECT_EQ(hex(digest_of(high_bytes)), hex(openssl_digest_of(high_bytes)));
    EXPECT_EQ(hex(digest_of("\xff")), "85e53271e14006f0265921d02d4d736cdc580b0b");
}

TEST(Sha1Digest, RefusesMissingOrEmptyInputWithoutWriting) {
    Digest digest;
    digest.fill(0xAA);
    const Digest untouched = digest;
    // A length of zero is refused even when the data pointer is valid.
    EXPECT_EQ(sha1_digest(digest.data(), "abc", 0), 1);
    EXPECT_EQ(sha1_digest(digest.data(), nullptr, 3), 1);
    EXPECT_EQ(sha1_digest(nullptr, "abc", 3), 1);
    EXPECT_EQ(digest, untouched);
}

TEST(Sha1Digest, FinalLeavesTheContextReadyForTheNextMessage) {
    Sha1Context context;
    sha1_init(context);
    sha1_update(context, "something else", 14);
    Digest first{};
    int length = 0;
    sha1_final(context, first.data(), &length, SHA1_LENGTH);

    Sha1Context fresh;
    sha1_init(fresh);
    // After final the chaining words are back at their initial values, and all counters are zero.
    EXPECT_EQ(std::memcmp(context.chaining, fresh.chaining, sizeof fresh.chaining), 0);
    EXPECT_EQ(context.block_bytes, 0);
    EXPECT_EQ(context.bit_count_high, 0u);
    EXPECT_EQ(context.bit_count_low, 0u);

    sha1_update(context, "abc", 3);
    Digest second{};
    // A maximum length above SHA1_LENGTH is accepted; only a smaller one is an error.
    sha1_final(context, second.data(), &length, SHA1_LENGTH + 12);
    EXPECT_EQ(hex(second), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1Digest, BitCountCarriesIntoTheHighWord) {
    Sha1Context context;
    sha1_init(context);
    // 0xFFFFFFF8 plus the 16 bits of "ab" is 0x1_00000008, so the high word becomes 1 and the low
    // word 8.
    context.bit_count_low = 0xFFFFFFF8u;
    sha1_update(context, "ab", 2);
    EXPECT_EQ(context.bit_count_high, 1u);
    EXPECT_EQ(context.bit_count_low, 8u);
}

TEST(Sha1DigestDeathTest, TooSmallABufferIsAProgrammingError) {
    Sha1Context context;
    sha1_init(context);
    sha1_update(context, "abc", 3);
    Digest digest{};
    int length = 0;
    // The death message must contain this assertion text.
    EXPECT_DEATH(sha1_final(context, digest.data(), &length, SHA1_LENGTH - 1),
                 "Assertion failed: maxDigestLen >= SHA1_LENGTH");
}

}  // namespace
}  // namespace carvel
