/*
 * Provides the POSIX console and file helpers: whether standard input is a terminal, a guard that
 * turns off echo while a password is typed, the mode of a file that group or others may read, and
 * a bounded read of a secret file. HiddenInput saves the settings on construction and restores
 * them in its destructor, so a second guard open at the same time would overwrite the one saved
 * copy.
 */
#include "tools/carvelctl/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace carvel::cli {

namespace {

// The saved terminal settings; one prompt is open at a time.
termios saved_settings{};

}  // namespace

bool input_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

HiddenInput::HiddenInput() {
    // Echo is changed only when standard input is a terminal whose settings could be read;
    // otherwise active_ is not set here, and the destructor has nothing to restore.
    if (input_is_terminal() && tcgetattr(STDIN_FILENO, &saved_settings) == 0) {
        termios quiet = saved_settings;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH discards input typed but not yet read, so text typed before the prompt is not
        // taken as the password.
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
    // Empty when stat fails or neither group nor others may read, so an empty result means there
    // is nothing to warn about.
    if (stat(path.c_str(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0) {
        return {};
    }
    char mode[8];
    // Only the permission bits, as four octal digits: a file with mode 0644 gives "0644", which
    // fits the buffer with its terminator.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return mode;
}

SecretFileRead read_secret_file(const std::string& path, size_t limit, std::string& text,
                                std::string& error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return SecretFileRead::unreadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return SecretFileRead::not_regular;  // never opened: opening a FIFO waits for a writer
    }
    // Non-blocking, so that a file swapped for a FIFO meanwhile cannot hold
    // the open either; what was opened is judged again below.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return SecretFileRead::unreadable;
    }
    SecretFileRead result = SecretFileRead::ok;
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        result = SecretFileRead::unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        result = SecretFileRead::not_regular;
    } else if (static_cast<unsigned long long>(info.st_size) > limit) {
        result = SecretFileRead::too_large;
    }
    // Cleared even when a check above failed, so no earlier content is left in `text`; after a
    // read error or too_large it holds what was read up to then.
    text.clear();
    char buffer[1024];
    while (result == SecretFileRead::ok) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = std::strerror(errno);
            result = SecretFileRead::unreadable;
        } else if (n == 0) {
            break;
        } else if (text.size() + static_cast<size_t>(n) > limit) {
            result = SecretFileRead::too_large;  // it grew since fstat
        } else {
            text.append(buffer, static_cast<size_t>(n));
        }
    }
    // The descriptor is closed on every path after a successful open.
    close(fd);
    return result;
}

}  // namespace carvel::cli
