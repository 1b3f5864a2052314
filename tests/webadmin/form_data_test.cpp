// Decoding the posted form and reading its body.
#include "webadmin/form_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace carvel::webadmin {
namespace {

// One name and value pair, in the order parse_form is expected to deliver them.
struct ExpectedField {
    std::string name;
    std::string value;
};

struct FormCase {
    const char* body;
    std::vector<ExpectedField> fields;
};

// Found by gtest through argument lookup, so a failing case is named by its body text rather than
// a byte dump.
void PrintTo(const FormCase& form, std::ostream* out) {
    *out << '"' << form.body << '"';
}

class ParseFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(ParseFormTest, DecodesEveryField) {
    std::string body = GetParam().body;
    std::vector<FormField> fields;
    std::string error;
    // body stays alive and unchanged through the loop, because each field is also read back below
    // through data() as NUL-ended text.
    ASSERT_TRUE(parse_form(body, fields, error)) << error;
    ASSERT_EQ(fields.size(), GetParam().fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, GetParam().fields[i].name) << i;
        EXPECT_EQ(fields[i].value, GetParam().fields[i].value) << i;
        // Handed out as C text: each view ends where its NUL is.
        EXPECT_EQ(std::string(fields[i].name.data()), GetParam().fields[i].name) << i;
        EXPECT_EQ(std::string(fields[i].value.data()), GetParam().fields[i].value) << i;
    }
}

// '+' decodes to a blank and %XX decodes with either hex case (%2b gives '+'). Empty pieces
// between '&' are skipped, and a name without '=' gets an empty value. Only the first '=' splits,
// repeated names stay in order, and names are decoded as well as values.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseFormTest,
    ::testing::Values(FormCase{"", {}}, FormCase{"a=1", {{"a", "1"}}},
                      FormCase{"servname=www.example.com&servport=80",
                               {{"servname", "www.example.com"}, {"servport", "80"}}},
                      FormCase{"mtahost=+++&x=a+b", {{"mtahost", "   "}, {"x", "a b"}}},
                      FormCase{"docroot=C%3A%5Cdocs%2Fa%2b", {{"docroot", "C:\\docs/a+"}}},
                      FormCase{"name=%C3%BC%e2%82%ac", {{"name", "\xC3\xBC\xE2\x82\xAC"}}},
                      FormCase{"&&a=&b&&", {{"a", ""}, {"b", ""}}},
                      FormCase{"a=x=y&a=2", {{"a", "x=y"}, {"a", "2"}}},
                      FormCase{"%61%62=%3C%3e", {{"ab", "<>"}}},
                      // The last field's NUL lands on the body's own end.
                      FormCase{"a=1&bb", {{"a", "1"}, {"bb", ""}}},
                      FormCase{"x=%41", {{"x", "A"}}}));

TEST(ParseForm, RefusesMalformedEscapesAndNul) {
    using namespace std::string_literals;
    // Each body has a short, non-hex or trailing escape, an escape that decodes to NUL, or a raw
    // NUL kept by the s suffix. "a=%4&b=41" shows that the two hex digits are not taken across the
    // '&'.
    for (std::string body : {"a=%"s, "a=%4"s, "a=%zz"s, "a=%4g&b=1"s, "%=1"s, "a=%00"s, "a%00b=1"s,
                             "servid=web1\0../x"s, "a\0b=1"s, "a=%4&b=41"s}) {
        // parse_form may write into body, so the original text is copied for the failure message.
        const std::string sent = body;
        std::vector<FormField> fields;
        std::string error;
        EXPECT_FALSE(parse_form(body, fields, error)) << sent;
        EXPECT_FALSE(error.empty()) << sent;
        // A refused body leaves no fields behind.
        EXPECT_TRUE(fields.empty()) << sent;
    }
}

// The temporary file is rewound so the reader starts at the first byte, and the caller closes it.
std::FILE* stream_of(const std::string& content) {
    std::FILE* file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    std::rewind(file);
    return file;
}

