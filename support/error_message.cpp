/*
 * Copies a text into a malloc'd, NUL-terminated buffer owned by an ErrorMessage, aborting when
 * allocation fails.
 */
#include "support/error_message.h"

#include <cstring>

namespace carvel {

ErrorMessage ErrorMessage::copy_of(std::string_view text) {
    auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy == nullptr) {
        std::abort();
    }
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return ErrorMessage(copy);
}

}  // namespace carvel
