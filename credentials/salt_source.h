// The two salt characters of a new crypt-style hash, drawn from the current second.
#pragma once

#include <ctime>
#include <string>

namespace carvel {

// One pseudo-random value seeded with the second: its lowest six bits choose
// the first character of the crypt alphabet, the next six the second. The
// same second always gives the same salt.
std::string salt_for_second(std::time_t second);

}  // namespace carvel
