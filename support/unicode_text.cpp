/*
 * Checks UTF-8 with ICU and builds case-insensitive name keys: each decoded code point is simply
 * case-folded, ASCII letters are raised again, and the result is re-encoded.
 */
#include "support/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace carvel {

bool is_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT yields a negative code point for an ill-formed sequence, after moving i past it.
        if (c < 0) {
            return false;
        }
    }
    return true;
}

std::string case_folded_name(std::string_view name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    std::string folded;
    folded.reserve(name.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            // The ill-formed bytes from start up to i are copied unchanged.
            folded.append(name.substr(start, i - start));
            continue;
        }
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        // Folding lowers letters; this step turns 'a' to 'z' back into capitals, so "abc" and
        // "ABC" both give "ABC".
        if (c >= 'a' && c <= 'z') {
            c = c - 'a' + 'A';
        }
        char encoded[U8_MAX_LENGTH];
        int32_t size = 0;
        U8_APPEND_UNSAFE(encoded, size, c);
        folded.append(encoded, static_cast<size_t>(size));
    }
    return folded;
}

bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    return case_folded_name(a) == case_folded_name(b);
}

}  // namespace carvel
