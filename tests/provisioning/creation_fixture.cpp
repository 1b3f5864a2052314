#include "creation_fixture.h"

#include <algorithm>
#include <filesystem>

#include "fixtures/expected_server_files.h"
#include "fixtures/sample_specs.h"
#include "support/backup_store.h"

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
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::vector<std::string> CreationTest::tree(const std::string& dir) const {
    std::vector<std::string> entries;
    std::error_code error;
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
