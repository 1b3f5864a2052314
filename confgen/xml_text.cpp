/*
 * Copies the value byte by byte, writing each of the five XML-reserved characters as its entity.
 */
#include "confgen/xml_text.h"

#include <cstring>

namespace carvel {

std::string xml_escape(const char* value) {
    std::string out;
    if (value == nullptr) {
        return out;
    }
    // The unescaped length is only a lower bound; each entity written may still make the string
    // grow.
    out.reserve(std::strlen(value));
    for (const char* p = value; *p != '\0'; ++p) {
        switch (*p) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += *p;
                break;
        }
    }
    return out;
}

}  // namespace carvel
