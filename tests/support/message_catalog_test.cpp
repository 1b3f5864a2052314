/*
 * Tests the message catalog: a bundle opened by server root, bundle name and locale, then looked
 * up by key either bare or with arguments. The expected texts show that the fixture bundle's
 * message for a key is the key itself, with each argument appended after a '|'. Most tests share
 * one catalog that SetUp opens and TearDown closes. Fixed fallback texts stand in for a missing
 * key, a null handle and too many arguments. The ProvisioningCatalogTest case also uses the global
 * provisioning_catalog slot and empties it again before the handle is closed. The last tests cover
 * to_utf8 on its own.
 */
#include "support/message_catalog.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/temp_install.h"

namespace carvel {
namespace {

using testing::TempInstall;

constexpr const char* kMissingKeyPrefix =
    "Internal Error: Could not get info from resource bundle for key:";

class MessageCatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed ASSERT here stops the test before its body runs, so no test body sees a null
        // catalog_.
        catalog_ = open_catalog(install_.server_root().c_str(), "httpconf", "de_AT");
        ASSERT_NE(catalog_, nullptr);
    }
    // Runs even when SetUp failed; close_catalog accepts a null handle (see NullHandle).
    void TearDown() override { close_catalog(catalog_); }

    // Declared before catalog_, so the install exists for as long as the handle does.
    TempInstall install_;
    MessageCatalog catalog_ = nullptr;
};

TEST_F(MessageCatalogTest, LooksUpAKeyWithoutArguments) {
    // With no arguments no '|' is added, so the text is just the key.
    EXPECT_EQ(lookup_message(catalog_, "ERR_DOC_ROOT").text(), "ERR_DOC_ROOT");
}

TEST_F(MessageCatalogTest, FormatsArgumentsInOrder) {
    EXPECT_EQ(
        format_message(catalog_, "en", "ERR_MKDIR_FAILURE", {"/a/b", "Permission denied"}).text(),
        "ERR_MKDIR_FAILURE|/a/b|Permission denied");
}

// Both calls give the same fallback, and the argument passed to format_message does not appear in
// it.
TEST_F(MessageCatalogTest, MissingKeyGivesTheFallbackEndingInTheKey) {
    EXPECT_EQ(lookup_message(catalog_, "ERR_NO_SUCH_KEY").text(),
              std::string(kMissingKeyPrefix) + "ERR_NO_SUCH_KEY");
    EXPECT_EQ(format_message(catalog_, "en", "ERR_NO_SUCH_KEY", {"x"}).text(),
              std::string(kMissingKeyPrefix) + "ERR_NO_SUCH_KEY");
}

// The argument count is checked before the handle, locale or key is used. Five arguments still
// format (see the odd-pattern case with five), so six is the first refused count.
TEST_F(MessageCatalogTest, SixArgumentsAreRefusedWithoutTheCatalogue) {
    const char* expected = "Error: Too many arguments to format";
    EXPECT_EQ(
        format_message(catalog_, "en", "ERR_MKDIR_FAILURE", {"1", "2", "3", "4", "5", "6"}).text(),
        expected);
    // Not even a null handle or a null key is looked at.
    EXPECT_EQ(format_message(nullptr, nullptr, nullptr, {"1", "2", "3", "4", "5", "6"}).text(),
              expected);
}

// Two-, three- and four-byte sequences in one argument come back byte for byte.
TEST_F(MessageCatalogTest, NonAsciiArgumentsArriveAsUtf8) {
    const char* path =
        "/srv/\xC3\x9C"
        "bung/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x98\x80";
    EXPECT_EQ(format_message(catalog_, "de", "ERR_FILE_OPEN_READ", {path, "No such file"}).text(),
              std::string("ERR_FILE_OPEN_READ|") + path + "|No such file");
}

// The bad byte becomes the three replacement bytes in place, and the 'b' after it is kept.
TEST_F(MessageCatalogTest, InvalidUtf8ArgumentIsReplacedNotDropped) {
    EXPECT_EQ(format_message(catalog_, "en", "ERR_FILE_CREATE",
                             {"/a/\xFF"
                              "b"})
                  .text(),
              "ERR_FILE_CREATE|/a/\xEF\xBF\xBD"
              "b");
}

// A null argument formats as empty text, so the two separators stand next to each other.
TEST_F(MessageCatalogTest, NullArgumentFormatsAsEmpty) {
    EXPECT_EQ(format_message(catalog_, "en", "ERR_MKDIR_FAILURE", {nullptr, "x"}).text(),
              "ERR_MKDIR_FAILURE||x");
}

// A 10000-character argument comes back whole, not cut to some buffer length.
TEST_F(MessageCatalogTest, MessageLongerThanTheFormatBufferIsKeptWhole) {
    std::string long_path(10000, 'p');
    EXPECT_EQ(format_message(catalog_, "en", "ERR_MKDIR_FAILURE", {long_path.c_str(), "x"}).text(),
              "ERR_MKDIR_FAILURE|" + long_path + "|x");
}

