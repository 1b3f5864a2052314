/*
 * Provides the creation tests' fixture on a private copy of the installation. The constructor
 * makes the domain directory, and the record builders hand the fixture's root, domain and document
 * paths to the sample records. The views read the disk: `tree` lists a directory, and
 * `machine_picture` describes the copy's files and then the emulated registry and services in one
 * text. Tests take a picture before a call and compare it with one taken after. `recorded_names`
 * lists what a backup index holds.
 */
#include "creation_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "fixtures/expected_server_files.h"
#include "fixtures/sample_specs.h"
#include "support/backup_store.h"
#include "winplatform/posix/machine_state_snapshot.h"

namespace fs = std::filesystem;

namespace carvel::testing {

CreationTest::CreationTest() {
    fs::create_directories(domain_);
}

InstanceSpec CreationTest::server_spec(const char* server_id) {
    return sample_server_spec(install_.server_root().c_str(), domain_.c_str(), doc_root_.c_str(),
                              server_id);
}

InstanceSpec CreationTest::admin_spec() {
    return sample_admin_spec(install_.server_root().c_str(), domain_.c_str(), doc_root_.c_str());
}

bool CreationTest::exists(const std::string& path) const {
    std::error_code ignored;
    // Uses symlink_status so a link whose target is missing still counts as existing. A missing
    // path reports not_found instead of throwing.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::vector<std::string> CreationTest::tree(const std::string& dir) const {
    std::vector<std::string> entries;
    std::error_code error;
    // Iteration ends at the first error, so a missing directory gives an empty list instead of an
    // exception.
    for (auto it = fs::recursive_directory_iterator(dir, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string relative = fs::relative(it->path(), dir).string();
        entries.push_back(it->is_directory() ? relative + "/" : relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string CreationTest::backup_index(const std::string& instance) const {
    return mask_backup_index_times(read_file(instance + "/config/backup/backups.conf"));
}

std::string CreationTest::machine_picture() const {
    std::string picture;
    std::vector<std::string> entries;
    std::error_code error;
    // `state` is the machine state database path from the environment.
    const std::string state = std::getenv("KORRIN_MACHINE_STATE");
    for (auto it = fs::recursive_directory_iterator(install_.dir(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string path = it->path().string();
        // This is a prefix test, so any file whose path begins with the state path is skipped as
        // well.
        if (path.rfind(state, 0) == 0) {
            continue;  // the machine state is pictured by its contents below
        }
        fs::file_status status = fs::symlink_status(it->path());
        // The type and permission bits are written as numbers, so a mode change alone changes the
        // picture.
        std::string line = path + " " + std::to_string(static_cast<int>(status.type())) + " " +
                           std::to_string(static_cast<unsigned>(status.permissions()));
        if (fs::is_symlink(status)) {
            line += " -> " + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(status)) {
            const std::string bytes = read_file(path);
            // The size plus std::hash of the bytes stand in for the contents. Equal pictures mean
            // equal sizes and hashes.
            line += " " + std::to_string(bytes.size()) + " bytes, hash " +
                    std::to_string(std::hash<std::string>{}(bytes));
        }
        entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    for (const std::string& entry : entries) {
        picture += entry + "\n";
    }
    // A machine state not made yet is a machine without keys of ours.
    machine_state::MachineSnapshot snapshot;
    std::string reason;
    // A state that exists but cannot be read ends the picture with the reason, and no keys or
    // services are listed.
    if (fs::exists(state) && !machine_state::read_machine_snapshot(state, "", snapshot, reason)) {
        return picture + "machine state unreadable: " + reason;
    }
    for (const machine_state::RegistryKey& key : snapshot.keys) {
        // Keys with no backslash in their path and no values are left out.
        if (key.path.find('\\') == std::string::npos && key.values.empty()) {
            continue;  // the root keys every machine state has
        }
        picture += "key " + key.path + "\n";
        for (const machine_state::RegistryValue& value : key.values) {
            picture +=
                "  " + value.name + " " + std::to_string(value.type) + " " + value.data + "\n";
        }
    }
    for (const machine_state::ServiceEntry& service : snapshot.services) {
        picture += "service " + service.name + " | " + service.display_name + " | " +
                   service.binary_path + "\n";
    }
    return picture;
}

// Opens the index with "/" as root. An index that does not open yields an empty list, and an
// opened store is closed once its names are copied.
std::vector<std::string> recorded_names(const std::string& index_path) {
    std::vector<std::string> names;
    auto store = open_backup_store("/", index_path.c_str(), true);
    if (store != nullptr) {
        for (const BackupEntry& entry : store->entries) {
            names.push_back(entry.name);
        }
        close_backup_store(std::move(store));
    }
    return names;
}

}  // namespace carvel::testing
