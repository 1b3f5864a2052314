/*
 * Keeps a process-wide list of cases, which static Registration objects fill before main runs.
 * run_all filters the list by name, runs each selected case between the optional begin and end
 * hooks, prints a verdict for it and ends with a summary line. record_failure and record_skip
 * write two globals, failures_in_case and skipped. run_all resets both before each case and reads
 * them after it, so they only count for the case that is running. A recorded failure makes the
 * case fail, a skip without failures makes it skipped, and anything else is a pass.
 */
#include "harness/check.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace carvel::check {

namespace {

struct Case {
    std::string name;
    TestFunction function;
};

// A function-local static is built on first use, so Registration objects in other translation
// units never find the vector unconstructed, whatever the order of static initialization.
std::vector<Case>& cases() {
    static std::vector<Case> registered;
    return registered;
}

int failures_in_case = 0;
bool skipped = false;

// Without arguments every case is selected. Otherwise a case is selected when its "suite.name"
// contains any argument as a substring; for example "Copy" selects "CopyFile.Overwrites".
bool selected(const std::string& name, int argc, char** argv) {
    if (argc < 2) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (name.find(argv[i]) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Each suite once, in the order of its first case: what the build registers
// as one test per suite.
void list_suites() {
    std::vector<std::string> seen;
    for (const Case& test : cases()) {
        // The suite is the text before the first '.', which Registration always puts between suite
        // and name.
        std::string suite = test.name.substr(0, test.name.find('.'));
        if (std::find(seen.begin(), seen.end(), suite) == seen.end()) {
            std::printf("%s\n", suite.c_str());
            seen.push_back(suite);
        }
    }
}

}  // namespace

Registration::Registration(const char* suite, const char* name, TestFunction function) {
    cases().push_back({std::string(suite) + "." + name, function});
}

void record_failure(const char* file, int line, const std::string& message) {
    ++failures_in_case;
    std::printf("  %s:%d: %s\n", file, line, message.c_str());
}

void record_mismatch(const char* file, int line, const char* expression, const std::string& actual,
                     const std::string& expected) {
    std::string message(expression);
    message.append(": ").append(actual).append(" vs ").append(expected);
    record_failure(file, line, message);
}

void record_skip(const std::string& reason) {
    skipped = true;
    std::printf("  skipped: %s\n", reason.c_str());
}

int run_all(int argc, char** argv, const CaseHooks& hooks) {
    if (argc == 2 && std::string(argv[1]) == "--list-suites") {
        list_suites();
        return 0;
    }
    int failed = 0;
    int passed = 0;
    int skipped_cases = 0;
    for (const Case& test : cases()) {
        if (!selected(test.name, argc, argv)) {
            continue;
        }
        std::printf("[ RUN  ] %s\n", test.name.c_str());
        // Flushing puts the RUN line out before the case runs, so it is visible even if the case
        // never returns.
        std::fflush(stdout);
        failures_in_case = 0;
        skipped = false;
        // When begin fails, the case body is skipped but end still runs, so whatever begin set up
        // is undone either way.
        if (hooks.begin != nullptr && !hooks.begin(test.name.c_str())) {
            record_failure(__FILE__, __LINE__, "the machine could not be prepared");
        } else {
            test.function();
        }
        if (hooks.end != nullptr) {
            hooks.end();
        }
        // A failure outranks a skip: a case that recorded a failure and then skipped is counted as
        // failed.
        const char* verdict = failures_in_case > 0 ? "FAIL" : skipped ? "SKIP" : " OK ";
        std::printf("[ %s ] %s\n", verdict, test.name.c_str());
        failed += failures_in_case > 0 ? 1 : 0;
        skipped_cases += failures_in_case == 0 && skipped ? 1 : 0;
        passed += failures_in_case == 0 && !skipped ? 1 : 0;
    }
    std::printf("%d passed, %d skipped, %d failed\n", passed, skipped_cases, failed);
    // This is checked before the failure count, so on such a machine a skipped case makes the run
    // return 1 even when nothing failed.
    if (skipped_cases > 0 && hooks.skips_fail) {
        std::printf("a case was skipped on a machine that can run every case\n");
        return 1;
    }
    // At least one pass is required: a filter that matches nothing, or a run where every case
    // skipped, returns 1.
    return failed == 0 && passed > 0 ? 0 : 1;
}

}  // namespace carvel::check
