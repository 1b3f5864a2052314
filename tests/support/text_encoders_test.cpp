/*
 * Tests two encoders. url_escape_append appends text to a string, keeping '-', '.', '/', digits,
 * '@', letters and '_' and writing every other byte as '%' and two upper-case hex digits, so a
 * multibyte character is escaped byte by byte. base64_encode uses the standard alphabet with '='
 * padding, and it takes a std::string so that NUL bytes count.
 */
#include "support/text_encoders.h"

#include <gtest/gtest.h>

#include <string>

namespace carvel {
namespace {

using namespace std::string_literals;

TEST(UrlEscapeTest, EscapesEverythingOutsideTheSafeSet) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"o=x y,c=us", "o%3Dx%20y%2Cc%3Dus"},
        {"-./0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz",
         "-./0123456789@ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"},
        // The neighbours of every safe range.
        {",:?[^`{", "%2C%3A%3F%5B%5E%60%7B"},
        {"\x01\x7f\x80\xff", "%01%7F%80%FF"},
        {"\xc3\xa9", "%C3%A9"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out;
        url_escape_append(out, c.text.c_str());
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

TEST(UrlEscapeTest, AppendsToWhatIsThere) {
    std::string out = "ldap://h/";
    url_escape_append(out, "o=a b");
    // A null text appends nothing, and what was already in the string is never escaped.
    url_escape_append(out, nullptr);
    EXPECT_EQ(out, "ldap://h/o%3Da%20b");
}

TEST(Base64Test, StandardEncodingWithPadding) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "+/8="},
        {"\xff\xfe\xfd", "//79"},
        {"\0\0"s, "AAA="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.expected) << c.expected;
    }
}

}  // namespace
}  // namespace carvel