// declared is the Content-Length, if any, and result is the status read_body must return.
struct BodyCase {
    const char* what;
    std::string content;
    std::optional<size_t> declared;
    BodyRead result;
    std::string body;  // what is kept
};

void PrintTo(const BodyCase& c, std::ostream* out) {
    *out << c.what;
}

class ReadBodyTest : public ::testing::TestWithParam<BodyCase> {};

// Every case uses a limit of 16. The capacity bound shows that neither the declared length nor the
// 1 MiB stream is buffered whole.
TEST_P(ReadBodyTest, KeepsAtMostTheLimit) {
    const BodyCase& c = GetParam();
    std::FILE* in = stream_of(c.content);
    std::string body;
    EXPECT_EQ(read_body(in, c.declared, 16, body), c.result);
    EXPECT_EQ(body, c.body);
    EXPECT_LE(body.capacity(), 64u) << "more memory than the limit needs";
    std::fclose(in);
}

// With a declared length, exactly that many bytes are read and "tail" is left unread. A declared
// 17 is refused with nothing kept, and a short stream keeps what arrived. Without a declared
// length, reading goes to the end of the stream, and an overlong stream stops at 17 bytes, one
// past the limit, which is enough to tell it is too large.
INSTANTIATE_TEST_SUITE_P(
    Streams, ReadBodyTest,
    ::testing::Values(BodyCase{"declared length read exactly", "0123456789tail", 10,
                               BodyRead::complete, "0123456789"},
                      BodyCase{"declared length at the limit", std::string(20, 'x'), 16,
                               BodyRead::complete, std::string(16, 'x')},
                      BodyCase{"declared length over the limit", std::string(20, 'x'), 17,
                               BodyRead::too_large, ""},
                      BodyCase{"stream shorter than declared", "abc", 10, BodyRead::ended_early,
                               "abc"},
                      BodyCase{"undeclared, read to the end", "a=1&b=2", std::nullopt,
                               BodyRead::complete, "a=1&b=2"},
                      BodyCase{"undeclared, exactly the limit", std::string(16, 'y'), std::nullopt,
                               BodyRead::complete, std::string(16, 'y')},
                      BodyCase{"undeclared, longer than the limit", std::string(1 << 20, 'z'),
                               std::nullopt, BodyRead::too_large, std::string(17, 'z')}));

// length starts at 7 so that the 0 check proves it is overwritten. Only plain decimal digits pass:
// no sign, no blank, no empty text, no value too large for size_t, and no null.
TEST(ContentLength, AcceptsDigitsOnly) {
    size_t length = 7;
    EXPECT_TRUE(parse_content_length("0", length));
    EXPECT_EQ(length, 0u);
    EXPECT_TRUE(parse_content_length("1048576", length));
    EXPECT_EQ(length, 1048576u);
    for (const char* bad : {"", "-1", "12a", " 12", "+3", "99999999999999999999999"}) {
        EXPECT_FALSE(parse_content_length(bad, length)) << bad;
    }
    EXPECT_FALSE(parse_content_length(nullptr, length));
}

// An absent or empty type counts as form-encoded. The media type is compared without regard to
// case and may carry parameters after ';', but a longer name with the same prefix is refused.
TEST(ContentType, AcceptsUrlEncodedFormsOnly) {
    EXPECT_TRUE(is_urlencoded_type(nullptr));
    EXPECT_TRUE(is_urlencoded_type(""));
    EXPECT_TRUE(is_urlencoded_type("application/x-www-form-urlencoded"));
    EXPECT_TRUE(is_urlencoded_type("Application/X-WWW-Form-UrlEncoded; charset=UTF-8"));
    EXPECT_FALSE(is_urlencoded_type("multipart/form-data; boundary=x"));
    EXPECT_FALSE(is_urlencoded_type("application/x-www-form-urlencodedx"));
    EXPECT_FALSE(is_urlencoded_type("text/plain"));
}

}  // namespace
}  // namespace carvel::webadmin
