/*
 * Backs the command line's console handling on Windows. It tells whether standard input is a
 * console, turns off typed-character echo for as long as a HiddenInput object lives, and reads a
 * size-limited secret file. A HiddenInput restores the console mode it saved only if it managed to
 * change that mode.
 */
#include "tools/carvelctl/console.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace carvel::cli {

namespace {

// Gives the standard input handle only when GetConsoleMode accepts it. A handle that has been
// redirected to a file or pipe, or a missing handle, gives nullptr.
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
        // active_ is set only when the echo bit was really cleared, so the destructor never writes
        // back a mode it did not save.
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

SecretFileRead read_secret_file(const std::string& path, size_t limit, std::string& text,
                                std::string& error) {
    std::error_code failure;
    const std::filesystem::path file = std::filesystem::path(path);
    const std::filesystem::file_status status = std::filesystem::status(file, failure);
    if (failure) {
        error = failure.message();
        return SecretFileRead::unreadable;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return SecretFileRead::not_regular;
    }
    // When the size query fails, the error_code form of file_size returns the largest uintmax_t.
    // That always exceeds the limit, so a failed query reads as too_large.
    if (std::filesystem::file_size(file, failure) > limit) {
        return SecretFileRead::too_large;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return SecretFileRead::unreadable;
    }
    // Reading one byte past the limit catches a file that grew after the size check. With a limit
    // of 4096 and a 5000-byte file, gcount is 4097, so the result is too_large.
    text.assign(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return text.size() > limit ? SecretFileRead::too_large : SecretFileRead::ok;
}

}  // namespace carvel::cli
