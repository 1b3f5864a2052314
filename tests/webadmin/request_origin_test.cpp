// The origin of URLs and requests, and whose page a post came from.
#include "webadmin/request_origin.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace carvel::webadmin {
namespace {

TEST(OriginOfUrl, SchemeHostAndPortOfHttpUrls) {
    struct Case {
        const char* url;
        std::optional<std::string> origin;  // origin_text, nothing when refused
    };
    // Scheme and host are lowercased, and path, query and fragment are dropped. An empty port or
    // the default one, 80 for http and 443 for https, is left out, and IPv6 brackets stay. Other
    // schemes, a missing scheme or host, user info, port 0 or over 65535, stray colons, an open
    // bracket, blanks, control characters and "null" are all refused.
    const Case cases[] = {
        {"http://admin.example:8888", "http://admin.example:8888"},
        {"HTTPS://Admin.Example/bin/newinst?x#y", "https://admin.example"},
        {"https://admin.example:443/", "https://admin.example"},
        {"http://admin.example:80", "http://admin.example"},
        {"http://admin.example:", "http://admin.example"},
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"http://127.0.0.1:8088?q", "http://127.0.0.1:8088"},
        {"ftp://admin.example", std::nullopt},
        {"javascript:alert(1)//", std::nullopt},
        {"admin.example:8888", std::nullopt},
        {"/https-admserv/bin", std::nullopt},
        {"http://", std::nullopt},
        {"http:///path", std::nullopt},
        {"http://user:pw@admin.example", std::nullopt},
        {"http://admin.example:0", std::nullopt},
        {"http://admin.example:65536", std::nullopt},
        {"http://admin.example:80x", std::nullopt},
        {"http://a:b:c", std::nullopt},
        {"http://[::1", std::nullopt},
        {"http://admin.example\r\nSet-Cookie: a=b", std::nullopt},
        {"http://admin.example/a b", std::nullopt},
        {"http://admin.example/\x7f", std::nullopt},
        {"null", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<Origin> origin = origin_of_url(c.url);
        // Both sides are compared as optional text, so accepted and refused URLs are checked by
        // the same expectation.
        EXPECT_EQ(origin ? std::optional(origin_text(*origin)) : std::nullopt, c.origin) << c.url;
    }
}

// A non-empty Origin header decides alone, even when Referer names another site. An empty Origin
// counts as absent, and then the origin of the Referer URL decides, with a Referer that does not
// parse counting as another origin. A host that only begins with the served host does not match,
// and "null" is another origin. With neither header named, the source is unnamed.
TEST(PostSource, OriginDecidesAndRefererOnlyWithoutIt) {
    const Origin served = *origin_of_url("http://admin.example:8888");
    const char* own_page = "http://admin.example:8888/https-admserv/bin/newinst";
    EXPECT_EQ(post_source(served, "http://admin.example:8888", nullptr), PostSource::same_origin);
    EXPECT_EQ(post_source(served, "http://admin.example:8888", "http://evil.example/"),
              PostSource::same_origin);
    EXPECT_EQ(post_source(served, nullptr, own_page), PostSource::same_origin);
    EXPECT_EQ(post_source(served, "", own_page), PostSource::same_origin);
    EXPECT_EQ(post_source(served, "http://evil.example", own_page), PostSource::other_origin);
    EXPECT_EQ(post_source(served, "null", own_page), PostSource::other_origin);
    EXPECT_EQ(post_source(served, "http://admin.example:8889", nullptr), PostSource::other_origin);
    EXPECT_EQ(post_source(served, "http://admin.example.evil.example:8888", nullptr),
              PostSource::other_origin);
    EXPECT_EQ(post_source(served, nullptr, "not a url"), PostSource::other_origin);
    EXPECT_EQ(post_source(served, nullptr, nullptr), PostSource::unnamed);
    EXPECT_EQ(post_source(served, "", ""), PostSource::unnamed);
}

}  // namespace
}  // namespace carvel::webadmin
