// Standard base64 for the "{SHA}" password form.
#include "credentials/password_functions.h"

#include <climits>
#include <cstring>
#include <string>
#include <string_view>

#include "support/text_encoders.h"

namespace {

// Both sentinels lie outside 0 to 63, so no character's value is mistaken for them.
constexpr int kPadding = 64;
constexpr int kInvalid = -1;

// The value of a base64 character, kPadding for '=', kInvalid for anything
// else (the NUL and every byte of value 128 or more included).
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return c == '=' ? kPadding : kInvalid;
}

}  // namespace

extern "C" int base64_encode_digest(const unsigned char* data, size_t length, char* text,
                                    size_t capacity) {
    if (text == nullptr || (data == nullptr && length != 0)) {
        return -1;
    }
    // Four characters for every started group of three bytes: a 20-byte digest gives (20 + 2) / 3
    // * 4 = 28 characters, and the NUL makes capacity 29.
    const size_t characters = (length + 2) / 3 * 4;
    // The length bound keeps the character count small enough to be returned as an int.
    if (length > (static_cast<size_t>(INT_MAX) / 4) * 3 || capacity < characters + 1) {
        return -1;
    }
    const std::string encoded =
        carvel::base64_encode(std::string_view(reinterpret_cast<const char*>(data), length));
    // Copies the terminating NUL too.
    std::memcpy(text, encoded.c_str(), encoded.size() + 1);
    return static_cast<int>(encoded.size());
}

extern "C" int base64_decode_digest(const char* text, unsigned char* bytes, size_t capacity) {
    if (text == nullptr || bytes == nullptr) {
        return -1;
    }
    const auto* next = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    while (*next != '\0') {
        int values[4];
        // Stops at the first bad character, so the text's end is never passed.
        for (int& value : values) {
            value = base64_value(*next);
            if (value == kInvalid) {
                return -1;
            }
            ++next;
        }
        if (values[0] == kPadding || values[1] == kPadding) {
            return -1;
        }
        // Bytes this group yields: for "QQ==", the values 16, 16, padding, padding give one byte,
        // 16 << 2 | 16 >> 4 = 65.
        const int produced = values[2] == kPadding ? 1 : values[3] == kPadding ? 2 : 3;
        // count never exceeds capacity, so the subtraction cannot wrap; the INT_MAX test keeps the
        // returned count an int.
        if (capacity - count < static_cast<size_t>(produced) || count > INT_MAX - 3) {
            return -1;
        }
        // The cast keeps the low eight bits, dropping those already placed in the previous byte.
        bytes[count++] = static_cast<unsigned char>(values[0] << 2 | values[1] >> 4);
        if (produced == 1) {
            // A padded group ends the decoding; characters after it are never read.
            return static_cast<int>(count);
        }
        bytes[count++] = static_cast<unsigned char>(values[1] << 4 | values[2] >> 2);
        if (produced == 2) {
            return static_cast<int>(count);
        }
        bytes[count++] = static_cast<unsigned char>(values[2] << 6 | values[3]);
    }
    return static_cast<int>(count);
}
