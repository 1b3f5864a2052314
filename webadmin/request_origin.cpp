#include "webadmin/request_origin.h"

#include <cctype>

namespace carvel::webadmin {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool has_blank_or_control(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

int default_port(std::string_view scheme) {
    return scheme == "https" ? 443 : 80;
}

// "host", "host:port", "[::1]:port" for the scheme; nothing when malformed.
std::optional<Origin> origin_of_authority(std::string scheme, std::string_view authority) {
    // User information, blanks and control characters make the authority unusable.
    if (authority.empty() || authority.find('@') != std::string_view::npos ||
        has_blank_or_control(authority)) {
        return std::nullopt;
    }
    // A bracketed IPv6 host ends at ']', any other at the last ':'; "[::1]:8443" gives host
    // "[::1]" and port 8443.
    size_t host_end = authority.front() == '[' ? authority.find(']') : authority.rfind(':');
    if (authority.front() == '[') {
        if (host_end == std::string_view::npos) {
            return std::nullopt;
        }
        ++host_end;
    } else if (host_end == std::string_view::npos) {
        host_end = authority.size();
    }
    Origin origin{scheme, lower(authority.substr(0, host_end)), default_port(scheme)};
    std::string_view rest = authority.substr(host_end);
    // An unbracketed host that still holds ':', such as "::1", is rejected.
    if (origin.host.empty() ||
        (origin.host.find(':') != std::string::npos && origin.host[0] != '[')) {
        return std::nullopt;
    }
    // A trailing bare ':' keeps the default port.
    if (rest.empty() || rest == ":") {
        return origin;
    }
    // Six characters allow ':' and at most five digits, so port cannot overflow an int.
    if (rest.front() != ':' || rest.size() > 6) {
        return std::nullopt;
    }
    int port = 0;
    for (char c : rest.substr(1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        port = port * 10 + (c - '0');
    }
    // Zero and five-digit values above 65535, such as 99999, are refused.
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    origin.port = port;
    return origin;
}

bool is_set(const char* text) {
    return text != nullptr && *text != '\0';
}

}  // namespace

std::string origin_text(const Origin& origin) {
    std::string text = origin.scheme + "://" + origin.host;
    if (origin.port != default_port(origin.scheme)) {
        text += ":" + std::to_string(origin.port);
    }
    return text;
}

std::optional<Origin> origin_of_url(std::string_view url) {
    if (has_blank_or_control(url)) {
        return std::nullopt;
    }
    size_t separator = url.find("://");
    if (separator == std::string_view::npos) {
        return std::nullopt;
    }
    std::string scheme = lower(url.substr(0, separator));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    std::string_view rest = url.substr(separator + 3);
    return origin_of_authority(scheme, rest.substr(0, rest.find_first_of("/?#")));
}

PostSource post_source(const Origin& served, const char* origin_header, const char* referer) {
    // A set Origin header, even "null", takes precedence over the Referer.
    const char* named = is_set(origin_header) ? origin_header : referer;
    if (!is_set(named)) {
        return PostSource::unnamed;
    }
    std::optional<Origin> origin = origin_of_url(named);
    // Origin "null" has no "://", so it fails to parse and counts as other_origin.
    return origin && *origin == served ? PostSource::same_origin : PostSource::other_origin;
}

}  // namespace carvel::webadmin
