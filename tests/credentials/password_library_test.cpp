// The exported password functions, reached as an outside caller reaches them:
// dlopen of the built libcarvel.so and dlsym by name.
#include "credentials/password_functions.h"

#include <crypt.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/password_vectors.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// environ is passed to posix_spawn, so each child runs with the test's environment.
extern char** environ;

namespace {

// Each pointer is typed through decltype after the header's declaration, so calls through it use
// the same signature as direct calls.
struct PasswordLibrary {
    decltype(&pw_enc) enc = nullptr;
    decltype(&pw_cmp) cmp = nullptr;
    decltype(&https_sha1_pw_enc) sha1_enc = nullptr;
    decltype(&https_sha1_pw_cmp) sha1_cmp = nullptr;
};

template <typename Function>
void resolve(void* handle, const char* name, Function& function) {
    // dlsym gives null for a name that is not exported; that is recorded as a failure, and the
    // pointer is left null.
    function = reinterpret_cast<Function>(dlsym(handle, name));
    if (function == nullptr) {
        ADD_FAILURE() << "libcarvel does not export " << name;
    }
}

// Loaded once and kept for the whole run, as the installer keeps it.
const PasswordLibrary& library() {
    // The function-local static is built once on the first call; the handle is never closed, so
    // the resolved pointers stay valid for the whole run.
    static const PasswordLibrary loaded = [] {
        PasswordLibrary functions;
        void* handle = dlopen(CARVEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            ADD_FAILURE() << "dlopen: " << dlerror();
            // No test can reach a function without the library, so the run stops here.
            std::abort();
        }
        resolve(handle, "pw_enc", functions.enc);
        resolve(handle, "pw_cmp", functions.cmp);
        resolve(handle, "https_sha1_pw_enc", functions.sha1_enc);
        resolve(handle, "https_sha1_pw_cmp", functions.sha1_cmp);
        return functions;
    }();
    return loaded;
}

// Runs a program with arguments (no shell) and returns what it wrote to its
// standard output; its standard error is dropped.
std::string run_program(const std::vector<std::string>& arguments) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes into the pipe, and its copy of the read end is closed.
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn takes a path and does not search PATH, so arguments[0] must name the program's
    // file; no shell sees the arguments.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end; otherwise read would never see end of file while this
    // process still held it open.
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t count = 0;
    // The output is read until end of file (0) or an error (-1), before waitpid, so a child that
    // writes more than the pipe holds is not left blocked.
    while ((count = read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    close(pipe_ends[0]);
    // When the spawn failed, no child holds the write end, so the loop above met end of file at
    // once.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << arguments[0] << ": " << std::strerror(spawned);
        return {};
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A nonzero exit or death by a signal fails the test, but the output read so far is still
    // returned.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << arguments[0] << " failed";
    return output;
}

std::string htpasswd(const char* option, const std::string& password) {
    // The user name is always "admin", so the tests compare the output with "admin:" followed by
    // the hash.
    return run_program({CARVEL_HTPASSWD, option, "admin", password});
}

// Passwords for the peer comparisons: short, exactly 8, longer, around the
// 55/56-byte padding boundary, blanks and punctuation, and UTF-8 (bytes above 127).
const std::vector<std::string>& sample_passwords() {
    static const std::vector<std::string> passwords = {
        "a",
        "secret",
        "exactly8",
        "longer than eight characters",
        std::string(55, 'x'),
        std::string(56, 'y'),
        "with blanks and 'quotes' \"and\" $dollars",
        "p\xC3\xA4ssw\xC3\xB6rd",
        "\xE2\x82\xAC\xF0\x9F\x94\x91",
    };
    return passwords;
}

std::string owned(char* text) {
    // holder takes ownership of text and frees it with std::free after the copy, also on the null
    // path.
    std::unique_ptr<char, decltype(&std::free)> holder(text, &std::free);
    return text != nullptr ? std::string(text) : std::string("(null)");
}

// The 20 digest bytes behind a "{SHA}" hash.
std::array<unsigned char, 20> digest_of(const std::string& password) {
    const std::string hash = owned(library().sha1_enc(password.c_str()));
    // The 28 characters after the five-character "{SHA}" prefix decode to 20 bytes; 24 bytes of
    // capacity leave room to spare.
    std::array<unsigned char, 24> bytes{};
    EXPECT_EQ(base64_decode_digest(hash.c_str() + 5, bytes.data(), bytes.size()), 20);
    std::array<unsigned char, 20> digest{};
    std::copy_n(bytes.begin(), 20, digest.begin());
    return digest;
}

std::string encoded(const std::array<unsigned char, 20>& digest) {
    // Twenty bytes make six full groups and one group of two bytes, 28 characters ending in '=';
    // 29 leaves room for the NUL.
    char text[29];
    EXPECT_EQ(base64_encode_digest(digest.data(), digest.size(), text, sizeof text), 28);
    return text;
}

TEST(PasswordLibrary, ExportsTheFourPasswordFunctionsAndNothingElseOfThem) {
    const std::string listing =
        run_program({CARVEL_NM, "-D", "--defined-only", CARVEL_LIBRARY_PATH});
    const std::set<std::string> exported_functions = {"pw_enc", "pw_cmp", "https_sha1_pw_enc",
                                                      "https_sha1_pw_cmp"};
    std::set<std::string> found;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string address;
        std::string type;
        std::string name;
        // A line with fewer than three fields leaves name empty, which matches no exported name
        // and contains none of the parts below.
        fields >> address >> type >> name;
        if (exported_functions.count(name) != 0) {
            // "T" marks a symbol that is global and defined in the text section.
            EXPECT_EQ(type, "T") << name;
            found.insert(name);
            continue;
        }
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Any other defined symbol whose lowercased name contains one of these parts counts as an
        // internal name that leaked.
        for (const char* part : {"sha1", "crypt", "base64", "pw_", "salt", "carvel"}) {
            EXPECT_EQ(lower.find(part), std::string::npos) << "also visible: " << name;
        }
    }
    EXPECT_EQ(found, exported_functions);
}

TEST(PasswordLibrary, ShaHashEqualsHtpasswd) {
    for (const std::string& password : sample_passwords()) {
        const std::string ours = owned(library().sha1_enc(password.c_str()));
        // The expected output is the user line followed by an empty line.
        EXPECT_EQ("admin:" + ours + "\n\n", htpasswd("-nbs", password)) << password;
    }
}

TEST(PasswordLibrary, ShaHashHasItsFixedForm) {
    const std::string first = owned(library().sha1_enc("admin123"));
    // 33 characters are the five of the prefix plus 28 of Base64, whose single '=' sits last at
    // index 32.
    ASSERT_EQ(first.size(), 33u);
    EXPECT_EQ(first.substr(0, 5), "{SHA}");
    EXPECT_EQ(first.back(), '=');
    EXPECT_EQ(first.find('=', 5), 32u);
    EXPECT_EQ(owned(library().sha1_enc("admin123")), first);
    EXPECT_NE(owned(library().sha1_enc("admin124")), first);
}

TEST(PasswordLibrary, ShaCompareAcceptsTheDigestTextWithoutPrefix) {
    for (const std::string& password : sample_passwords()) {
        const std::string hash = owned(library().sha1_enc(password.c_str()));
        // sha1_cmp takes the stored digest text without its prefix.
        EXPECT_EQ(library().sha1_cmp(password.c_str(), hash.c_str() + 5), 0) << password;
        // The whole stored value, prefix included, is 33 characters: over the limit.
        EXPECT_EQ(library().sha1_cmp(password.c_str(), hash.c_str()), 1) << password;
    }
}

TEST(PasswordLibrary, ShaCompareGivesTheSignOfTheFirstDifferingByte) {
    std::array<unsigned char, 20> digest = digest_of("letmein");
    std::array<unsigned char, 20> higher = digest;
    std::array<unsigned char, 20> lower = digest;
    // The last byte: the earlier ones are equal, so only it decides.
    higher[19] = static_cast<unsigned char>(digest[19] + 1);
    lower[19] = static_cast<unsigned char>(digest[19] - 1);
    // When the last byte is 0xFF, adding one wraps to 0x00 and subtracting one gives 0xFE, so the
    // two arrays trade roles.
    if (digest[19] == 0xFF) {
        std::swap(higher, lower);
    }
    EXPECT_EQ(library().sha1_cmp("letmein", encoded(higher).c_str()), -1);
    EXPECT_EQ(library().sha1_cmp("letmein", encoded(lower).c_str()), 1);
    EXPECT_EQ(library().sha1_cmp("letmein", encoded(digest).c_str()), 0);
    EXPECT_NE(library().sha1_cmp("letmeout", encoded(digest).c_str()), 0);
}

TEST(PasswordLibrary, ShaCompareRefusesOtherLengthsAndForms) {
    const std::string text = owned(library().sha1_enc("open sesame")).substr(5);
    ASSERT_EQ(text.size(), 28u);
    struct Case {
        std::string stored;
        int expected;
    };
    const Case cases[] = {
        // The '=' made an alphabet character: 21 bytes whose first 20 match.
        {text.substr(0, 27) + "A", 1},
        // 29 characters are still looked at; decoding ends at the '='.
        {text + "A", 0},
        {text + "AA", 1},
        {text.substr(0, 24), 1},
        {text.substr(0, 27), 1},
        {"", 1},
        {text.substr(0, 10) + "!" + text.substr(11), 1},
        {"{SHA}" + text, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(library().sha1_cmp("open sesame", c.stored.c_str()), c.expected) << c.stored;
    }
}

TEST(PasswordLibrary, ShaFunctionsRefuseMissingOrEmptyPasswords) {
    const std::string text = owned(library().sha1_enc("x")).substr(5);
    EXPECT_EQ(library().sha1_enc(nullptr), nullptr);
    EXPECT_EQ(library().sha1_enc(""), nullptr);
    // Refused arguments give 1, so a refusal never reads as a match, which is 0.
    EXPECT_EQ(library().sha1_cmp(nullptr, text.c_str()), 1);
    EXPECT_EQ(library().sha1_cmp("", text.c_str()), 1);
    EXPECT_EQ(library().sha1_cmp("x", nullptr), 1);
}

TEST(PasswordLibrary, CryptCompareAcceptsHtpasswdHashes) {
    for (const std::string& password : sample_passwords()) {
        const std::string line = htpasswd("-nbd", password);
        ASSERT_EQ(line.substr(0, 6), "admin:") << line;
        // A crypt hash is 13 characters, and they follow the six of "admin:".
        const std::string stored = line.substr(6, 13);
        ASSERT_EQ(line, "admin:" + stored + "\n\n");
        EXPECT_EQ(library().cmp(password.c_str(), stored.c_str()), 0) << password;
        std::string wrong = password;
        // Changing the first character always gives a different password, 'a' becoming 'b' and
        // anything else becoming 'a'.
        wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
        EXPECT_NE(library().cmp(wrong.c_str(), stored.c_str()), 0) << password;
    }
}

TEST(PasswordLibrary, CryptCompareAcceptsTheSystemsHashes) {
    for (const char* setting : {"ab", "./", "zZ", "9Q"}) {
        const std::string stored = crypt("opensesame", setting);
        EXPECT_EQ(library().cmp("opensesame", stored.c_str()), 0) << stored;
        EXPECT_NE(library().cmp("openSesame", stored.c_str()), 0) << stored;
    }
}

// The table the Windows build checks carvel.dll against: it must hold what
// this build and the system's crypt(3) give.
TEST(PasswordLibrary, AgreesWithTheSharedTableOfHashes) {
    for (const carvel::testing::PasswordVector& vector : carvel::testing::kPasswordVectors) {
        // The stored hash serves as the setting, so crypt must give back exactly the same text.
        const char* setting = vector.crypt_hash;
        EXPECT_STREQ(crypt(vector.password, setting), vector.crypt_hash) << vector.password;
        EXPECT_EQ(library().cmp(vector.password, vector.crypt_hash), 0) << vector.password;
        std::unique_ptr<char, decltype(&std::free)> sha(library().sha1_enc(vector.password),
                                                        &std::free);
        // Where the table holds no SHA hash, sha1_enc must refuse the password and return null.
        if (vector.sha_hash == nullptr) {
            EXPECT_EQ(sha, nullptr);
        } else {
            ASSERT_NE(sha, nullptr) << vector.password;
            EXPECT_STREQ(sha.get(), vector.sha_hash);
        }
    }
}

TEST(PasswordLibrary, CryptHashRoundTripsAndDetectsChanges) {
    const std::string hash = library().enc("tr0ub4dor");
    ASSERT_EQ(hash.size(), 13u);
    // Each of the 13 characters must come from the 64-character crypt alphabet.
    for (char c : hash) {
        EXPECT_NE(
            std::strchr("./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", c),
            nullptr);
    }
    EXPECT_EQ(library().cmp("tr0ub4dor", hash.c_str()), 0);
    // Used as its own setting, the hash reproduces itself under the system's crypt.
    EXPECT_EQ(hash, crypt("tr0ub4dor", hash.c_str()));

    // The sign is that of the stored byte against the computed one.
    std::string higher = hash;
    std::string lower = hash;
    higher.back() = static_cast<char>(hash.back() + 1);
    lower.back() = static_cast<char>(hash.back() - 1);
    // Raising the stored last character makes the stored side greater, which gives 1; lowering it
    // gives -1.
    EXPECT_EQ(library().cmp("tr0ub4dor", higher.c_str()), 1);
    EXPECT_EQ(library().cmp("tr0ub4dor", lower.c_str()), -1);
}

TEST(PasswordLibrary, CryptCompareNeverAcceptsAShortenedHash) {
    const std::string hash = library().enc("tr0ub4dor");
    // Only the salt, or any other start of the hash, must not pass as a match.
    EXPECT_EQ(library().cmp("tr0ub4dor", hash.substr(0, 2).c_str()), -1);
    EXPECT_EQ(library().cmp("tr0ub4dor", hash.substr(0, 12).c_str()), -1);
    EXPECT_EQ(library().cmp("tr0ub4dor", ""), -1);
    EXPECT_EQ(library().cmp("tr0ub4dor", (hash + "x").c_str()), 1);
}

TEST(PasswordLibrary, TwoHashesWithinOneSecondShareTheSalt) {
    // Retried when the clock passes a second between the two calls.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const std::string first = library().enc("first password");
        const std::string second = library().enc("second password");
        const std::string again = library().enc("first password");
        // If a second boundary fell between the calls, the salts could differ, so the attempt is
        // repeated.
        if (std::time(nullptr) != before) {
            continue;
        }
        // Calls in the same second share a salt, so the same password gives the same hash and a
        // different password a different one.
        EXPECT_EQ(first.substr(0, 2), second.substr(0, 2));
        EXPECT_NE(first, second);
        EXPECT_EQ(first, again);
        return;
    }
    FAIL() << "the clock kept turning over between two calls";
}

TEST(PasswordLibrary, HashingLeavesTheProgramsRandomSequenceAlone) {
    std::srand(99);
    const int expected = std::rand();
    std::srand(99);
    // Had enc drawn from rand or reseeded it, the next rand after the reseed with 99 would differ
    // from expected.
    library().enc("anything");
    EXPECT_EQ(std::rand(), expected);
}

TEST(PasswordLibrary, CryptFunctionsTakeMissingArgumentsCalmly) {
    EXPECT_EQ(library().enc(nullptr), nullptr);
    // Every missing argument gives 1, so it can never pass as a match.
    EXPECT_EQ(library().cmp(nullptr, "abcdefghijklm"), 1);
    EXPECT_EQ(library().cmp("x", nullptr), 1);
    EXPECT_EQ(library().cmp(nullptr, nullptr), 1);
}

}  // namespace
