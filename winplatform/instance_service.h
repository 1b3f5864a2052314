// The Windows service of an instance: its name, its installation together with
// the instance's registry record and event-log source, and the start and stop
// scripts in the instance's bin directory.
#pragma once

#include <string>

#include "provisioning/instance_spec.h"
#include "support/error_message.h"

namespace carvel {

// "Korrin Orbital 7 (<domain>:<server id>)", or with "Admin Server" for the
// administration server.
std::string service_display_name(const InstanceSpec& spec, bool is_server);

// "<server root>/bin/nimbusd-wdog.exe", in double quotes when the server root
// holds a space.
std::string service_program_path(const char* server_root);

// Creates the service named after the instance's configuration directory,
// records the instance in the registry and the event log, and writes the
// scripts; sets spec.service_name. A server instance whose service exists
// fails with ERR_SERVICE_EXISTS; an existing administration service is
// replaced. Other messages: ERR_INSTALL_SERVICE, those of
// write_instance_registry, ERR_FILE_CREATE, ERR_FILE_WRITE. Tells, when a
// place is given, whether this call created the service (also on failure).
ErrorMessage install_instance_service(InstanceSpec& spec, bool is_server,
                                      bool* service_created = nullptr);

// bin/startserv.bat, then bin/stopserv.bat.
ErrorMessage write_service_scripts(const InstanceSpec& spec, bool is_server);

// Writes the one line "net <verb> <service name>" to the script at
// `script_path` below the instance directory, replacing an existing one
// whole (a link there is replaced, not followed).
ErrorMessage write_service_script(const char* verb, const InstanceSpec& spec,
                                  const char* script_path, bool is_server);

// The service name as one argument of a cmd.exe line: in double quotes when
// it holds a character that cmd.exe splits at or interprets, else unchanged.
std::string script_argument(const std::string& name);

}  // namespace carvel
