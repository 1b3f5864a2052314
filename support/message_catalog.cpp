/*
 * Opens ICU resource bundles at <root>/lib/messages/<name>, reads a key's UTF-16 text, and returns
 * it in an ErrorMessage as heap UTF-8, first running it through MessageFormat when arguments are
 * given. Arguments go from UTF-8 to UTF-16, are formatted, and come back as UTF-8. Every failure
 * (null catalog, absent key, bad pattern, conversion) ends in a fixed English fallback text, so a
 * caller always has something to show. provisioning_error reads the global provisioning_catalog,
 * so that slot must be filled by open_catalog first; until then every message is the null-bundle
 * text.
 */
#include "support/message_catalog.h"

#include <unicode/fieldpos.h>
#include <unicode/fmtable.h>
#include <unicode/locid.h>
#include <unicode/msgfmt.h>
#include <unicode/uloc.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>
#include <unicode/ustring.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace carvel {

// Both slots stay null until an open_catalog result is stored; a lookup through a null slot yields
// kNullBundleText.
MessageCatalog installer_catalog = nullptr;
MessageCatalog provisioning_catalog = nullptr;

namespace {

constexpr const char* kNullBundleText = "Internal Error: Null Resource Bundle";
constexpr const char* kMissingKeyText =
    "Internal Error: Could not get info from resource bundle for key:";
constexpr const char* kTooManyArgumentsText = "Error: Too many arguments to format";

ErrorMessage missing_key_message(const char* key) {
    // A null key appends nothing, leaving just the fixed prefix.
    return ErrorMessage::copy_of(std::string(kMissingKeyText) + (key ? key : ""));
}

// UTF-8 to UTF-16; invalid sequences become U+FFFD instead of failing, so a
// damaged path still reads in the message.
std::u16string utf8_to_utf16(const char* text) {
    std::u16string out;
    if (text == nullptr || *text == '\0') {
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // This first pass only measures: with no buffer ICU reports U_BUFFER_OVERFLOW_ERROR and the
    // needed length in UTF-16 units, which is expected here, not a failure.
    u_strFromUTF8WithSub(nullptr, 0, &length, text, -1, 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return out;
    }
    out.resize(static_cast<size_t>(length));
    status = U_ZERO_ERROR;
    // The capacity counts one unit past the resized length, the string's own terminator slot, so
    // ICU can write its closing NUL.
    u_strFromUTF8WithSub(out.data(), length + 1, &length, text, -1, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) {
        out.clear();
    }
    return out;
}

// Formats the pattern with ICU's MessageFormat over an array of exactly the
// given string arguments. A translated text is product data: a placeholder
// beyond the arguments stays in the text as written, and a pattern that does
// not parse or asks for another type ({0,number}) fails here instead of
// reading arguments that were never passed.
bool format_pattern(const char* locale, const UChar* pattern, int32_t pattern_length,
                    const std::vector<std::u16string>& args, std::u16string& result) {
    UErrorCode status = U_ZERO_ERROR;
    icu::MessageFormat format(icu::UnicodeString(pattern, pattern_length), icu::Locale(locale),
                              status);
    // Named placeholders have no argument of this system to stand for.
    if (U_FAILURE(status) || format.usesNamedArguments()) {
        return false;
    }
    std::vector<icu::Formattable> values;
    values.reserve(args.size());
    for (const std::u16string& arg : args) {
        values.emplace_back(icu::UnicodeString(arg.data(), static_cast<int32_t>(arg.size())));
    }
    icu::UnicodeString formatted;
    icu::FieldPosition ignored;
    format.format(values.data(), static_cast<int32_t>(values.size()), formatted, ignored, status);
    if (U_FAILURE(status)) {
        return false;
    }
    // Length is in UTF-16 units, matching the u16string's element type.
    result.assign(formatted.getBuffer(), static_cast<size_t>(formatted.length()));
    return true;
}

}  // namespace

MessageCatalog open_catalog(const char* root, const char* name, const char* locale) {
    if (root == nullptr || name == nullptr) {
        return nullptr;
    }
    // For example, root "/srv" and name "httpconf" give the package path
    // "/srv/lib/messages/httpconf"; ICU then picks the bundle for the locale or a fallback.
    std::string path = std::string(root) + "/lib/messages/" + name;
    UErrorCode status = U_ZERO_ERROR;
    UResourceBundle* bundle = ures_open(path.c_str(), locale, &status);
    // ICU warnings such as a fallback to the default locale are not failures, so such a bundle is
    // still returned.
    if (U_FAILURE(status)) {
        if (bundle != nullptr) {
            ures_close(bundle);
        }
        return nullptr;
    }
    return bundle;
}

void close_catalog(MessageCatalog catalog) {
    if (catalog != nullptr) {
        ures_close(catalog);
    }
}

char* to_utf8(const char16_t* text) {
    if (text == nullptr) {
        return nullptr;
    }
    int32_t length = u_strlen(text);
    // One UTF-16 unit never takes more than 3 UTF-8 bytes, and a surrogate pair takes 4, so 4
    // bytes per unit plus a NUL always fit; 10 units get 41 bytes.
    auto* out = static_cast<char*>(std::malloc(4 * static_cast<size_t>(length) + 1));
    if (out == nullptr) {
        return nullptr;
    }
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out, 4 * length + 1, nullptr, text, length, &status);
    if (U_FAILURE(status)) {
        std::free(out);
        return nullptr;
    }
    return out;
}

