// Taking back the platform registration of a failed creation: the service it
// installed, the registry keys and values it wrote. The state of each key it
// is about to touch is noted before the service step, and undoing puts exactly
// that state back: a key that was not there is deleted, a value that was is
// restored. Nothing is inferred from names alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "provisioning/instance_spec.h"
#include "winplatform/service_control.h"
#include "winplatform/win32.h"

namespace carvel {

class RegistrationUndo {
  public:
    // Notes the service and the keys the service step of this instance writes.
    RegistrationUndo(const InstanceSpec& spec, bool is_server);

    // What the service step did to the service: called right after it.
    void service_installed(bool created) { service_created_ = created; }

    // Restores everything noted. Returns what could not be put back, one line
    // each (a key path or a service name with the reason).
    std::vector<std::string> undo();

    // What the registration left on the machine, for a caller that keeps the
    // remains: the service and the keys that were not there before.
    std::vector<std::string> remains() const;

  private:
    struct ValueState {
        std::string name;
        bool existed = false;
        DWORD type = 0;
        std::string data;
    };
    struct KeyState {
        std::string path;
        bool existed = false;
        std::vector<ValueState> values;
        std::vector<std::string> missing_parents;  // made along with the key, outermost first
    };

    static KeyState note_key(std::string path, std::initializer_list<const char*> values);
    static bool restore_key(const KeyState& key);

    std::string service_name_;
    std::optional<ServiceConfig> replaced_service_;  // an earlier service of this instance
    bool service_created_ = false;
    std::vector<KeyState> keys_;  // in the order they are written
};

}  // namespace carvel
