// The shipped bundles: every key of the system in both bundles and both
// locales, each text using exactly the arguments its key takes.
#include <gtest/gtest.h>
#include <unicode/ures.h>

#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/message_catalog.h"

namespace carvel {
namespace {

// arguments is the number of placeholders, {0} up to {n-1}, that the key's text must use, from 0
// to 2.
struct KeySpec {
    const char* key;
    int arguments;
};

// The list is built once on first use. The tests use it both to check that every key formats and
// that the bundles hold no other keys.
const std::vector<KeySpec>& all_keys() {
    static const std::vector<KeySpec> keys = {
        {"ERR_ICU_LIB_NULL", 1},
        {"ERR_WEB_SERVICES_NULL", 1},
        {"ERR_PERL_NULL", 1},
        {"ERR_SERVER_ID_NULL", 1},
        {"ERR_PORT_NULL", 1},
        {"ERR_HOST_NAME_NULL", 1},
        {"ERR_DOMAIN_NAME_NULL", 1},
        {"ERR_JAVA_HOME_NULL", 1},
        {"ERR_DOMAIN_ROOT_NULL", 1},
        {"ERR_MAIL_HOST_NAME_NULL", 1},
        {"ERR_DOC_ROOT_NULL", 1},
        {"ERR_JMS_USER_NULL", 1},
        {"ERR_JMS_PORT_NULL", 1},
        {"ERR_JMS_PASSWORD_NULL", 1},
        {"ERR_BRK_BIN_NULL", 1},
        {"ERR_BRK_LIB_NULL", 1},
        {"ERR_ORB_PORT_NULL", 1},
        {"ERR_INSTALL_CONFIG_ROOT_NULL", 1},
        {"ERR_SERVER_NAME_NULL", 1},
        {"ERR_ADMIN_PORT_NULL", 1},
        {"ERR_ADMIN_NAME_NULL", 1},
        {"ERR_ADMIN_USER_NULL", 1},
        {"ERR_ADMIN_PASSWORD_NULL", 1},
        {"ERR_CONFIG_ROOT_NULL", 1},
        {"ERR_FILE_OPEN_READ", 2},
        {"ERR_CREATE_FILE_MAPPING", 2},
        {"ERR_MAP_FILE", 2},
        {"ERR_FILE_OPEN_WRITE", 2},
        {"ERR_FILE_WRITE", 2},
        {"ERR_MKDIR_FAILURE", 2},
        {"ERR_CREATE_REGISTRY_KEYS", 2},
        {"ERR_SET_REGISTRY_KEYS", 2},
        {"ERR_FAILURE_SETTING_REGISTRY_KEY", 1},
        {"ERR_SERVICE_EXISTS", 1},
        {"ERR_INSTALL_SERVICE", 2},
        {"ERR_MACHINE_STATE_BUSY", 1},
        {"ERR_FILE_CREATE", 1},
        {"ERR_ILLEGAL_SERVER_ID", 1},
        {"ERR_RESERVED_SERVER_ID", 1},
        {"ERR_CONTROL_CHARACTER", 1},
        {"ERR_NOT_UTF8", 1},
        {"ERR_ILLEGAL_ADMIN_USER", 0},
        {"ERR_ADMIN_PASSWORD_EMPTY", 0},
        {"ERR_SERVER_ID_TRAILING_DOT", 1},
        {"ERR_WINDOWS_RESERVED_NAME", 1},
        {"ERR_SERVER_ID_TOO_LONG", 2},
        {"ERR_NAME_TOO_LONG", 2},
        {"ERR_DOMAIN_ROOT_NO_NAME", 1},
        {"ERR_ILLEGAL_DOMAIN_DIRECTORY", 2},
        {"ERR_SERVICE_OF_OTHER_INSTANCE", 2},
        {"ERR_DISPLAY_NAME_IN_USE", 2},
        {"ERR_INSTANCE_IN_INSTALLATION", 2},
        {"ERR_DOC_ROOT", 0},
        {"ERR_CREATE_BACKUP", 1},
        {"ERR_CREATE_MESG", 2},
        {"ERR_CREATE_BACKUP_TREE", 0},
        {"ERR_KEYFILE_BACKUP", 0},
        {"ERR_CREATE_DBSWITCH_CONF", 0},
        {"ERR_CREATE_ADMPW", 0},
        {"ERR_TOKEN_NAME_NULL", 0},
        {"ERR_TOKEN_LIMIT_EXCEEDED", 1},
        {"ERR_TEMPLATE_FILE_NAME_NULL", 0},
        {"ERR_TARGET_FILE_NAME_NULL", 0},
        {"ERR_OPEN_TEMPLATE_FILE", 1},
        {"ERR_OPEN_TARGET_FILE", 1},
    };
    return keys;
}

// The argument numbers a raw pattern refers to, as {n}.
std::set<int> argument_references(const std::u16string& pattern) {
    std::set<int> references;
    // The bound i + 2 < size keeps pattern[i + 2] inside the string. Only single-digit references
    // are found: "File {0}: {1}" gives {0, 1}.
    for (size_t i = 0; i + 2 < pattern.size(); ++i) {
        if (pattern[i] == u'{' && pattern[i + 2] == u'}' && pattern[i + 1] >= u'0' &&
            pattern[i + 1] <= u'9') {
            references.insert(pattern[i + 1] - u'0');
        }
    }
    return references;
}

std::u16string raw_text(MessageCatalog catalog, const char* key) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The catalog is handed straight to ICU, so here it is used as a resource bundle.
    const UChar* text = ures_getStringByKey(catalog, key, &length, &status);
    if (U_FAILURE(status)) {
        // A failed lookup gives an empty text, which the callers treat as a missing key.
        return u"";
    }
    return std::u16string(text, static_cast<size_t>(length));
}

struct BundleLocale {
    const char* bundle;
    const char* locale;
};

// Shown by name, never by the bytes of its pointers.
void PrintTo(const BundleLocale& value, std::ostream* out) {
    *out << value.bundle << "/" << value.locale;
}

class ShippedBundleTest : public ::testing::TestWithParam<BundleLocale> {
  protected:
    void SetUp() override {
        catalog_ = open_catalog(CARVEL_SAMPLE_INSTALL_DIR, GetParam().bundle, GetParam().locale);
        // A failed assertion in SetUp skips the test body, so no test runs without a catalog.
        ASSERT_NE(catalog_, nullptr);
    }
    void TearDown() override { close_catalog(catalog_); }
    MessageCatalog catalog_ = nullptr;
};

TEST_P(ShippedBundleTest, EveryKeyFormatsWithExactlyItsArguments) {
    // The index matches the argument number, so values[i] is what {i} must show.
    const std::vector<std::string> values = {"ARG-ZERO", "ARG-ONE"};
    for (const KeySpec& spec : all_keys()) {
        SCOPED_TRACE(spec.key);
        std::u16string pattern = raw_text(catalog_, spec.key);
        ASSERT_FALSE(pattern.empty());
        std::set<int> expected;
        for (int i = 0; i < spec.arguments; ++i) {
            expected.insert(i);
        }
        EXPECT_EQ(argument_references(pattern), expected);
        // Keys with no arguments are only looked up; the others are formatted with exactly as many
        // values as they take.
        ErrorMessage text =
            spec.arguments == 0
                ? lookup_message(catalog_, spec.key)
                : format_message(catalog_, GetParam().locale, spec.key,
                                 spec.arguments == 1
                                     ? std::initializer_list<const char*>{"ARG-ZERO"}
                                     : std::initializer_list<const char*>{"ARG-ZERO", "ARG-ONE"});
        // The result must hold no "Internal Error" text and no leftover brace, and it must contain
        // each value that was passed.
        EXPECT_EQ(text.text().find("Internal Error"), std::string_view::npos) << text.text();
        EXPECT_EQ(text.text().find('{'), std::string_view::npos) << text.text();
        for (int i = 0; i < spec.arguments; ++i) {
            EXPECT_NE(text.text().find(values[i]), std::string_view::npos) << text.text();
        }
    }
}

// The platform error codes the creation steps can meet each select words of
// their own (a code without them reads as a refusal); the code follows them.
TEST_P(ShippedBundleTest, PlatformErrorCodesSelectTheirCauseInWords) {
    const std::pair<const char*, std::vector<std::string>> errors[] = {
        {"ERR_INSTALL_SERVICE", {"5", "1065", "1072", "1073", "1078"}},
        {"ERR_CREATE_REGISTRY_KEYS", {"5", "1016", "1018"}},
        {"ERR_SET_REGISTRY_KEYS", {"5", "1016", "1018"}},
    };
    // The text with its code cut out.
    auto without_code = [&](const char* key, const std::string& code) {
        std::string text(
            format_message(catalog_, GetParam().locale, key, {"NAME", code.c_str()}).text());
        // The code is taken to sit in the last parenthesis, and the text is expected to end with "
        // code).".
        const size_t at = text.rfind("(");
        EXPECT_NE(text.find(" " + code + ").", at), std::string::npos) << text;
        // Only the wording before that parenthesis is kept, so the comparisons look at the words
        // alone.
        return text.substr(0, at);
    };
    for (const auto& [key, codes] : errors) {
        // A code that appears in no list gives the general wording, which seeds the set.
        const std::string unknown = without_code(key, "99999");
        std::set<std::string> causes = {unknown};
        for (const std::string& code : codes) {
            // insert fails when a code's words equal the general wording or another code's words,
            // so each listed code needs wording of its own.
            EXPECT_TRUE(causes.insert(without_code(key, code)).second) << key << " " << code;
        }
    }
}

TEST_P(ShippedBundleTest, HoldsNoKeyBeyondTheKnownOnes) {
    std::set<std::string> known;
    for (const KeySpec& spec : all_keys()) {
        known.insert(spec.key);
    }
    UErrorCode status = U_ZERO_ERROR;
    // The iterator is reset so the walk covers the whole bundle from its first key.
    ures_resetIterator(catalog_);
    while (ures_hasNext(catalog_)) {
        // Passing nullptr makes ICU allocate a new bundle for each item, and that bundle is closed
        // below.
        UResourceBundle* item = ures_getNextResource(catalog_, nullptr, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        EXPECT_TRUE(known.count(ures_getKey(item))) << ures_getKey(item);
        ures_close(item);
    }
}

INSTANTIATE_TEST_SUITE_P(
    BothBundlesBothLocales, ShippedBundleTest,
    ::testing::Values(BundleLocale{"httpconf", "en"}, BundleLocale{"httpconf", "de"},
                      BundleLocale{"installConfig", "en"}, BundleLocale{"installConfig", "de"}),
    [](const auto& info) { return std::string(info.param.bundle) + "_" + info.param.locale; });

TEST(ShippedBundleTranslation, EveryGermanTextIsItsOwn) {
    for (const char* bundle : {"httpconf", "installConfig"}) {
        // The "root" locale serves as the English base for the comparison.
        MessageCatalog english = open_catalog(CARVEL_SAMPLE_INSTALL_DIR, bundle, "root");
        MessageCatalog german = open_catalog(CARVEL_SAMPLE_INSTALL_DIR, bundle, "de");
        ASSERT_NE(english, nullptr);
        ASSERT_NE(german, nullptr);
        UErrorCode status = U_ZERO_ERROR;
        // The German bundle must have resolved to "de" itself; a fallback to root would make every
        // comparison below compare root with itself.
        EXPECT_STREQ(ures_getLocaleByType(german, ULOC_ACTUAL_LOCALE, &status), "de");
        for (const KeySpec& spec : all_keys()) {
            EXPECT_NE(raw_text(english, spec.key), raw_text(german, spec.key))
                << bundle << " " << spec.key;
        }
        close_catalog(english);
        close_catalog(german);
    }
}

}  // namespace
}  // namespace carvel
