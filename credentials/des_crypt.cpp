#include "credentials/des_crypt.h"

#include "credentials/des_lookup_tables.h"

#include <bit>
#include <cstdint>
#include <utility>

namespace carvel {
namespace {

using des::kFinalByNibble;
using des::kKeyChoiceByNibble;
using des::kKeyRotations;
using des::kRoundKeyByGroup;
using des::kSBoxSpread;

constexpr int kEncryptions = 25;
constexpr int kResultLength = 13;

// Eight bytes: each key character shifted left by one (its top bit is lost, the
// parity position is 0); a shorter key is filled up with zero bytes.
std::uint64_t key_block(const char* key) {
    const auto* next = reinterpret_cast<const unsigned char*>(key);
    std::uint64_t block = 0;
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = *next;
        block = (block << 8) | static_cast<std::uint8_t>(c << 1);
        if (c != 0) {
            ++next;
        }
    }
    return block;
}

std::uint32_t rotate_half(std::uint32_t half, int count) {
    return ((half << count) | (half >> (28 - count))) & 0x0FFFFFFF;
}

void make_round_keys(std::uint64_t block, std::uint64_t (&round_keys)[16]) {
    std::uint64_t chosen = 0;
    for (int position = 0; position < 16; ++position) {
        chosen |= kKeyChoiceByNibble[position][(block >> (60 - 4 * position)) & 15];
    }
    auto c = static_cast<std::uint32_t>(chosen >> 28);
    auto d = static_cast<std::uint32_t>(chosen & 0x0FFFFFFF);
    for (int round = 0; round < 16; ++round) {
        c = rotate_half(c, kKeyRotations[round]);
        d = rotate_half(d, kKeyRotations[round]);
        const std::uint32_t upper =
            kRoundKeyByGroup[0][c >> 21] | kRoundKeyByGroup[1][(c >> 14) & 127] |
            kRoundKeyByGroup[2][(c >> 7) & 127] | kRoundKeyByGroup[3][c & 127];
        const std::uint32_t lower =
            kRoundKeyByGroup[4][d >> 21] | kRoundKeyByGroup[5][(d >> 14) & 127] |
            kRoundKeyByGroup[6][(d >> 7) & 127] | kRoundKeyByGroup[7][d & 127];
        round_keys[round] = (std::uint64_t{upper} << 32) | lower;
    }
}

int crypt_value(unsigned char c) {
    if (c == '.' || c == '/' || (c >= '0' && c <= '9')) {
        return c - '.';
    }
    if (c >= 'A' && c <= 'Z') {
        return c - 'A' + 12;
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 38;
    }
    return 0;
}

// Salt bit k exchanges the expansion outputs k and k + 24 (from 0, highest
// first), that is bit k % 6 of group k / 6 with the same bit of group k / 6 + 4:
// as a mask over the lanes, with the bit set on both sides.
std::uint64_t salt_exchange_mask(int salt) {
    std::uint64_t mask = 0;
    for (int k = 0; k < 12; ++k) {
        if ((salt >> k) & 1) {
            mask |= std::uint64_t{1} << (8 * (3 - k / 6) + 5 - k % 6);
        }
    }
    return mask | (mask << 32);
}

// Exchanges the masked bits of the upper four lanes with the same bits of the
// lower four: each half differs from the other where the rotation by 32 does.
std::uint64_t exchange(std::uint64_t lanes, std::uint64_t both_masks) {
    return lanes ^ ((lanes ^ std::rotl(lanes, 32)) & both_masks);
}

// The halves are kept in lanes with the salt's exchange already applied, so a
// round is the key, the lookups and exclusive-ors. The exchange is linear, so
// it moves into the table entries: they are made afresh for each salt.
using SaltedSpread = std::uint64_t[8][64];

void make_salted_spread(std::uint64_t both_masks, SaltedSpread& spread) {
    for (int box = 0; box < 8; ++box) {
        for (int input = 0; input < 64; ++input) {
            spread[box][input] = exchange(kSBoxSpread[box][input], both_masks);
        }
    }
}

// Keeps a grouping of exclusive-ors as written, where the compiler can.
#if defined(__has_builtin)
#if __has_builtin(__builtin_assoc_barrier)
#define KEEP_GROUPING(x) __builtin_assoc_barrier(x)
#endif
#endif
#ifndef KEEP_GROUPING
#define KEEP_GROUPING(x) (x)
#endif

struct RoundResult {
    std::uint64_t output;      // what the round adds to the half it updates
    std::uint64_t next_input;  // next_base ^ output: the next round's S-box input
};

// One round on its S-box input (half ^ round key). next_base is the updated
// half before the update, with the next round key already applied, so the next
// input does not wait for the output itself. Every lane is below 64 (its top
// two bits are 0), so a byte is an index; the three lookups whose index takes
// one instruction are combined first.
inline RoundResult run_round(std::uint64_t input, std::uint64_t next_base,
                             const SaltedSpread& spread) {
    const std::uint64_t s1 = spread[0][input >> 56];
    const std::uint64_t s7 = spread[6][(input >> 8) & 0xFF];
    const std::uint64_t s8 = spread[7][input & 0xFF];
    const std::uint64_t s2 = spread[1][(input >> 48) & 0xFF];
    const std::uint64_t s3 = spread[2][(input >> 40) & 0xFF];
    const std::uint64_t s4 = spread[3][(input >> 32) & 0xFF];
    const std::uint64_t s5 = spread[4][(input >> 24) & 0xFF];
    const std::uint64_t s6 = spread[5][(input >> 16) & 0xFF];
    const std::uint64_t early = KEEP_GROUPING(s1 ^ s8) ^ s7;
    const std::uint64_t late = KEEP_GROUPING(KEEP_GROUPING(s2 ^ s3) ^ KEEP_GROUPING(s4 ^ s5)) ^ s6;
    return {KEEP_GROUPING(early) ^ KEEP_GROUPING(late),
            KEEP_GROUPING(KEEP_GROUPING(next_base ^ early) ^ late)};
}

// The 32-bit half behind its lanes: the middle four bits of each group.
std::uint64_t contract(std::uint64_t lanes) {
    std::uint64_t half = 0;
    for (int group = 0; group < 8; ++group) {
        half = (half << 4) | ((lanes >> (8 * (7 - group) + 1)) & 15);
    }
    return half;
}

// Encrypts the zero block 25 times in a row. Inverse IP of one encryption and
// IP of the next cancel, and IP of the zero block is zero, so only the final
// permutation is applied, once, at the end.
std::uint64_t encrypt_zero_block(const std::uint64_t (&round_keys)[16], std::uint64_t salt_mask) {
    SaltedSpread spread;
    make_salted_spread(salt_mask, spread);
    std::uint64_t left = 0;
    std::uint64_t right = 0;
    for (int encryption = 0; encryption < kEncryptions; ++encryption) {
        std::uint64_t input = right ^ round_keys[0];
        for (int round = 0; round < 16; round += 2) {
            RoundResult result = run_round(input, left ^ round_keys[round + 1], spread);
            left ^= result.output;
            input = result.next_input;
            // The last round feeds no further round of this encryption.
            const std::uint64_t next_base = round < 14 ? right ^ round_keys[round + 2] : 0;
            result = run_round(input, next_base, spread);
            right ^= result.output;
            input = result.next_input;
        }
        std::swap(left, right);
    }
    const std::uint64_t joined =
        (contract(exchange(left, salt_mask)) << 32) | contract(exchange(right, salt_mask));
    std::uint64_t block = 0;
    for (int position = 0; position < 16; ++position) {
        block |= kFinalByNibble[position][(joined >> (60 - 4 * position)) & 15];
    }
    return block;
}

// One per thread: a result stays valid until the same thread hashes again.
thread_local char result_buffer[kResultLength + 1];

}  // namespace

const char* crypt_password(const char* key, const char* setting) {
    if (key == nullptr || setting == nullptr) {
        return nullptr;
    }
    const char first = setting[0] != '\0' ? setting[0] : '.';
    const char second = setting[0] != '\0' && setting[1] != '\0' ? setting[1] : '.';
    const int salt = crypt_value(static_cast<unsigned char>(first)) |
                     crypt_value(static_cast<unsigned char>(second)) << 6;

    std::uint64_t round_keys[16];
    make_round_keys(key_block(key), round_keys);
    const std::uint64_t block = encrypt_zero_block(round_keys, salt_exchange_mask(salt));

    result_buffer[0] = first;
    result_buffer[1] = second;
    for (int i = 0; i < 11; ++i) {
        // Eleven groups of six bits from the top; the last has two zero bits added.
        const std::uint64_t group = i < 10 ? block >> (58 - 6 * i) : block << 2;
        result_buffer[2 + i] = kCryptAlphabet[group & 63];
    }
    result_buffer[kResultLength] = '\0';
    return result_buffer;
}

}  // namespace carvel
