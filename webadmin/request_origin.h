// Where a request's page came from, as browsers name it (scheme, host and
// port), so that the forms of the administration accept posts only from
// their own pages. Shared by du-rarar40 and the programs that check their
// settings before they load it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace carvel::webadmin {

// The page text for a SERVER_URL that origin_of_url refuses.
inline constexpr const char* kBadServerUrl =
    "The web server's setting SERVER_URL, the base URL of the administration, must be an "
    "absolute http or https URL without blanks or control characters, such as "
    "http://admin.example:8888. Correct it in the web server's configuration; nothing was "
    "created.";

// The page text for a post while SERVER_URL is not set.
inline constexpr const char* kServerUrlMissing =
    "The web server does not set SERVER_URL, the base URL of the administration (such as "
    "http://admin.example:8888). Only that URL can tell a post from the administration's own "
    "page from one that another site made a browser send, so no form is taken without it. The "
    "web server must set it in the environment of this program; nothing was created.";

struct Origin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case; an IPv6 address keeps its brackets
    int port = 0;        // always given, the scheme's default when the URL has none

    bool operator==(const Origin&) const = default;
};

// "http://host:8888" (the port left out when it is the scheme's default).
std::string origin_text(const Origin& origin);

// The origin of an absolute http or https URL ("https://Admin.Example:8888/x"
// → https, admin.example, 8888). Nothing for any other scheme, a URL with user
// information, a bad port, or a blank or control character anywhere.
std::optional<Origin> origin_of_url(std::string_view url);

enum class PostSource { same_origin, other_origin, unnamed };

// Whose page posted: the Origin header decides; only without it the Referer.
// A header that names no origin (Origin "null", a Referer that is no URL)
// counts as another origin.
PostSource post_source(const Origin& served, const char* origin_header, const char* referer);

}  // namespace carvel::webadmin
