#include "credentials/salt_source.h"

#include "credentials/des_crypt.h"

#include <cstdint>

namespace carvel {
namespace {

// A generator of our own (one splitmix64 step) rather than srand/rand, so that
// hashing a password leaves the host program's rand() sequence alone.
std::uint64_t first_value_for_seed(std::uint64_t seed) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

}  // namespace

std::string salt_for_second(std::time_t second) {
    const std::uint64_t r = first_value_for_seed(static_cast<std::uint64_t>(second));
    return {kCryptAlphabet[r & 63], kCryptAlphabet[(r >> 6) & 63]};
}

}  // namespace carvel
