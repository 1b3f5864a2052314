// Proves the harness's verdict on skipped cases: one case passes, one skips.
// "native" runs them as on the emulation (a skip fails the run), "visible" as
// under Wine (the skip is counted apart and the run passes).
#include <cstring>

#include "harness/check.h"

CHECK_CASE(Probe, Passes) {
    CHECK_EQ(1 + 1, 2);
}

CHECK_CASE(Probe, Skips) {
    SKIP_CASE("the probe always skips");
}

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    carvel::check::CaseHooks hooks;
    hooks.skips_fail = std::strcmp(argv[1], "native") == 0;
    char* no_filter[] = {argv[0], nullptr};
    return carvel::check::run_all(1, no_filter, hooks);
}
