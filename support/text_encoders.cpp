/*
 * Encodes text two ways: percent-escaping every byte outside a fixed safe set, and standard base64
 * with '=' padding for arbitrary bytes.
 */
#include "support/text_encoders.h"

#include <cstddef>

namespace carvel {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The range '-' to '9' also passes '.' and '/', and '@' to 'Z' passes '@'; every byte from 0x80 up
// is escaped.
bool is_url_safe(unsigned char byte) {
    return (byte >= '-' && byte <= '9') || (byte >= '@' && byte <= 'Z') || byte == '_' ||
           (byte >= 'a' && byte <= 'z');
}

}  // namespace

void url_escape_append(std::string& destination, const char* text) {
    if (text == nullptr) {
        return;
    }
    for (const char* at = text; *at != '\0'; ++at) {
        auto byte = static_cast<unsigned char>(*at);
        if (is_url_safe(byte)) {
            destination.push_back(*at);
        } else {
            destination.push_back('%');
            // High nibble first: a space (0x20) becomes "%20".
            destination.push_back(kHexDigits[byte >> 4]);
            destination.push_back(kHexDigits[byte & 0x0F]);
        }
    }
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Four characters for each started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // Three bytes make one 24-bit group, read out as four 6-bit alphabet indexes, highest bits
        // first.
        unsigned group = static_cast<unsigned char>(bytes[at]) << 16 |
                         static_cast<unsigned char>(bytes[at + 1]) << 8 |
                         static_cast<unsigned char>(bytes[at + 2]);
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        out.push_back(kBase64Alphabet[group & 0x3F]);
    }
    // One or two bytes may remain; the missing low bytes count as zero.
    size_t left = bytes.size() - at;
    if (left > 0) {
        unsigned group = static_cast<unsigned char>(bytes[at]) << 16;
        if (left == 2) {
            group |= static_cast<unsigned char>(bytes[at + 1]) << 8;
        }
        out.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        // One leftover byte gives two characters and "==" ("M" gives "TQ=="); two give three
        // characters and "=".
        out.push_back(left == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
        out.push_back('=');
    }
    return out;
}

}  // namespace carvel
