// Messages of the provisioning code in its Windows build. There is no ICU for
// mingw-w64, so this stands in for the catalogue: every message names its key
// and arguments ("KEY|arg|arg"), as the test bundles do. Opening a catalogue
// gives a handle of its own that nothing reads: the installation is there.
#include <string>

#include "support/message_catalog.h"

namespace carvel {

MessageCatalog installer_catalog = nullptr;
MessageCatalog provisioning_catalog = nullptr;

namespace {

// Stands for an open bundle; never dereferenced.
char open_bundle;

}  // namespace

MessageCatalog open_catalog(const char*, const char*, const char*) {
    return reinterpret_cast<MessageCatalog>(&open_bundle);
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
