#include "tools/carvelctl/console.h"

#include <windows.h>

namespace carvel::cli {

namespace {

HANDLE input_console() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    return input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode) ? input : nullptr;
}

}  // namespace

bool input_is_terminal() {
    return input_console() != nullptr;
}

HiddenInput::HiddenInput() {
    HANDLE input = input_console();
    DWORD mode = 0;
    if (input != nullptr && GetConsoleMode(input, &mode)) {
        saved_ = mode;
        active_ = SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
}

HiddenInput::~HiddenInput() {
    if (active_) {
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(saved_));
    }
}

// Windows grants reading by the file's access list, which the C runtime's
// permission bits do not show: nothing to warn about from them.
std::string readable_by_others(const std::string&) {
    return {};
}

}  // namespace carvel::cli
