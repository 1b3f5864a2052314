// The header lines of every page the administration answers with: its type,
// and what keeps other sites from framing it and browsers from taking it for
// anything but HTML.
#pragma once

namespace carvel::webadmin {

inline constexpr const char* kHtmlResponseHeaders =
    "Content-type: text/html; charset=utf-8\n"
    "X-Frame-Options: DENY\n"
    "Content-Security-Policy: frame-ancestors 'none'\n"
    "X-Content-Type-Options: nosniff\n";

}  // namespace carvel::webadmin
