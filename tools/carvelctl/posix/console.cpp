#include "tools/carvelctl/console.h"

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace carvel::cli {

namespace {

// The saved terminal settings; one prompt is open at a time.
termios saved_settings{};

}  // namespace

bool input_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

HiddenInput::HiddenInput() {
    if (input_is_terminal() && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
        termios quiet = saved_settings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
}

HiddenInput::~HiddenInput() {
    if (active_) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_settings);
    }
}

std::string readable_by_others(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0) {
        return {};
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return mode;
}

}  // namespace carvel::cli
