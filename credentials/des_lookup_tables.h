// Lookup tables derived at compile time from the DES standard tables, so that
// the cipher needs no initialisation at run time.
//
// A 64-bit block and the 56 bits C|D sit in the low bits of a std::uint64_t,
// standard bit 1 highest. A half of the block is kept expanded, as E makes it,
// in "lanes": the eight 6-bit groups of E (the inputs of S1 to S8), group g in
// byte 7 - g of a std::uint64_t, in the low six bits; the top two bits of
// every byte stay 0. Round keys use the same lanes, so a round is the key,
// eight byte-wise lookups and exclusive-ors.
#pragma once

#include "credentials/des_standard_tables.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace carvel::des {

// out bit j (from 1, highest first) = in bit table[j - 1] of an in_width-bit value.
template <std::size_t N>
constexpr std::uint64_t permute(std::uint64_t in, int in_width,
                                const std::array<std::uint8_t, N>& table) {
    std::uint64_t out = 0;
    for (std::size_t j = 0; j < N; ++j) {
        const std::uint64_t bit = (in >> (in_width - table[j])) & 1;
        out |= bit << (N - 1 - j);
    }
    return out;
}

template <std::size_t N>
constexpr bool is_permutation_of_1_to_n(const std::array<std::uint8_t, N>& table) {
    std::array<bool, N + 1> seen{};
    for (std::uint8_t entry : table) {
        if (entry < 1 || entry > N || seen[entry]) {
            return false;
        }
        seen[entry] = true;
    }
    return true;
}

constexpr bool sbox_rows_are_permutations() {
    for (const auto& sbox : kSBoxes) {
        for (const auto& row : sbox) {
            bool seen[16] = {};
            for (std::uint8_t entry : row) {
                if (entry > 15 || seen[entry]) {
                    return false;
                }
                seen[entry] = true;
            }
        }
    }
    return true;
}

constexpr bool permutations_are_inverse() {
    for (int j = 0; j < 64; ++j) {
        if (kInitialPermutation[kFinalPermutation[j] - 1] != j + 1) {
            return false;
        }
    }
    return true;
}

constexpr bool choices_are_well_formed() {
    bool seen[65] = {};
    for (std::uint8_t entry : kPermutedChoice1) {
        if (entry < 1 || entry > 64 || entry % 8 == 0 || seen[entry]) {
            return false;
        }
        seen[entry] = true;
    }
    bool chosen[57] = {};
    for (int j = 0; j < 48; ++j) {
        const std::uint8_t entry = kPermutedChoice2[j];
        // The first 24 round-key bits come from C, the last 24 from D.
        const bool in_own_half = j < 24 ? entry >= 1 && entry <= 28 : entry >= 29 && entry <= 56;
        if (!in_own_half || chosen[entry]) {
            return false;
        }
        chosen[entry] = true;
    }
    int rotations = 0;
    for (std::uint8_t r : kKeyRotations) {
        rotations += r;
    }
    return rotations == 28;
}

static_assert(is_permutation_of_1_to_n(kInitialPermutation));
static_assert(permutations_are_inverse());
static_assert(is_permutation_of_1_to_n(kPermutation));
static_assert(sbox_rows_are_permutations());
static_assert(choices_are_well_formed());

// A 48-bit value (bit 1 highest) spread into lanes.
constexpr std::uint64_t to_lanes(std::uint64_t packed) {
    std::uint64_t lanes = 0;
    for (int group = 0; group < 8; ++group) {
        lanes |= ((packed >> (42 - 6 * group)) & 63) << (8 * (7 - group));
    }
    return lanes;
}

// The key block's sixteen nibbles (0 = highest) to their bits of C|D.
inline constexpr auto kKeyChoiceByNibble = [] {
    std::array<std::array<std::uint64_t, 16>, 16> table{};
    for (int position = 0; position < 16; ++position) {
        for (std::uint64_t value = 0; value < 16; ++value) {
            table[position][value] = permute(value << (60 - 4 * position), 64, kPermutedChoice1);
        }
    }
    return table;
}();

// C|D in eight groups of seven bits (0 = highest; 0 to 3 lie in C, 4 to 7 in
// D) to the round-key lanes they give: C fills the upper four lanes, D the
// lower four.
inline constexpr auto kRoundKeyByGroup = [] {
    std::array<std::array<std::uint32_t, 128>, 8> table{};
    for (int group = 0; group < 8; ++group) {
        for (std::uint64_t value = 0; value < 128; ++value) {
            const std::uint64_t key =
                to_lanes(permute(value << (49 - 7 * group), 56, kPermutedChoice2));
            table[group][value] = static_cast<std::uint32_t>(group < 4 ? key >> 32 : key);
        }
    }
    return table;
}();

// S-box i on its 6-bit input, followed by P and E: what the round adds to the
// other half, in lanes.
inline constexpr auto kSBoxSpread = [] {
    std::array<std::array<std::uint64_t, 64>, 8> table{};
    for (int box = 0; box < 8; ++box) {
        for (unsigned input = 0; input < 64; ++input) {
            const unsigned row = ((input >> 4) & 2) | (input & 1);
            const unsigned column = (input >> 1) & 15;
            const std::uint64_t output = std::uint64_t{kSBoxes[box][row][column]} << (28 - 4 * box);
            table[box][input] =
                to_lanes(permute(permute(output, 32, kPermutation), 32, kExpansion));
        }
    }
    return table;
}();

// The sixteen nibbles of L|R (0 = highest) to their bits after the final
// permutation.
inline constexpr auto kFinalByNibble = [] {
    std::array<std::array<std::uint64_t, 16>, 16> table{};
    for (int position = 0; position < 16; ++position) {
        for (std::uint64_t value = 0; value < 16; ++value) {
            table[position][value] = permute(value << (60 - 4 * position), 64, kFinalPermutation);
        }
    }
    return table;
}();

}  // namespace carvel::des
