// Template lines read whole, directive lines and documentation-mode marks,
// escaping, and the port test.
#include "webadmin/html_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "webadmin/html_text.h"
#include "webadmin/port_number.h"

namespace carvel::webadmin {
namespace {

// Sends content through a rewound temporary file and collects each line next_line yields until it
// returns false.
std::vector<std::string> lines_of(const std::string& content) {
    std::FILE* file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    std::rewind(file);
    HtmlTemplate html(file);
    std::vector<std::string> lines;
    while (html.next_line()) {
        lines.push_back(html.line());
    }
    return lines;
}

// A 5000-character line comes back whole. CR LF ends become LF, a last line without an end gets
// "\n", and an empty file gives no lines.
TEST(HtmlTemplate, ReadsLinesOfAnyLengthWholeWithLfEnds) {
    std::string long_line(5000, 'x');
    std::vector<std::string> expected = {long_line + "\n", "crlf\n", "\n", "last\n"};
    EXPECT_EQ(lines_of(long_line + "\ncrlf\r\n\r\nlast"), expected);
    EXPECT_TRUE(lines_of("").empty());
}

// push_back makes the following next_line deliver the current line again instead of reading on.
TEST(HtmlTemplate, PushedBackLineIsDeliveredAgain) {
    std::FILE* file = std::tmpfile();
    std::fputs("one\ntwo\n", file);
    std::rewind(file);
    HtmlTemplate html(file);
    ASSERT_TRUE(html.next_line());
    html.push_back();
    ASSERT_TRUE(html.next_line());
    EXPECT_EQ(html.line(), "one\n");
    ASSERT_TRUE(html.next_line());
    EXPECT_EQ(html.line(), "two\n");
    EXPECT_FALSE(html.next_line());
}

// Blanks around the line and inside the comment are allowed. The name after '@' must match whole,
// the '@' is required, nothing else may share the line, and an empty name never matches.
TEST(Directive, MatchesTheMarkedNameOnly) {
    EXPECT_TRUE(is_directive("<!-- @SERVER_NAME -->\n", "SERVER_NAME"));
    EXPECT_TRUE(is_directive("  <!--@SERVER_NAME-->  \r\n", "SERVER_NAME"));
    EXPECT_FALSE(is_directive("<!-- @SERVER_NAME -->\n", "SERVER"));
    EXPECT_FALSE(is_directive("<!-- @SERVER -->\n", "SERVER_NAME"));
    EXPECT_FALSE(is_directive("<!-- SERVER_NAME -->\n", "SERVER_NAME"));
    EXPECT_FALSE(is_directive("x <!-- @SERVER_NAME -->\n", "SERVER_NAME"));
    EXPECT_FALSE(is_directive("SERVER_NAME\n", "SERVER_NAME"));
    EXPECT_FALSE(is_directive("<!-- @ -->\n", ""));
}

// A line marked "@full" is kept only in full-docs mode and one marked "@express" only outside it.
// The mark and the blanks after it are removed while the blanks before it stay. Unmarked lines are
// kept unchanged in both modes.
TEST(KeepLine, DropsTheOtherModesLinesAndStripsTheMark) {
    struct Case {
        const char* line;
        bool full_docs;
        bool kept;
        const char* after;
    };
    for (const Case& c : std::vector<Case>{
             {"<!-- @full --> <p>help</p>\n", true, true, "<p>help</p>\n"},
             {"<!-- @full --> <p>help</p>\n", false, false, ""},
             {"  <!-- @express -->short\n", false, true, "  short\n"},
             {"<!-- @express --> short\n", true, false, ""},
             {"<p>plain</p>\n", false, true, "<p>plain</p>\n"},
             {"\n", true, true, "\n"},
         }) {
        std::string line = c.line;
        EXPECT_EQ(keep_line(line, c.full_docs), c.kept) << c.line;
        if (c.kept) {
            EXPECT_EQ(line, c.after) << c.line;
        }
    }
}

// html_escape passes UTF-8 bytes through untouched. url_escape keeps ':' and '/' but
// percent-encodes the blank, quotes, angle brackets and '&'.
TEST(HtmlText, EscapesMarkupAndQuotes) {
    EXPECT_EQ(html_escape("<script>alert('x&y')</script> \"q\" \xC3\xBC"),
              "&lt;script&gt;alert(&#39;x&amp;y&#39;)&lt;/script&gt; &quot;q&quot; \xC3\xBC");
    EXPECT_EQ(url_escape("http://h:8/a b'\"<>&x"), "http://h:8/a%20b%27%22%3C%3E%26x");
}

// Only decimal 1 to 65535 passes: no leading zero, sign or blank, and an 11-digit value is refused
// rather than wrapping.
TEST(PortNumber, AcceptsOneTo65535Only) {
    for (const char* good : {"1", "80", "8080", "65535"}) {
        EXPECT_TRUE(is_valid_port(good)) << good;
    }
    for (const char* bad :
         {"", "0", "65536", "99999999999", "080", "-1", "+80", " 80", "80 ", "8o", "http"}) {
        EXPECT_FALSE(is_valid_port(bad)) << bad;
    }
    EXPECT_FALSE(is_valid_port(nullptr));
}

}  // namespace
}  // namespace carvel::webadmin
