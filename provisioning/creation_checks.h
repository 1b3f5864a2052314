// What a creation tests before its first directory, file, key or service:
// the installation, the record, the names Windows derives from it and their
// lengths, and the services already on the machine. A refusal changes nothing.
#pragma once

#include <cstddef>

#include "provisioning/instance_spec.h"
#include "support/error_message.h"

namespace carvel {

// The longest service name: a registry key name holds at most 255 characters,
// and the service's name is the name of its instance and event-log keys.
inline constexpr size_t kMaxServiceNameLength = 255;
// The service manager's limit for a display name.
inline constexpr size_t kMaxDisplayNameLength = 256;
// An identifier that still fits a file name as "broken.<id>.<n>", the name a
// failed creation of the form is moved aside to.
inline constexpr size_t kMaxServerIdLength = 240;

// The first failing test as a message from provisioning_catalog (which must be
// open; without it the server root is no installation):
// validate_instance, then an identifier Windows would alter or reserve
// (ERR_SERVER_ID_TRAILING_DOT, ERR_WINDOWS_RESERVED_NAME), the domain's
// holding name (ERR_DOMAIN_ROOT_NO_NAME, ERR_ILLEGAL_DOMAIN_DIRECTORY), an
// instance directory of the installation itself (ERR_INSTANCE_IN_INSTALLATION), the
// lengths (ERR_SERVER_ID_TOO_LONG, ERR_NAME_TOO_LONG), then the machine: a
// service of the same name (ERR_SERVICE_EXISTS; for the administration server
// only when it belongs to another instance, ERR_SERVICE_OF_OTHER_INSTANCE), a
// service with the same display name (ERR_DISPLAY_NAME_IN_USE), a busy service
// manager (ERR_MACHINE_STATE_BUSY).
ErrorMessage check_creation(const InstanceSpec& spec, bool is_server);

// True for the names Windows keeps for devices: CON, PRN, AUX, NUL, COM1 to
// COM9, LPT1 to LPT9, in any case, also followed by an extension.
bool is_windows_device_name(const char* name);

}  // namespace carvel
