// What carvelctl asks of the terminal and of a password file.
// One implementation per platform (posix/, windows/).
#pragma once

#include <cstddef>
#include <string>

namespace carvel::cli {

// True when standard input is a terminal (a person may be asked).
bool input_is_terminal();

// Turns the terminal's echo off for as long as it lives; does nothing when
// standard input is no terminal. `active()` tells whether it did.
class HiddenInput {
  public:
    HiddenInput();
    ~HiddenInput();
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;
    bool active() const { return active_; }

  private:
    unsigned long saved_ = 0;  // the terminal's mode before
    bool active_ = false;
};

// The permission bits ("0644") of a file that others than its owner may
// read, or empty when only the owner may (or the system grants reading by
// access lists that these bits do not show, as on Windows).
std::string readable_by_others(const std::string& path);

enum class SecretFileRead { ok, unreadable, not_regular, too_large };

// Reads a small file that holds a secret, whole, without ever waiting on it:
// only a regular file (a link is followed only to one) of at most `limit`
// bytes is read; a FIFO, a device or a directory is refused unopened or
// unread. `error` is the system's reason when the file cannot be read.
SecretFileRead read_secret_file(const std::string& path, size_t limit, std::string& text,
                                std::string& error);

}  // namespace carvel::cli
