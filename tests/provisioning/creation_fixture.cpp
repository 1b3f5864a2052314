#include "creation_fixture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "support/backup_store.h"

namespace fs = std::filesystem;

namespace carvel::testing {

CreationTest::CreationTest() {
    fs::create_directories(domain_);
}

InstanceSpec CreationTest::server_spec(const char* server_id) {
    InstanceSpec spec;
    spec.icu_lib = "/opt/icu/lib";
    spec.default_locale = "en_US";
    spec.webservices_lib = "/opt/ws/lib";
    spec.domain_root = domain_.c_str();
    spec.server_name = "www.example.com";
    spec.domain_name = "example.com";
    apply_instance_defaults(install_.server_root().c_str(), "www.example.com", spec);
    spec.server_id = server_id;
    spec.port = "8080";
    spec.doc_root = doc_root_.c_str();
    spec.java_home = "/usr/lib/jvm/java";
    spec.mail_host = "mail.example.com";
    spec.jms_port = "7676";
    spec.jms_user = "admin";
    spec.jms_password = "jms-secret";
    spec.brk_bin = "/opt/mq/bin";
    spec.brk_lib = "/opt/mq/lib";
    spec.orb_port = "3700";
    spec.install_config_root = "/opt/korrin/setup";
    spec.create_server_flag = 1;
    return spec;
}

InstanceSpec CreationTest::admin_spec() {
    InstanceSpec spec = server_spec("admin-server");
    spec.perl_home = "/usr/lib/perl";
    spec.admin_flag = 1;
    spec.create_server_flag = 0;
    spec.installed_packages[0] = 0;
    spec.port = "8888";
    spec.admin_user = "admin";
    spec.admin_password = "adminadmin";
    return spec;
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

namespace {

// The run of digits at `pos` replaced by "T"; `pos` moves past it.
void replace_number(std::string& line, size_t pos) {
    size_t end = pos;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) {
        ++end;
    }
    if (end > pos) {
        line.replace(pos, end - pos, "T");
    }
}

}  // namespace

std::string CreationTest::backup_index(const std::string& instance) const {
    // Entry lines: name:path:1:<time>:description; tag lines: <time>:items...
    std::istringstream in(read_file(instance + "/config/backup/backups.conf"));
    std::string out;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            replace_number(line, 0);
        } else if (size_t version = line.find(":1:"); version != std::string::npos) {
            replace_number(line, version + 3);
        }
        out += line + "\n";
    }
    return out;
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
