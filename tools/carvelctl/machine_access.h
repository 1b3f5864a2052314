// The machine whose registry and services carvelctl reads: the emulated
// machine state here, the registry and service manager of Windows there.
// One implementation per platform (posix/, windows/).
#pragma once

#include <string>

#include "winplatform/posix/machine_state_snapshot.h"

namespace carvel::cli {

// How help texts and messages name it.
std::string machine_description();

// Where this run reads it, for a message that must name it: the state file
// here, the machine's registry on Windows.
std::string machine_place();

// True when nothing was ever registered on this machine, so that reading it
// shows an empty machine instead of making a state to read.
bool machine_is_new();

// From here on the machine is only read: a state that does not exist reads as
// an empty machine, and no file or folder is made for it (Windows: its
// registry and service manager are read as they are).
void read_machine_only();

// A read-only picture of every service and, `with_registry`, of the
// registry from `subtree` (a path below HKEY_LOCAL_MACHINE, empty for all).
// False with a reason, and with the place it read in `where`, when it cannot
// be read.
bool read_machine(const std::string& subtree, bool with_registry,
                  machine_state::MachineSnapshot& snapshot, std::string& where, std::string& error);

}  // namespace carvel::cli
