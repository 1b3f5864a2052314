// The SHA-1 compression of one 64-byte block: a portable version and one on
// the processor's SHA instructions where they exist.
#pragma once

#include <cstdint>

namespace carvel {

// Extends the schedule to 80 words and runs the 80 steps on the chaining words.
void sha1_compress_portable(std::uint32_t (&chaining)[5], std::uint32_t (&schedule)[80]);

// True when this processor has the SHA extensions (checked once, at load).
bool sha1_compress_accelerated_available();

// The same result from the first 16 schedule words, on the SHA instructions;
// only to be called when they are available.
void sha1_compress_accelerated(std::uint32_t (&chaining)[5], const std::uint32_t (&schedule)[80]);

}  // namespace carvel
