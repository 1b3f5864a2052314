// Messages of the platform code in the Windows build of the Win32 suites.
// There is no ICU for mingw-w64, so this stands in for the catalogue: every
// message names its key and arguments ("KEY|arg|arg"), as the test bundles do.
#include <string>

#include "support/message_catalog.h"

namespace carvel {

ErrorMessage provisioning_error(const char* key, std::initializer_list<const char*> arguments) {
    std::string text = key != nullptr ? key : "";
    for (const char* argument : arguments) {
        text += '|';
        text += argument != nullptr ? argument : "";
    }
    return ErrorMessage::copy_of(text);
}

}  // namespace carvel
