/*
 * Turns the emulated machine-state file into the text the platform tests compare whole, and builds
 * instance records for a test domain. Each text helper reads a fresh snapshot from
 * emulation::machine_state_path() on every call, so it sees every change made before that call. A
 * failed read returns "missing: " followed by the reader's error instead of a report, so a failed
 * comparison shows why.
 */
#include "platform_test_support.h"

#include "tools/machine_state_report.h"
#include "winplatform/posix/machine_state.h"
#include "winplatform/posix/machine_state_snapshot.h"

namespace carvel::testing {

std::string registry_text(const std::string& subtree) {
    machine_state::MachineSnapshot snapshot;
    std::string error;
    if (!machine_state::read_machine_snapshot(emulation::machine_state_path(), subtree, snapshot,
                                              error)) {
        return "missing: " + error;
    }
    // Only the keys of the snapshot are formatted here; the services are ignored.
    return machine_state::format_registry(snapshot.keys);
}

std::string services_text() {
    machine_state::MachineSnapshot snapshot;
    std::string error;
    // The subtree is empty here and only the services of the snapshot are formatted, so the
    // registry part of the read does not matter.
    if (!machine_state::read_machine_snapshot(emulation::machine_state_path(), "", snapshot,
                                              error)) {
        return "missing: " + error;
    }
    return machine_state::format_services(snapshot.services);
}

// The domain name is fixed to example.com; the other three fields come straight from the
// arguments.
InstanceSpec platform_spec(const char* server_root, const char* domain_root,
                           const char* server_id) {
    InstanceSpec spec;
    spec.server_root = server_root;
    spec.domain_root = domain_root;
    spec.domain_name = "example.com";
    spec.server_id = server_id;
    return spec;
}

}  // namespace carvel::testing
