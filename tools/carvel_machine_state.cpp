// Prints the emulated machine state for people: the registry (or a subtree)
// in the .reg text format and the services with their parameters and state.
// Usage: carvel_machine_state [registry [KEY] | services]
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/machine_state_report.h"
#include "winplatform/posix/machine_state.h"
#include "winplatform/posix/machine_state_snapshot.h"

namespace {

// The usage text names the environment variable that chooses the state file, and the default path
// used without it.
void print_usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [registry [KEY] | services]\n"
                 "Prints the machine state in %s (default %s):\n"
                 "  registry [KEY]  the registry, or the subtree of KEY, as a .reg file\n"
                 "  services        the services with their parameters and state\n"
                 "With no argument it prints both.\n",
                 program, carvel::emulation::kMachineStateVariable,
                 carvel::emulation::kDefaultMachineStatePath);
}

// "HKEY_LOCAL_MACHINE\x", "HKLM\x" and "x" all name x below the root.
std::string below_root(std::string key) {
    // A prefix counts only when it is followed by a backslash or the end. For example, "HKLMX\a"
    // matches neither prefix and is returned whole, while "HKLM" alone gives an empty key, the
    // whole registry.
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKLM"}) {
        size_t length = std::strlen(root);
        if (key.compare(0, length, root) == 0 && (key.size() == length || key[length] == '\\')) {
            // length + 1 skips the backslash, so "HKLM\Software" becomes "Software".
            return key.size() == length ? std::string() : key.substr(length + 1);
        }
    }
    return key;
}

}  // namespace

int main(int argc, char** argv) {
    bool registry = true;
    bool services = true;
    std::string subtree;
    // "registry" with at most one key prints only the registry, and "services" alone prints only
    // the services. No argument prints both; anything else, such as "registry a b", prints usage
    // and exits with 2.
    if (argc >= 2 && std::strcmp(argv[1], "registry") == 0 && argc <= 3) {
        services = false;
        subtree = argc == 3 ? below_root(argv[2]) : "";
    } else if (argc == 2 && std::strcmp(argv[1], "services") == 0) {
        registry = false;
    } else if (argc != 1) {
        print_usage(argv[0]);
        return 2;
    }
    carvel::machine_state::MachineSnapshot snapshot;
    std::string error;
    std::string path = carvel::emulation::machine_state_path();
    // An empty subtree reads the whole registry. When the read fails, the reader's error is
    // printed and the program exits with 1.
    if (!carvel::machine_state::read_machine_snapshot(path, subtree, snapshot, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    if (registry) {
        std::fputs(carvel::machine_state::format_registry(snapshot.keys).c_str(), stdout);
    }
    // The separator line is printed only when both parts are printed.
    if (registry && services) {
        std::fputs("; Services\n\n", stdout);
    }
    if (services) {
        std::fputs(carvel::machine_state::format_services(snapshot.services).c_str(), stdout);
    }
    return 0;
}
