// Names compared as Windows compares them, and which byte strings are UTF-8.
#include "support/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace carvel {
namespace {

TEST(CaseFoldedName, MakesNamesOneThatDifferInTheCaseOfAnyLetter) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"KorrinOrbital7.0-d1_s1", "KORRINORBITAL7.0-D1_S1", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},                // Été, été
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", true},                // ÉTÉ, été
        {"\xCE\xA3\xCE\xB9\xCF\x82", "\xCF\x83\xCE\xB9\xCF\x83", true},  // Σις, σισ
        {"\xD0\x9C\xD0\xBE\xD1\x81", "\xD0\xBC\xD0\x9E\xD0\xA1", true},  // Мос, мОС
        {"\xE2\x84\xAA"
         "elvin",
         "kelvin", true},                     // Kelvin sign
        {"\xC7\x85", "\xC7\x86", true},       // ǅ, ǆ
        {"\xC3\xA9t\xC3\xA9", "ete", false},  // été, ete
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", false},  // simple folding keeps ß one letter
        {"a_b", "ab", false},
        {"p\xFF", "P\xFF", true},  // bytes that are no UTF-8 stay, the letters fold
        {"p\xFF", "p\xFE", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_name_ignoring_case(c.a, c.b), c.same) << c.a << " " << c.b;
    }
}

// The folded form also orders registry keys: an ASCII name keeps the upper
// case form that the machine state has always stored for it.
TEST(CaseFoldedName, KeepsTheUpperCaseFormOfAsciiNames) {
    EXPECT_EQ(case_folded_name("KorrinOrbital7.0-d1_admin-server"),
              "KORRINORBITAL7.0-D1_ADMIN-SERVER");
    EXPECT_EQ(case_folded_name("\xC3\x89t\xC3\xA9"), "\xC3\xA9T\xC3\xA9");
    EXPECT_EQ(case_folded_name(""), "");
}

TEST(IsUtf8, RefusesEveryMalformedSequence) {
    struct Case {
        std::string text;
        bool utf8;
    };
    const Case cases[] = {
        {"", true},
        {"web1", true},
        {"\xC3\xA9t\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},      // beyond the BMP
        {"p\xFF", false},                // no UTF-8 byte at all
        {"\xE9t\xE9", false},            // Latin-1
        {"m\xC3", false},                // cut short
        {"\xC3(", false},                // a continuation missing
        {"\xC0\xAF", false},             // overlong '/'
        {"\xE0\x80\xAF", false},         // overlong '/' in three bytes
        {"\xED\xA0\x80", false},         // a surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\x80", false},                 // a lone continuation byte
        {std::string("a\0b", 3), true},  // NUL is a character; the form refuses it apart
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_utf8(c.text), c.utf8) << c.text;
    }
}

}  // namespace
}  // namespace carvel
