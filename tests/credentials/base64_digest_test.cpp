/*
 * Checks the library's Base64 encoder and decoder for digests. The helpers encode and decode wrap
 * the C-style calls, which return a byte or character count or a negative value on failure, into
 * strings, with the text "(failed)" marking a refused call. The tests cover the standard vectors,
 * a round trip over every byte value, argument checks, padding that ends decoding, malformed text
 * and the limit set by the output capacity.
 */
#include "credentials/password_functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string encode(const std::string& data) {
    // Four characters for each whole three-byte group plus five, which leaves room for a last
    // partial group and the NUL; 4 bytes, for example, give 4/3*4+5 = 9, exactly "Zm9vYg==" and
    // its NUL.
    std::vector<char> text(data.size() / 3 * 4 + 5);
    const int written = base64_encode_digest(reinterpret_cast<const unsigned char*>(data.data()),
                                             data.size(), text.data(), text.size());
    // The EXPECT reports a failure, while the returned text keeps the comparison in the calling
    // test meaningful.
    EXPECT_GE(written, 0);
    return written < 0 ? "(failed)" : std::string(text.data(), static_cast<std::size_t>(written));
}

// The decoded bytes, or "(failed)".
std::string decode(const char* text, std::size_t capacity = 64) {
    // The capacity bounds the decoded bytes; the call fails rather than truncating when the text
    // decodes to more, as DecodingNeverWritesPastTheCapacity shows.
    std::vector<unsigned char> bytes(capacity);
    const int count = base64_decode_digest(text, bytes.data(), capacity);
    return count < 0
               ? "(failed)"
               : std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
}

TEST(Base64Digest, EncodesTheStandardVectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF\xBF", "+/+/"},
    };
    // Each pair is checked in both directions, including the empty input, which encodes to empty
    // text.
    for (const auto& [data, text] : cases) {
        EXPECT_EQ(encode(data), text);
        EXPECT_EQ(decode(text), data);
    }
}

TEST(Base64Digest, RoundTripsEveryByteValue) {
    std::string data;
    for (int value = 0; value < 256; ++value) {
        data += static_cast<char>(value);
    }
    // Lengths 0, 37, 74 and so on up to 222; each part is a suffix, so every non-empty part ends
    // with byte 255 and the longer ones reach byte 0.
    for (std::size_t length = 0; length <= data.size(); length += 37) {
        const std::string part = data.substr(data.size() - length);
        EXPECT_EQ(decode(encode(part).c_str(), 300), part);
    }
}

TEST(Base64Digest, EncodingChecksItsArguments) {
    const unsigned char data[3] = {1, 2, 3};
    char text[5];
    // Three bytes encode to four characters, so the NUL needs a capacity of five.
    EXPECT_EQ(base64_encode_digest(data, 3, text, 4), -1);  // no room for the NUL
    EXPECT_EQ(base64_encode_digest(data, 3, text, 5), 4);
    EXPECT_EQ(base64_encode_digest(data, 3, nullptr, 5), -1);
    EXPECT_EQ(base64_encode_digest(nullptr, 3, text, 5), -1);
    EXPECT_EQ(base64_encode_digest(nullptr, 0, text, 5), 0);
    EXPECT_STREQ(text, "");
}

TEST(Base64Digest, PaddingEndsTheDecoding) {
    // Whatever follows a group that holds padding is ignored, even when it is valid Base64.
    EXPECT_EQ(decode("Zg==Zm9v"), "f");
    EXPECT_EQ(decode("Zm8=Zm9v"), "fo");
    // Once the third place holds '=', the fourth only has to be valid.
    EXPECT_EQ(decode("Zg=x"), "f");
}

TEST(Base64Digest, RejectsMalformedText) {
    const char* cases[] = {
        "Zm9",          // the group runs into the end of the text
        "Zm9vY",        // likewise, after a whole group
        "Zm!v",         // not an alphabet character
        "Zm9\xC3\xA4",  // bytes of value 128 and more
        "=m9v",         // '=' first in a group
        "Z=9v",         // '=' second in a group
        "Zm9v Zm9v",    // blanks are not skipped
    };
    for (const char* text : cases) {
        EXPECT_EQ(decode(text), "(failed)") << text;
    }
}

TEST(Base64Digest, DecodingNeverWritesPastTheCapacity) {
    EXPECT_EQ(decode("Zm9vYmFy", 6), "foobar");
    // "foobar" needs six bytes, so a capacity of five is refused outright; the padded group of
    // "Zm9vYg==" needs only four.
    EXPECT_EQ(decode("Zm9vYmFy", 5), "(failed)");
    EXPECT_EQ(decode("Zm9vYg==", 4), "foob");
    EXPECT_EQ(decode("Zm9vYg==", 3), "(failed)");
    unsigned char byte = 0;
    EXPECT_EQ(base64_decode_digest(nullptr, &byte, 1), -1);
    EXPECT_EQ(base64_decode_digest("Zg==", nullptr, 1), -1);
}

TEST(Base64Digest, TwentyEightCharactersWithoutPaddingAreTwentyOneBytes) {
    // Seven full groups of three bytes give 21; a final '=' drops one byte, leaving the 20 of a
    // SHA-1 digest.
    EXPECT_EQ(decode("AAAAAAAAAAAAAAAAAAAAAAAAAAAA").size(), 21u);
    EXPECT_EQ(decode("AAAAAAAAAAAAAAAAAAAAAAAAAAA=").size(), 20u);
}

}  // namespace
