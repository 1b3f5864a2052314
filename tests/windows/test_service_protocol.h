// How the Windows machine control of the Win32 suites and the test service
// program agree: the program's name, its arguments, and the states it takes.
#pragma once

#include <windows.h>

#include <string>

namespace carvel::semantics::test_service {

// The program, next to the suite's executable. Its command line holds the
// service name; its start arguments are the state word, the name of an event
// that ends the service whatever its state, and the service type as decimal.
inline constexpr const char* kProgramName = "carvel_test_service.exe";

// The states the program starts in, by their start argument. Wine fails the
// start of a service that reports any other state first, so a paused service
// is started running and then paused, the way services get there anyway.
inline const char* word_of_state(DWORD state) {
    switch (state) {
        case SERVICE_RUNNING:
            return "running";
        case SERVICE_START_PENDING:
            return "start-pending";
        default:
            return nullptr;
    }
}

inline DWORD state_of_word(const std::string& word) {
    for (DWORD state : {DWORD{SERVICE_RUNNING}, DWORD{SERVICE_START_PENDING}}) {
        if (word == word_of_state(state)) {
            return state;
        }
    }
    return 0;
}

}  // namespace carvel::semantics::test_service
