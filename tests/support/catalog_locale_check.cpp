// Run under a given LANG: the catalogue opened with the process default locale
// must give the German texts for a German environment and English otherwise.
// Usage: catalog_locale_check de|root
#include <unicode/ures.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/message_catalog.h"

// Exits with 2 on wrong usage, 1 if either bundle fails and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s de|root\n", argv[0]);
        return 2;
    }
    using namespace carvel;
    int failures = 0;
    // For each bundle, the catalogue opened with the default locale must format ERR_MKDIR_FAILURE
    // like the one opened with the named locale. ICU must also report the named locale as the one
    // actually loaded, so falling back to another locale counts as a failure.
    for (const char* bundle : {"httpconf", "installConfig"}) {
        MessageCatalog by_default =
            open_catalog(CARVEL_SAMPLE_INSTALL_DIR, bundle, default_locale());
        MessageCatalog expected = open_catalog(CARVEL_SAMPLE_INSTALL_DIR, bundle, argv[1]);
        ErrorMessage got =
            format_message(by_default, default_locale(), "ERR_MKDIR_FAILURE", {"/d", "e"});
        ErrorMessage want = format_message(expected, argv[1], "ERR_MKDIR_FAILURE", {"/d", "e"});
        UErrorCode status = U_ZERO_ERROR;
        const char* actual =
            by_default ? ures_getLocaleByType(by_default, ULOC_ACTUAL_LOCALE, &status) : "(none)";
        if (by_default == nullptr || got.text() != want.text() ||
            std::strcmp(actual, argv[1]) != 0) {
            std::fprintf(stderr, "%s under %s: got \"%s\" from %s, want \"%s\"\n", bundle,
                         default_locale(), got.get(), actual, want.get());
            ++failures;
        }
        close_catalog(by_default);
        close_catalog(expected);
    }
    // Two bundles are checked, so the passes are two minus the failures.
    std::printf("%s: %d passed, %d failed\n", argv[1], 2 - failures, failures);
    return failures == 0 ? 0 : 1;
}
