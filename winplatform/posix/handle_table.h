// The process's open registry and service handles. Handle values are never
// reused, so a closed or foreign handle is always recognised as invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "winplatform/posix/win32_api.h"

namespace carvel::emulation {

struct KeyHandle {
    std::int64_t key_id = 0;
    REGSAM granted = 0;
    std::int64_t generation = 0;  // the state file it belongs to
};

struct ServiceHandle {
    bool manager = false;
    std::int64_t service_id = 0;  // 0 for the manager
    DWORD granted = 0;
    std::int64_t generation = 0;
};

HKEY add_key_handle(const KeyHandle& handle);
std::optional<KeyHandle> find_key_handle(HKEY handle);
bool remove_key_handle(HKEY handle);

SC_HANDLE add_service_handle(const ServiceHandle& handle);
std::optional<ServiceHandle> find_service_handle(SC_HANDLE handle);
bool remove_service_handle(SC_HANDLE handle);

// Registry and service handles that this process holds open.
std::size_t open_handle_count();

}  // namespace carvel::emulation
