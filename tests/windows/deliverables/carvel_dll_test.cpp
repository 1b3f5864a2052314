// carvel.dll as the installer and other native callers reach it: LoadLibrary
// of the DLL beside this program and GetProcAddress by name. Its password
// functions must give the hashes that the Linux build gives for the same
// passwords (the shared table of tests/fixtures).
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "credentials/password_functions.h"
#include "fixtures/password_vectors.h"
#include "harness/check.h"

namespace {

struct PasswordLibrary {
    decltype(&pw_enc) enc = nullptr;
    decltype(&pw_cmp) cmp = nullptr;
    decltype(&https_sha1_pw_enc) sha1_enc = nullptr;
    decltype(&https_sha1_pw_cmp) sha1_cmp = nullptr;
};

std::string beside_this_program(const char* name) {
    std::string path(MAX_PATH, '\0');
    DWORD size = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(size);
    return path.substr(0, path.find_last_of("\\/") + 1) + name;
}

// A password that differs within the eight characters the crypt hash reads.
std::string other_password(const std::string& password) {
    if (password.empty()) {
        return "x";
    }
    std::string other = password;
    other[0] = other[0] == 'a' ? 'b' : 'a';
    return other;
}

template <typename Function>
bool resolve(HMODULE module, const char* name, Function& function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return function != nullptr;
}

// Loaded once and kept, as the installer keeps it; null members when the
// DLL or a name is missing.
const PasswordLibrary& library() {
    static const PasswordLibrary loaded = [] {
        PasswordLibrary functions;
        HMODULE module = LoadLibraryA(beside_this_program("carvel.dll").c_str());
        if (module != nullptr) {
            resolve(module, "pw_enc", functions.enc);
            resolve(module, "pw_cmp", functions.cmp);
            resolve(module, "https_sha1_pw_enc", functions.sha1_enc);
            resolve(module, "https_sha1_pw_cmp", functions.sha1_cmp);
        }
        return functions;
    }();
    return loaded;
}

CHECK_CASE(CarvelDll, LoadsAndExportsTheFourPasswordFunctions) {
    CHECK(library().enc != nullptr);
    CHECK(library().cmp != nullptr);
    CHECK(library().sha1_enc != nullptr);
    CHECK(library().sha1_cmp != nullptr);
}

CHECK_CASE(CarvelDll, GivesTheHashesOfTheLinuxBuild) {
    const PasswordLibrary& dll = library();
    REQUIRE(dll.cmp != nullptr && dll.sha1_enc != nullptr && dll.sha1_cmp != nullptr);
    for (const carvel::testing::PasswordVector& vector : carvel::testing::kPasswordVectors) {
        CHECK_EQ(dll.cmp(vector.password, vector.crypt_hash), 0);
        const std::string wrong = other_password(vector.password);
        CHECK(dll.cmp(wrong.c_str(), vector.crypt_hash) != 0);
        char* sha = dll.sha1_enc(vector.password);
        if (vector.sha_hash == nullptr) {
            CHECK(sha == nullptr);
        } else {
            CHECK_EQ(std::string(sha != nullptr ? sha : ""), std::string(vector.sha_hash));
            const char* digest = vector.sha_hash + std::strlen("{SHA}");
            CHECK_EQ(dll.sha1_cmp(vector.password, digest), 0);
            CHECK(dll.sha1_cmp(wrong.c_str(), digest) != 0);
        }
        std::free(sha);
    }
}

// A hash of this build under the salt of the current second is one the
// comparison of the same DLL accepts, and rejects for another password.
CHECK_CASE(CarvelDll, HashesItAcceptsAgain) {
    const PasswordLibrary& dll = library();
    REQUIRE(dll.enc != nullptr && dll.cmp != nullptr);
    const char* hash = dll.enc("tr0ub4dor");
    REQUIRE(hash != nullptr);
    const std::string stored = hash;
    CHECK_EQ(stored.size(), static_cast<size_t>(13));
    CHECK_EQ(dll.cmp("tr0ub4dor", stored.c_str()), 0);
    CHECK(dll.cmp("tr0ub4d0r", stored.c_str()) != 0);
}

}  // namespace

int main(int argc, char** argv) {
    return carvel::check::run_all(argc, argv, {nullptr, nullptr, true});
}
