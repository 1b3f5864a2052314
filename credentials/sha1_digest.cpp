#include "credentials/sha1_digest.h"

#include "credentials/sha1_compress.h"

#include <cstdio>
#include <cstdlib>

namespace carvel {
namespace {

// Checked in every build type: the digest must never be written past a buffer.
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, file, line);
    std::abort();
}

#define SHA1_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : assertion_failed(#condition, __FILE__, __LINE__))

constexpr std::uint32_t kInitialChaining[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                               0xC3D2E1F0u};

void compress(Sha1Context& context) {
    if (sha1_compress_accelerated_available()) {
        sha1_compress_accelerated(context.chaining, context.schedule);
    } else {
        sha1_compress_portable(context.chaining, context.schedule);
    }
}

// Feeds the bytes one at a time: each is shifted into the low end of the
// current block word, and the 64th byte of a block compresses it. The word
// being filled lives in a local; once a word boundary is reached the loop runs
// four shifts at a time up to the last whole word of the input.
void feed_bytes(Sha1Context& context, const unsigned char* bytes, std::size_t length) {
    std::int32_t count = context.block_bytes;
    std::uint32_t* const block = context.schedule;
    const auto complete_word = [&](std::uint32_t word) {
        block[count / 4 - 1] = word;
        if (count == 64) {
            compress(context);
            count = 0;
        }
    };
    const unsigned char* const end = bytes + length;
    std::uint32_t word = block[count / 4];
    while (bytes != end) {
        word = (word << 8) | *bytes++;
        if (++count % 4 != 0) {
            continue;
        }
        complete_word(word);
        for (; end - bytes >= 4; bytes += 4) {
            word = block[count / 4];
            word = (word << 8) | bytes[0];
            word = (word << 8) | bytes[1];
            word = (word << 8) | bytes[2];
            word = (word << 8) | bytes[3];
            count += 4;
            complete_word(word);
        }
        word = block[count / 4];
    }
    block[count / 4] = word;
    context.block_bytes = count;
    // Eight bits for every byte, carried into the high word.
    const std::uint64_t bits =
        ((std::uint64_t{context.bit_count_high} << 32) | context.bit_count_low) +
        8 * std::uint64_t{length};
    context.bit_count_high = static_cast<std::uint32_t>(bits >> 32);
    context.bit_count_low = static_cast<std::uint32_t>(bits);
}

}  // namespace

void sha1_init(Sha1Context& context) {
    for (int i = 0; i < 5; ++i) {
        context.chaining[i] = kInitialChaining[i];
    }
    // Every block word is shifted full before it is read; clearing them keeps
    // the first shifts from reading indeterminate values.
    for (int i = 0; i < 16; ++i) {
        context.schedule[i] = 0;
    }
    context.block_bytes = 0;
    context.bit_count_high = 0;
    context.bit_count_low = 0;
}

void sha1_update(Sha1Context& context, const void* data, std::size_t length) {
    if (data != nullptr) {
        feed_bytes(context, static_cast<const unsigned char*>(data), length);
    }
}

void sha1_final(Sha1Context& context, unsigned char* digest, int* digestLen, int maxDigestLen) {
    SHA1_ASSERT(maxDigestLen >= SHA1_LENGTH);
    // 0x80, zero bytes until the block holds 56, then the bit count as it was
    // before the padding, most significant byte first.
    unsigned char padding[1 + 63 + 8] = {0x80};
    // The zero bytes that bring the block, after the 0x80, to 56 bytes.
    const std::int32_t after_marker = (context.block_bytes + 1) % 64;
    const std::size_t length = 1 + static_cast<std::size_t>((56 - after_marker + 64) % 64);
    for (int i = 0; i < 4; ++i) {
        padding[length + i] = static_cast<unsigned char>(context.bit_count_high >> (24 - 8 * i));
        padding[length + 4 + i] = static_cast<unsigned char>(context.bit_count_low >> (24 - 8 * i));
    }
    feed_bytes(context, padding, length + 8);

    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<unsigned char>(context.chaining[i] >> (24 - 8 * j));
        }
    }
    if (digestLen != nullptr) {
        *digestLen = SHA1_LENGTH;
    }
    sha1_init(context);
}

int sha1_digest(unsigned char* digest, const void* data, std::size_t length) {
    if (digest == nullptr || data == nullptr || length == 0) {
        return 1;
    }
    Sha1Context context;
    sha1_init(context);
    sha1_update(context, data, length);
    int digest_length = 0;
    sha1_final(context, digest, &digest_length, SHA1_LENGTH);
    return 0;
}

}  // namespace carvel
