/*
 * Checks the SHA-1 block compression functions directly: each takes five chaining words and an
 * 80-word schedule whose first 16 words hold the block, and updates the chaining words in place.
 * The portable one must turn the standard initial values and the padded "abc" block into the known
 * digest. The accelerated one, tested only where the processor has SHA extensions, must do the
 * same and agree with the portable one on 2000 random chaining values and blocks, each fed its own
 * copy of the schedule.
 */
#include "credentials/sha1_compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

namespace carvel {
namespace {

// The standard SHA-1 initial chaining values.
constexpr std::uint32_t kInitialChaining[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                               0xC3D2E1F0u};

// "abc" padded to one block: the bytes, 0x80, zeros and the bit count 24.
void abc_block(std::uint32_t (&schedule)[80]) {
    std::fill(std::begin(schedule), std::end(schedule), 0u);
    // The bytes 'a', 'b' and 'c' sit big-endian in word 0, followed by the 0x80 marker; word 15
    // holds the message length in bits, 3 * 8 = 24.
    schedule[0] = 0x61626380u;
    schedule[15] = 24;
}

// The SHA-1 digest of "abc", the same as the hex value in sha1_digest_test.
constexpr std::uint32_t kAbcDigest[5] = {0xa9993e36u, 0x4706816au, 0xba3e2571u, 0x7850c26cu,
                                         0x9cd0d89du};

TEST(Sha1Compress, PortableGivesTheStandardDigestOfAbc) {
    std::uint32_t chaining[5];
    std::copy(std::begin(kInitialChaining), std::end(kInitialChaining), chaining);
    std::uint32_t schedule[80];
    abc_block(schedule);
    sha1_compress_portable(chaining, schedule);
    EXPECT_TRUE(std::equal(std::begin(chaining), std::end(chaining), std::begin(kAbcDigest)));
}

TEST(Sha1Compress, AcceleratedAgreesWithPortable) {
    if (!sha1_compress_accelerated_available()) {
        GTEST_SKIP() << "this processor has no SHA extensions";
    }
    std::uint32_t chaining[5];
    std::copy(std::begin(kInitialChaining), std::end(kInitialChaining), chaining);
    std::uint32_t schedule[80];
    abc_block(schedule);
    sha1_compress_accelerated(chaining, schedule);
    EXPECT_TRUE(std::equal(std::begin(chaining), std::end(chaining), std::begin(kAbcDigest)));

    std::mt19937 generator(7);
    for (int round = 0; round < 2000; ++round) {
        std::uint32_t portable[5];
        std::uint32_t accelerated[5];
        // Only the first 16 words are random; words 16 to 79 start at zero.
        std::uint32_t block[80] = {};
        for (int i = 0; i < 5; ++i) {
            portable[i] = accelerated[i] = generator();
        }
        for (int i = 0; i < 16; ++i) {
            block[i] = generator();
        }
        std::uint32_t block_copy[80];
        // Each function gets its own schedule, so both see the same input even if a call writes
        // into its schedule.
        std::copy(std::begin(block), std::end(block), block_copy);
        sha1_compress_portable(portable, block);
        sha1_compress_accelerated(accelerated, block_copy);
        ASSERT_TRUE(std::equal(std::begin(portable), std::end(portable), std::begin(accelerated)))
            << "round " << round;
    }
}

}  // namespace
}  // namespace carvel
