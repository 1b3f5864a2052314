// Splits a fuzzer's input into the pieces a target needs: small numbers and
// NUL-free texts, taken from the front until the input runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace carvel::fuzzing {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size)
        : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }
    // One byte, 0 when the input has run out.
    uint8_t byte();
    // The text up to the next NUL (dropped) or the end of the input. Such a
    // text can be passed where the system takes a C string.
    std::string text();
    // Whatever is left, NUL bytes included.
    std::string_view rest();

  private:
    std::string_view rest_;
};

}  // namespace carvel::fuzzing
