// A small self-contained test harness: standard C++ only, so that the same
// suites build with mingw-w64 against the real Win32 API as well as here.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace carvel::check {

using TestFunction = void (*)();

struct Registration {
    Registration(const char* suite, const char* name, TestFunction function);
};

// Called around every case; `begin` returns false when the machine cannot be
// prepared, which fails the case.
struct CaseHooks {
    bool (*begin)(const char* name) = nullptr;
    void (*end)() = nullptr;
    // A machine that can do everything the cases ask for has no reason to
    // skip one: there a skip means a broken control and fails the run.
    bool skips_fail = false;
};

void record_failure(const char* file, int line, const std::string& message);
// "<expression>: <actual> vs <expected>", composed by appending (see shown).
void record_mismatch(const char* file, int line, const char* expression, const std::string& actual,
                     const std::string& expected);
// Ends the current case as skipped (the machine cannot do what it needs).
void record_skip(const std::string& reason);

// Runs every case whose "suite.name" contains one of the arguments (all when
// none is given); the single argument "--list-suites" prints the suites
// instead, one a line. 0 when a case passed and none failed, nor, when the hooks
// say so, was skipped; the summary line counts the skipped cases apart.
int run_all(int argc, char** argv, const CaseHooks& hooks);

template <typename T>
std::string shown(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Texts are composed by appending only: GCC 12 at -O3 reports a false
// -Wrestrict for a literal prepended to a string.
inline std::string shown(const std::string& value) {
    std::string out(1, '"');
    out.append(value).append(1, '"');
    return out;
}

inline std::string shown(const char* value) {
    return value ? shown(std::string(value)) : std::string("(null)");
}

template <typename T>
std::string shown(const std::vector<T>& values) {
    std::string out = "{";
    for (const T& value : values) {
        out.append(1, ' ').append(shown(value));
    }
    out.append(" }");
    return out;
}

}  // namespace carvel::check

#define CHECK_CASE(suite, name)                                                               \
    static void suite##_##name();                                                             \
    static const ::carvel::check::Registration suite##_##name##_registration(#suite, #name,   \
                                                                             suite##_##name); \
    static void suite##_##name()

#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            ::carvel::check::record_failure(__FILE__, __LINE__, "CHECK(" #condition ")"); \
        }                                                                                 \
    } while (false)

#define CHECK_EQ(actual, expected)                                                         \
    do {                                                                                   \
        const auto& check_actual_ = (actual);                                              \
        const auto& check_expected_ = (expected);                                          \
        if (!(check_actual_ == check_expected_)) {                                         \
            ::carvel::check::record_mismatch(__FILE__, __LINE__, #actual " == " #expected, \
                                             ::carvel::check::shown(check_actual_),        \
                                             ::carvel::check::shown(check_expected_));     \
        }                                                                                  \
    } while (false)

// Ends the case at once when the condition fails.
#define REQUIRE(condition)                                                                  \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            ::carvel::check::record_failure(__FILE__, __LINE__, "REQUIRE(" #condition ")"); \
            return;                                                                         \
        }                                                                                   \
    } while (false)

#define SKIP_CASE(reason)                     \
    do {                                      \
        ::carvel::check::record_skip(reason); \
        return;                               \
    } while (false)
