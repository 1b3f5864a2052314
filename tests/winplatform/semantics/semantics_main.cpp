// Runs the Win32 suites on the machine that machine_control describes.
#include "harness/check.h"
#include "semantics/machine_control.h"

int main(int argc, char** argv) {
    return carvel::check::run_all(argc, argv,
                                  {&carvel::semantics::begin_case, &carvel::semantics::end_case,
                                   carvel::semantics::makes_every_change()});
}
