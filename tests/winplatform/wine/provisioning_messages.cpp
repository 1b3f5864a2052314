// Messages of the provisioning code in its Windows build. There is no ICU for
// mingw-w64, so this stands in for the catalogue: every message names its key
// and arguments ("KEY|arg|arg"), as the test bundles do, and opening a
// catalogue gives the null catalogue, valid everywhere.
#include <string>

#include "support/message_catalog.h"

namespace carvel {

MessageCatalog installer_catalog = nullptr;
MessageCatalog provisioning_catalog = nullptr;

MessageCatalog open_catalog(const char*, const char*, const char*) {
    return nullptr;
}

void close_catalog(MessageCatalog) {}

const char* default_locale() {
    return "en_US";
}

ErrorMessage provisioning_error(const char* key, std::initializer_list<const char*> arguments) {
    std::string text = key != nullptr ? key : "";
    for (const char* argument : arguments) {
        text += '|';
        text += argument != nullptr ? argument : "";
    }
    return ErrorMessage::copy_of(text);
}

}  // namespace carvel
