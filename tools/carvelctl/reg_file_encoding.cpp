/*
 * Turns UTF-8 text with LF line ends into .reg file bytes: each LF gets a CR before it, ICU
 * converts the result to UTF-16, and each unit is written low byte first after the FF FE
 * byte-order mark.
 */
#include "tools/carvelctl/reg_file_encoding.h"

#include <unicode/ustring.h>

#include <vector>

namespace carvel::cli {

std::string utf16le_reg_file(std::string_view utf8_text) {
    std::string crlf;
    crlf.reserve(utf8_text.size() + utf8_text.size() / 16);
    for (char c : utf8_text) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    // The extra unit leaves room for ICU's terminating NUL.
    std::vector<UChar> units(crlf.size() + 1);
    int32_t length = 0;
    int32_t substitutions = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Every UTF-8 byte gives at most one UTF-16 unit, so the buffer suffices.
    u_strFromUTF8WithSub(units.data(), static_cast<int32_t>(units.size()), &length, crlf.data(),
                         static_cast<int32_t>(crlf.size()), 0xFFFD, &substitutions, &status);
    // On failure only the byte-order mark is returned.
    if (U_FAILURE(status)) {
        length = 0;
    }
    std::string bytes = "\xff\xfe";
    for (int32_t i = 0; i < length; ++i) {
        bytes += static_cast<char>(units[static_cast<size_t>(i)] & 0xff);
        bytes += static_cast<char>(units[static_cast<size_t>(i)] >> 8);
    }
    return bytes;
}

}  // namespace carvel::cli
