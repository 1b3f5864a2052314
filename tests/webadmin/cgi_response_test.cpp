// The error response: one header block with the status of the code, and a page
// whose title and message show as text.
#include "webadmin/cgi_response.h"

#include <gtest/gtest.h>

namespace carvel::webadmin {
namespace {

// Codes 3 and 8 map to 400 and 409, while 0 and an unlisted 17 both fall back to 500. status_text
// pairs a status with its reason phrase, and a status it has no phrase for, such as 599, gets the
// generic "Error".
TEST(CgiResponse, StatusOfEachCode) {
    EXPECT_EQ(status_of_code(3), 400);
    EXPECT_EQ(status_of_code(8), 409);
    EXPECT_EQ(status_of_code(0), 500);
    EXPECT_EQ(status_of_code(17), 500);
    EXPECT_EQ(status_text(409), "409 Conflict");
    EXPECT_EQ(status_text(403), "403 Forbidden");
    EXPECT_EQ(status_text(413), "413 Content Too Large");
    EXPECT_EQ(status_text(415), "415 Unsupported Media Type");
    EXPECT_EQ(status_text(599), "599 Error");
}

// The response is compared byte for byte: five header lines, a blank line, then the page. The
// title appears twice, in title and h1, and each of < > " & ' becomes an entity in both title and
// message.
TEST(CgiResponse, WholeErrorPageWithEscapedTitleAndMessage) {
    EXPECT_EQ(error_response(400, "Server <Name>", "Give a \"host\" & a 'port'."),
              "Status: 400 Bad Request\n"
              "Content-type: text/html; charset=utf-8\n"
              "X-Frame-Options: DENY\n"
              "Content-Security-Policy: frame-ancestors 'none'\n"
              "X-Content-Type-Options: nosniff\n"
              "\n"
              "<!DOCTYPE html>\n"
              "<html><head><meta charset=\"utf-8\"><title>Server &lt;Name&gt;</title></head>\n"
              "<body>\n"
              "<h1>Server &lt;Name&gt;</h1>\n"
              "<p class=\"error-message\">Give a &quot;host&quot; &amp; a &#39;port&#39;.</p>\n"
              "<p>Go back and correct the form, or ask the administrator of this server.</p>\n"
              "</body></html>\n");
}

}  // namespace
}  // namespace carvel::webadmin
