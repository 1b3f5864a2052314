/*
 * Keeps two mutex-guarded tables that map emulated registry-key and service handles to their
 * records. Each add hands out the next value of its table's counter, find returns a copy of the
 * record, and remove erases it. A handle is therefore valid from its add until its remove.
 */
#include "winplatform/posix/handle_table.h"

#include <map>
#include <mutex>

namespace carvel::emulation {

namespace {

// Numbers from a counter that only grows, spaced like real handles and far
// below the predefined registry roots.
template <typename Handle, typename Entry>
class HandleTable {
  public:
    // The first handle is 0x1000, the next 0x1004, and so on; the lock keeps two threads from
    // drawing the same value.
    Handle add(const Entry& entry) {
        std::lock_guard lock(mutex_);
        std::uintptr_t value = next_;
        next_ += 4;
        entries_.emplace(value, entry);
        return reinterpret_cast<Handle>(value);
    }
    std::optional<Entry> find(Handle handle) {
        std::lock_guard lock(mutex_);
        auto found = entries_.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == entries_.end()) {
            return std::nullopt;
        }
        return found->second;
    }
    bool remove(Handle handle) {
        std::lock_guard lock(mutex_);
        // True only when the handle was present, so a second close of the same handle returns
        // false.
        return entries_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

  private:
    std::mutex mutex_;
    std::uintptr_t next_ = 0x1000;
    std::map<std::uintptr_t, Entry> entries_;
};

HandleTable<HKEY, KeyHandle> key_handles;
HandleTable<SC_HANDLE, ServiceHandle> service_handles;

}  // namespace

HKEY add_key_handle(const KeyHandle& handle) {
    return key_handles.add(handle);
}

std::optional<KeyHandle> find_key_handle(HKEY handle) {
    return key_handles.find(handle);
}

bool remove_key_handle(HKEY handle) {
    return key_handles.remove(handle);
}

SC_HANDLE add_service_handle(const ServiceHandle& handle) {
    return service_handles.add(handle);
}

std::optional<ServiceHandle> find_service_handle(SC_HANDLE handle) {
    return service_handles.find(handle);
}

bool remove_service_handle(SC_HANDLE handle) {
    return service_handles.remove(handle);
}

std::size_t open_handle_count() {
    // Each table is locked separately, so the sum is not one snapshot if another thread adds or
    // removes handles in between.
    return key_handles.size() + service_handles.size();
}

}  // namespace carvel::emulation
