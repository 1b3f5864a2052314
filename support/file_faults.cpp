// The fault hook of the file utilities: the armed failures, and the lookup
// in the platform's table of replaceable calls.
#include "support/file_faults.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "support/file_system_calls.h"

namespace carvel {

namespace {

// One slot per FileCall value, indexed by its underlying number: create, write, flush and rename.
constexpr size_t kKinds = 4;

// Calls left until the failure (0: none armed), the errno it carries, and
// the only target whose calls count (empty: any).
struct ArmedFault {
    int remaining = 0;
    int error = 0;
    std::string target;
};

std::mutex fault_mutex;
std::array<ArmedFault, kKinds> armed_faults;
// Read without the lock on every call: nothing armed is the common case.
std::atomic<int> armed_count{0};

// Linear search by exact name in the platform table; null for an unknown name, which the callers
// turn into ENOENT or a null call.
SystemCallSlot* find_slot(const char* name) {
    for (SystemCallSlot& slot : platform_system_calls()) {
        if (std::strcmp(slot.name, name) == 0) {
            return &slot;
        }
    }
    return nullptr;
}

// Called only with fault_mutex held; recounts the armed slots so that injected_fault's check
// without the lock skips the mutex once nothing is armed.
void count_armed() {
    int count = 0;
    for (const ArmedFault& fault : armed_faults) {
        count += fault.remaining > 0 ? 1 : 0;
    }
    armed_count = count;
}

}  // namespace

void fail_file_call(FileCall call, int nth, int error, std::string_view target) {
    std::lock_guard lock(fault_mutex);
    ArmedFault& fault = armed_faults[static_cast<size_t>(call)];
    // A zero or negative nth disarms the kind instead of arming it.
    fault.remaining = nth > 0 ? nth : 0;
    fault.error = error;
    fault.target = target;
    count_armed();
}

void clear_file_faults() {
    std::lock_guard lock(fault_mutex);
    for (ArmedFault& fault : armed_faults) {
        fault.remaining = 0;
    }
    count_armed();
}

bool file_fault_pending(FileCall call) {
    std::lock_guard lock(fault_mutex);
    return armed_faults[static_cast<size_t>(call)].remaining > 0;
}

int injected_fault(FileCall call, std::string_view target) {
    if (armed_count == 0) {
        return 0;
    }
    std::lock_guard lock(fault_mutex);
    ArmedFault& fault = armed_faults[static_cast<size_t>(call)];
    // A call for another target neither fires nor uses up the countdown.
    if (fault.remaining == 0 || (!fault.target.empty() && fault.target != target)) {
        return 0;
    }
    // Example: with nth 3, the first two matching calls go through, and the third returns the
    // errno and leaves the kind disarmed.
    if (--fault.remaining > 0) {
        return 0;
    }
    // Recounted only when the fault fires, because only then does remaining reach zero.
    count_armed();
    return fault.error;
}

int set_file_system_call(const char* name, SystemCall replacement) {
    if (name == nullptr) {
        for (SystemCallSlot& slot : platform_system_calls()) {
            slot.current = slot.original;
        }
        return 0;
    }
    SystemCallSlot* slot = find_slot(name);
    if (slot == nullptr) {
        return ENOENT;
    }
    slot->current = replacement != nullptr ? replacement : slot->original;
    return 0;
}

SystemCall get_file_system_call(const char* name) {
    SystemCallSlot* slot = name != nullptr ? find_slot(name) : nullptr;
    return slot != nullptr ? slot->current : nullptr;
}

const char* next_file_system_call(const char* name) {
    std::span<SystemCallSlot> slots = platform_system_calls();
    if (name == nullptr) {
        return slots.empty() ? nullptr : slots.front().name;
    }
    // The loop stops one short of the end, so both the last name and an unknown name give null.
    for (size_t index = 0; index + 1 < slots.size(); ++index) {
        if (std::strcmp(slots[index].name, name) == 0) {
            return slots[index + 1].name;
        }
    }
    return nullptr;
}

}  // namespace carvel
