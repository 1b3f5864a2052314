// Decoding the posted form and reading its body.
#include "webadmin/form_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace carvel::webadmin {
namespace {

struct FormCase {
    const char* body;
    std::vector<FormField> fields;
};

void PrintTo(const FormCase& form, std::ostream* out) {
    *out << '"' << form.body << '"';
}

class ParseFormTest : public ::testing::TestWithParam<FormCase> {};

TEST_P(ParseFormTest, DecodesEveryField) {
    std::vector<FormField> fields;
    std::string error;
    ASSERT_TRUE(parse_form(GetParam().body, fields, error)) << error;
    ASSERT_EQ(fields.size(), GetParam().fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, GetParam().fields[i].name) << i;
        EXPECT_EQ(fields[i].value, GetParam().fields[i].value) << i;
    }
}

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
                      FormCase{"%61%62=%3C%3e", {{"ab", "<>"}}}));

TEST(ParseForm, RefusesMalformedEscapesAndNul) {
    using namespace std::string_literals;
    for (const std::string& body : {"a=%"s, "a=%4"s, "a=%zz"s, "a=%4g&b=1"s, "%=1"s, "a=%00"s,
                                    "a%00b=1"s, "servid=web1\0../x"s, "a\0b=1"s}) {
        std::vector<FormField> fields;
        std::string error;
        EXPECT_FALSE(parse_form(body, fields, error)) << body;
        EXPECT_FALSE(error.empty()) << body;
        EXPECT_TRUE(fields.empty()) << body;
    }
}

std::FILE* stream_of(const std::string& content) {
    std::FILE* file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    std::rewind(file);
    return file;
}

TEST(ReadBody, ReadsExactlyTheLengthOfAMegabyteBody) {
    std::string content(1 << 20, 'x');
    content += "tail that is not read";
    std::FILE* in = stream_of(content);
    std::string body;
    EXPECT_TRUE(read_body(in, 1 << 20, body));
    EXPECT_EQ(body, content.substr(0, 1 << 20));
    std::fclose(in);
}

TEST(ReadBody, FailsWhenTheStreamEndsEarly) {
    std::FILE* in = stream_of("abc");
    std::string body;
    EXPECT_FALSE(read_body(in, 10, body));
    EXPECT_EQ(body, "abc");
    std::fclose(in);
}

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
