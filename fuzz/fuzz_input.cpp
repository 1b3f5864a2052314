/*
 * Consumes the input from the front, so the order of byte, text and rest calls decides which bytes
 * each piece gets.
 */
#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace carvel::fuzzing {

uint8_t FuzzInput::byte() {
    if (rest_.empty()) {
        return 0;
    }
    auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
}

std::string FuzzInput::text() {
    size_t end = rest_.find('\0');
    std::string out(rest_.substr(0, end));
    // For "ab\0c" text gives "ab" and leaves "c"; without a NUL it takes everything.
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return out;
}

std::string_view FuzzInput::rest() {
    std::string_view out = rest_;
    rest_ = {};
    return out;
}

}  // namespace carvel::fuzzing
