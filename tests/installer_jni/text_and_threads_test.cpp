// Text across the JNI boundary and calls from several Java threads: the
// message locale follows the environment, characters beyond the BMP reach the
// file system and Java intact, lone surrogates and NUL cannot bend a path,
// concurrent calls are serialized, and a VM out of memory gets its exception.
#include <gtest/gtest.h>

#include <locale.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "installer_arguments.h"
#include "jvm_runner.h"

namespace carvel::testing {
namespace {

namespace fs = std::filesystem;

// U+1F600, one character outside the BMP: four bytes in UTF-8.
const std::string kEmoji = "\xF0\x9F\x98\x80";
// The bytes the tests expect in a file name wherever a lone surrogate or a NUL was passed.
const std::string kReplacement = "\xEF\xBF\xBD";

// The product's own bundles instead of the test bundles.
void use_real_bundles(const TempInstall& install) {
    const std::string messages = install.server_root() + "/lib/messages";
    // Removed first: fs::copy without an overwrite option throws on a file that already exists,
    // and the test bundles are replaced rather than merged.
    fs::remove_all(messages);
    // The copy brings the translated bundles from the sample installation into the temporary
    // server root.
    fs::copy(std::string(CARVEL_SAMPLE_INSTALL_DIR) + "/lib/messages", messages,
             fs::copy_options::recursive);
}

EnvironmentChanges locale_environment(const char* lang) {
    // LANG alone decides. LC_ALL, LC_MESSAGES and LANGUAGE are set empty, and an empty LC_ALL or
    // LC_MESSAGES counts as unset, so none of them can override it.
    return {{"LANG", lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}};
}

// The C library's text of an error in a locale: its own words where the
// machine has that locale installed, English where it has not.
std::string system_text(int error, const char* locale_name) {
    // Null when the machine lacks the locale.
    locale_t locale = newlocale(LC_MESSAGES_MASK, locale_name, nullptr);
    if (locale == nullptr) {
        return std::strerror(error);
    }
    // Copied into a std::string before freelocale, since the text strerror_l returns may belong to
    // the locale object and become invalid once it is freed.
    std::string text = strerror_l(error, locale);
    freelocale(locale);
    return text;
}

TEST(InstallerMessages, FollowTheLocaleOfTheEnvironment) {
    TempInstall install;
    use_real_bundles(install);
    // Position 11 nulled gives the domain name for the server and the administrator name for the
    // admin: the same keys as in the catalogue tests, now in translated words.
    const std::vector<std::string> calls = {
        call_line("CreateSvrInstance", with_nulls(server_arguments(install), {11})),
        call_line("CreateAdmInstance", with_nulls(admin_arguments(install), {11})),
        call_line("CreateConfigStore", {kNullArgument, install.server_root()}),
        call_line("CreateConfigStore", {install.path("plain-file/store"), install.server_root()}),
    };
    // Written after the calls are built but before any run, so the fourth call fails with ENOTDIR
    // in both languages.
    write_file(install.path("plain-file"), "x");
    const std::string store = install.path("plain-file/store");

    // The German ENOTDIR text comes from system_text, so the expectation holds whether or not the
    // machine has that locale.
    JvmRun german = run_jvm(install, calls, locale_environment("de_DE.UTF-8"));
    expect_clean(german);
    EXPECT_EQ(german.results,
              (std::vector<std::string>{
                  "text:CreateServerInstance: Der DNS-Dom\u00e4nenname fehlt.",
                  "text:CreateAdminInstance: Der Administratorname fehlt.",
                  "text:CreateConfigStore: Das Verzeichnis des Konfigurationsspeichers fehlt.",
                  "text:Das Verzeichnis " + store +
                      " konnte nicht erstellt werden: " + system_text(ENOTDIR, "de_DE.UTF-8"),
              }));

    // C.UTF-8 gives the bundles' English texts and the C library's English error text.
    JvmRun english = run_jvm(install, calls, locale_environment("C.UTF-8"));
    expect_clean(english);
    EXPECT_EQ(english.results,
              (std::vector<std::string>{
                  "text:CreateServerInstance: the DNS domain name is missing.",
                  "text:CreateAdminInstance: the administrator name is missing.",
                  "text:CreateConfigStore: the directory of the configuration store is missing.",
                  "text:Could not create the directory " + store + ": Not a directory",
              }));
}

TEST(InstallerText, CharactersBeyondTheBmpReachDiskAndJavaIntact) {
    TempInstall install;
    write_file(install.path("plain-file"), "x");
    // The same bytes that a C caller would hand the library directly.
    const std::string store = install.path("store-" + kEmoji);
    // Below the plain file, so this call must fail, and its message must carry the emoji bytes
    // back to Java unchanged.
    const std::string refused = install.path("plain-file/" + kEmoji);
    JvmRun run =
        run_jvm(install, {call_line("CreateConfigStore", {store, install.server_root()}),
                          call_line("CreateConfigStore", {refused, install.server_root()})});
    expect_clean(run);
    EXPECT_EQ(run.results, (std::vector<std::string>{
                               "null", "text:ERR_MKDIR_FAILURE|" + refused + "|Not a directory"}));
    // Lists every entry starting with "store-". A name written with the character as two
    // separately encoded surrogates would show up as a differently named entry.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(install.dir())) {
        if (entry.path().filename().string().starts_with("store-")) {
            names.push_back(entry.path().filename().string());
        }
    }
    // Exactly one entry, with the four UTF-8 bytes as given.
    EXPECT_EQ(names, std::vector<std::string>{"store-" + kEmoji});
    EXPECT_TRUE(fs::exists(store + "/domains.bin"));
}

TEST(InstallerText, LoneSurrogatesAndNulBecomeReplacementCharacters) {
    TempInstall install;
    const std::string root = install.server_root();
    // java_unit puts a single UTF-16 code unit into the Java string: a high surrogate followed by
    // "x", a low surrogate at the end, and a NUL in the middle.
    JvmRun run = run_jvm(
        install,
        {call_line("CreateConfigStore", {install.path("high-" + java_unit(0xD800) + "x"), root}),
         call_line("CreateConfigStore", {install.path("low-" + java_unit(0xDC00)), root}),
         call_line("CreateConfigStore", {install.path("nul-" + java_unit(0) + "tail"), root})});
    expect_clean(run);
    // Each call succeeds. The odd units change the name, not whether a store is made.
    EXPECT_EQ(run.results, (std::vector<std::string>{"null", "null", "null"}));
    // Each odd unit became the replacement bytes in the directory name, with the store's marker
    // inside.
    EXPECT_TRUE(fs::exists(install.path("high-" + kReplacement + "x/domains.lck")));
    EXPECT_TRUE(fs::exists(install.path("low-" + kReplacement + "/domains.lck")));
    // A NUL must not cut the path to "nul-".
    EXPECT_TRUE(fs::exists(install.path("nul-" + kReplacement + "tail/domains.lck")));
    EXPECT_FALSE(fs::exists(install.path("nul-")));
}

TEST(InstallerThreads, CallsFromManyThreadsAtOnceEachGetTheirOwnResult) {
    TempInstall install;
    const std::string root = install.server_root();
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    // Eight rounds of four threads, each thread making three calls: 96 expected results, one per
    // call line, in line order.
    for (int round = 0; round < 8; ++round) {
        // "parallel" and "end" bracket a round for the runner and add no entry to expected.
        lines.push_back("parallel");
        for (int thread = 0; thread < 4; ++thread) {
            // A separate store per round and thread, so no two calls write the same directory.
            const std::string store =
                install.path("stores/" + std::to_string(round) + "-" + std::to_string(thread));
            lines.push_back(call_line("CreateConfigStore", {store, root}));
            expected.push_back("null");
            lines.push_back(call_line("CreateConfigStore", {kNullArgument, root}));
            expected.push_back("text:ERR_CONFIG_ROOT_NULL|CreateConfigStore");
            // thread + 2 runs from 2 to 5. Thread 3, for example, nulls position 5 and must get
            // ERR_SERVER_ID_NULL, the fourth key in the list below.
            lines.push_back(call_line("CreateSvrInstance",
                                      with_nulls(server_arguments(install), {thread + 2})));
            expected.push_back("text:" +
                               std::vector<std::string>{"ERR_ICU_LIB_NULL", "ERR_WEB_SERVICES_NULL",
                                                        "ERR_PERL_NULL",
                                                        "ERR_SERVER_ID_NULL"}[thread] +
                               "|CreateServerInstance");
        }
        lines.push_back("end");
    }
    JvmRun run = run_jvm(install, lines);
    expect_clean(run);
    // Compared in line order, so a result handed to the wrong call fails however the threads
    // interleave.
    EXPECT_EQ(run.results, expected);
    // Each successful call made its own store.
    for (int round = 0; round < 8; ++round) {
        for (int thread = 0; thread < 4; ++thread) {
            EXPECT_TRUE(fs::exists(install.path("stores/" + std::to_string(round) + "-" +
                                                std::to_string(thread) + "/domains.bin")));
        }
    }
}

TEST(InstallerMemory, AMessageTheVmCannotAllocateLeavesItsErrorPending) {
    TempInstall install;
    const std::string config_null =
        call_line("CreateConfigStore", {kNullArgument, install.server_root()});
    // The "exhausted-heap" line adds no result of its own: three lines give two results, and the
    // first call's message cannot be allocated, so it throws.
    JvmRun run = run_jvm(install, {"exhausted-heap", config_null, config_null});
    expect_clean(run);
    // The call after it finds the catalogue closed and the lock free.
    EXPECT_EQ(run.results,
              (std::vector<std::string>{"threw:java.lang.OutOfMemoryError",
                                        "text:ERR_CONFIG_ROOT_NULL|CreateConfigStore"}));
}

}  // namespace
}  // namespace carvel::testing
