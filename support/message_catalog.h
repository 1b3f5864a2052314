// Localized messages: ICU resource bundles under <server root>/lib/messages,
// looked up by key and formatted with up to five string arguments.
#pragma once

#include <initializer_list>

#include "support/error_message.h"

struct UResourceBundle;

namespace carvel {

// An open bundle, or null when opening failed; null is valid everywhere.
using MessageCatalog = UResourceBundle*;

// Process-wide slots: the installer's native calls use "installConfig", the
// creation sequences and everything they call use "httpconf".
extern MessageCatalog installer_catalog;
extern MessageCatalog provisioning_catalog;

inline constexpr int kMaxMessageArguments = 5;

MessageCatalog open_catalog(const char* root, const char* name, const char* locale);
void close_catalog(MessageCatalog catalog);

// The text of a key that takes no argument; never empty (fixed fallbacks).
ErrorMessage lookup_message(MessageCatalog catalog, const char* key);

// The text of a key with its {0}..{4} replaced by the arguments (UTF-8).
ErrorMessage format_message(MessageCatalog catalog, const char* locale, const char* key,
                            std::initializer_list<const char*> arguments);

// UTF-16 to a new UTF-8 heap text; null when the text cannot be converted.
char* to_utf8(const char16_t* text);

// The process default locale, as each raise site passes it.
const char* default_locale();

// Messages of the running creation: formatted from provisioning_catalog in the
// default locale. Without arguments the key is looked up.
ErrorMessage provisioning_error(const char* key, std::initializer_list<const char*> arguments = {});

}  // namespace carvel