ErrorMessage lookup_message(MessageCatalog catalog, const char* key) {
    if (catalog == nullptr) {
        return ErrorMessage::copy_of(kNullBundleText);
    }
    if (key == nullptr) {
        return missing_key_message(key);
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const UChar* text = ures_getStringByKey(catalog, key, &length, &status);
    if (U_FAILURE(status) || text == nullptr) {
        return missing_key_message(key);
    }
    // The copy gives to_utf8 a text ending exactly at the stored length, since to_utf8 measures
    // with u_strlen.
    std::u16string copy(text, static_cast<size_t>(length));
    char* utf8 = to_utf8(copy.c_str());
    if (utf8 == nullptr) {
        return missing_key_message(key);
    }
    return ErrorMessage(utf8);
}

ErrorMessage format_message(MessageCatalog catalog, const char* locale, const char* key,
                            std::initializer_list<const char*> arguments) {
    // This check comes before the catalog check, so six arguments give kTooManyArgumentsText even
    // with a null catalog.
    if (arguments.size() > kMaxMessageArguments) {
        return ErrorMessage::copy_of(kTooManyArgumentsText);
    }
    if (catalog == nullptr) {
        return ErrorMessage::copy_of(kNullBundleText);
    }
    if (key == nullptr) {
        return missing_key_message(key);
    }
    std::vector<std::u16string> args;
    for (const char* argument : arguments) {
        // A null argument becomes an empty string.
        args.push_back(utf8_to_utf16(argument));
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t pattern_length = 0;
    const UChar* pattern = ures_getStringByKey(catalog, key, &pattern_length, &status);
    if (U_FAILURE(status) || pattern == nullptr) {
        return missing_key_message(key);
    }
    std::u16string result;
    if (!format_pattern(locale ? locale : uloc_getDefault(), pattern, pattern_length, args,
                        result)) {
        // A pattern that fails to format is reported with the same text as an absent key.
        return missing_key_message(key);
    }
    char* utf8 = to_utf8(result.c_str());
    if (utf8 == nullptr) {
        return missing_key_message(key);
    }
    return ErrorMessage(utf8);
}

const char* default_locale() {
    return uloc_getDefault();
}

ErrorMessage provisioning_error(const char* key, std::initializer_list<const char*> arguments) {
    // With no arguments MessageFormat is skipped, so braces and apostrophes in the stored text
    // come back exactly as written.
    if (arguments.size() == 0) {
        return lookup_message(provisioning_catalog, key);
    }
    return format_message(provisioning_catalog, default_locale(), key, arguments);
}

}  // namespace carvel
