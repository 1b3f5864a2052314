// What carvelctl asks of the terminal and of a password file's permissions.
// One implementation per platform (posix/, windows/).
#pragma once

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

}  // namespace carvel::cli
