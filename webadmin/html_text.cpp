/*
 * Turns text into forms that cannot break out of HTML markup or a quoted URL attribute; both
 * functions build a new string.
 */
#include "webadmin/html_text.h"

namespace carvel::webadmin {

std::string html_escape(std::string_view text) {
    std::string escaped;
    // A lower bound, since every replacement only lengthens the text.
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string url_escape(std::string_view url) {
    // '%' is kept, so an already encoded "%20" passes through unchanged.
    static constexpr std::string_view kKept = "-._~:/@%+,;=?#";
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (char c : url) {
        auto byte = static_cast<unsigned char>(c);
        bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9') || kKept.find(c) != std::string_view::npos;
        if (kept) {
            escaped += c;
        } else {
            // The unsigned byte indexes kHex: a blank gives "%20", byte 0xC3 gives "%C3".
            escaped += '%';
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        }
    }
    return escaped;
}

}  // namespace carvel::webadmin
