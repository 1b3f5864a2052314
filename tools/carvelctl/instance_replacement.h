// Making room for a creation over an existing instance directory, and putting
// the old configuration back when the creation fails: shared by create-server,
// create-admin and apply.
#pragma once

#include <string>

#include "provisioning/instance_spec.h"
#include "support/error_message.h"
#include "tools/carvelctl/command_output.h"

namespace carvel::cli {

// The checks of the creation itself (check_creation), with the messages of the
// installation's catalogue, run before anything is moved: a refused creation
// must find the instance directory as it was.
ErrorMessage creation_refusal(const InstanceSpec& spec, bool server);

// Makes room for the creation of the instance in its directory. A directory
// that exists already is taken over only when a creation made it (its backup
// index records its files) and no other registration names it, and only with
// `replace`, which first keeps its config/ whole beside it as
// config.replaced-<UTC time>, named in `kept` (a dry run only names it).
// False with the reason for the user; nothing is then changed.
bool make_room(const InstanceSpec& spec, bool server, bool replace, bool dry_run, std::string& kept,
               std::string& error);

// After a failed creation (undone or not) the kept config/ goes back when
// nothing took its place; otherwise the user hears where it stays.
void restore_config(const std::string& directory, const std::string& kept, CommandOutput& output);

}  // namespace carvel::cli
