// SHA-1 (FIPS 180-1) for short inputs such as passwords: a running context fed
// one byte at a time, and a one-call digest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace carvel {

inline constexpr int SHA1_LENGTH = 20;

struct Sha1Context {
    std::uint32_t chaining[5];  // H0 to H4
    // The first 16 words collect the current block, most significant byte
    // first; all 80 hold the message schedule during compression.
    std::uint32_t schedule[80];
    std::int32_t block_bytes;  // bytes collected in the current block, 0 to 63
    std::uint32_t bit_count_high;
    std::uint32_t bit_count_low;
};

void sha1_init(Sha1Context& context);
// Feeds length bytes in order; null data feeds nothing.
void sha1_update(Sha1Context& context, const void* data, std::size_t length);
// Writes the 20-byte digest, stores 20 in digestLen and re-initialises the
// context. A buffer smaller than 20 bytes is a programming error and aborts.
void sha1_final(Sha1Context& context, unsigned char* digest, int* digestLen, int maxDigestLen);

// 0 after writing the 20-byte digest of the data into digest; 1, writing
// nothing, when digest or data is null or length is 0.
int sha1_digest(unsigned char* digest, const void* data, std::size_t length);

}  // namespace carvel