TEST_F(MessageCatalogTest, ProvisioningErrorUsesTheSlot) {
    // provisioning_error reads this global slot rather than taking a handle. It is emptied again
    // before TearDown closes catalog_, so no later test can reach a closed handle through it.
    provisioning_catalog = catalog_;
    EXPECT_EQ(provisioning_error("ERR_CREATE_ADMPW").text(), "ERR_CREATE_ADMPW");
    EXPECT_EQ(provisioning_error("ERR_FILE_CREATE", {"/x/startserv.bat"}).text(),
              "ERR_FILE_CREATE|/x/startserv.bat");
    provisioning_catalog = nullptr;
    EXPECT_EQ(provisioning_error("ERR_CREATE_ADMPW").text(),
              "Internal Error: Null Resource Bundle");
}

// Texts of a bundle with mistaken placeholders: the message never reads an
// argument that was not passed.
struct OddPatternCase {
    const char* key;
    std::initializer_list<const char*> arguments;
    // A std::string, so rows can hold fallback texts built at run time by missing_key.
    std::string expected;
};

// The full missing-key fallback for the given key.
std::string missing_key(const char* key) {
    return std::string(kMissingKeyPrefix) + key;
}

TEST(MessageCatalogOddPatterns, MistakenPlaceholdersNeverReadMissingArguments) {
    // A separate bundle, "odd", whose patterns hold placeholders the formatter does not accept or
    // has no argument for.
    MessageCatalog odd = open_catalog(CARVEL_ODD_BUNDLE_ROOT, "odd", "en");
    ASSERT_NE(odd, nullptr);
    // Placeholders past the last argument stay as written: even with five arguments {5} to {9} are
    // left alone. Typed, named and unbalanced placeholders turn the whole message into the
    // missing-key fallback. In the quoted pattern {1} stays literal although a second argument is
    // passed.
    const OddPatternCase cases[] = {
        {"ERR_BEYOND_ARGUMENTS", {"a"}, "a then {5} {6} {7} {8} {9}"},
        {"ERR_BEYOND_ARGUMENTS", {"a", "b", "c", "d", "e"}, "a then {5} {6} {7} {8} {9}"},
        {"ERR_TYPED_NUMBER", {"80"}, missing_key("ERR_TYPED_NUMBER")},
        {"ERR_TYPED_DATE", {"today"}, missing_key("ERR_TYPED_DATE")},
        {"ERR_NAMED", {"/srv"}, missing_key("ERR_NAMED")},
        {"ERR_UNBALANCED", {"/srv"}, missing_key("ERR_UNBALANCED")},
        {"ERR_QUOTED", {"x", "y"}, "it's x and {1}"},
    };
    for (const OddPatternCase& row : cases) {
        // ERR_BEYOND_ARGUMENTS occurs twice, so its two rows share this trace label.
        SCOPED_TRACE(row.key);
        EXPECT_EQ(format_message(odd, "en", row.key, row.arguments).text(), row.expected);
    }
    close_catalog(odd);
}

TEST(MessageCatalogFallbacks, NullHandle) {
    // A null handle has its own text, different from the missing-key fallback.
    EXPECT_EQ(lookup_message(nullptr, "ERR_DOC_ROOT").text(),
              "Internal Error: Null Resource Bundle");
    EXPECT_EQ(format_message(nullptr, "en", "ERR_MKDIR_FAILURE", {"a", "b"}).text(),
              "Internal Error: Null Resource Bundle");
    close_catalog(nullptr);  // a null handle is valid everywhere
}

TEST(MessageCatalogFallbacks, OpeningAMissingBundleGivesNull) {
    TempInstall install;
    // Null is returned for an unknown bundle name, for a root that does not exist, and for a null
    // root or bundle name.
    EXPECT_EQ(open_catalog(install.server_root().c_str(), "nosuchbundle", "en"), nullptr);
    EXPECT_EQ(open_catalog(install.path("nowhere").c_str(), "httpconf", "en"), nullptr);
    EXPECT_EQ(open_catalog(nullptr, "httpconf", "en"), nullptr);
    EXPECT_EQ(open_catalog(install.server_root().c_str(), nullptr, "en"), nullptr);
}

TEST(ToUtf8, ConvertsBeyondTheBasicPlane) {
    // The result is heap memory that the caller releases with free. The last character needs a
    // surrogate pair in UTF-16.
    char* text = to_utf8(u"a\u00FC\U0001F600");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a\xC3\xBC\xF0\x9F\x98\x80");
    free(text);
}

TEST(ToUtf8, UnpairedSurrogateFails) {
    // A high surrogate followed by a plain letter makes the whole conversion fail, not give
    // partial text.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(to_utf8(lone), nullptr);
    EXPECT_EQ(to_utf8(nullptr), nullptr);
}

}  // namespace
}  // namespace carvel
