/*
 * Builds domain files and observes the machine for the plan and apply tests. instance_table and
 * absent_table produce [[instance]] tables as text; write_domain puts a fixed header with the
 * test's roots and defaults before them, replaces the DOCS and ADMIN_PW markers with real paths
 * and writes the file under install_. SetUp empties the machine and recreates the domain root
 * before each test. picture records files, services and registry as one text for before-and-after
 * comparisons, and by_id reads per-instance fields from carvelctl's JSON.
 */
#include "domain_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

namespace carvel::testing {

namespace fs = std::filesystem;

// For example, ("a", 18080) gives [[instance]], server_id = "a", port = 18080 and doc_root =
// "DOCS/a", each on its own line, then extra verbatim.
std::string instance_table(const std::string& id, int port, const std::string& extra) {
    return "[[instance]]\nserver_id = \"" + id + "\"\nport = " + std::to_string(port) +
           "\ndoc_root = \"DOCS/" + id + "\"\n" + extra;
}

std::string absent_table(const std::string& id, bool purge) {
    return "[[instance]]\nserver_id = \"" + id + "\"\nstate = \"absent\"\n" +
           (purge ? "purge = true\n" : "");
}

// ASSERT stops the test if remove-all fails. The administrator password file is written with mode
// 0600 for kAdminTable's ADMIN_PW to name.
void DomainTest::SetUp() {
    ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0);
    write_secret(install_.path("admin.pw"), "adminadmin\n", 0600);
    fs::create_directories(domain_);
}

std::string DomainTest::write_domain(const std::string& name,
                                     const std::vector<std::string>& tables) {
    std::string text = "server_root = \"" + root_ + "\"\ndomain_root = \"" + domain_ +
                       "\"\n\n[defaults]\nserver_name = \"web1.example.com\"\n"
                       "java_home = \"/opt/java\"\njms_port = 7676\njms_user = \"mq\"\n"
                       "jms_password_env = \"JMS_PW\"\nbrk_bin = \"/opt/mq/bin\"\n"
                       "brk_lib = \"/opt/mq/lib\"\norb_port = 3700\n"
                       "webservices_lib = \"/opt/ws\"\nicu_lib = \"/opt/icu\"\n"
                       "perl_home = \"/opt/perl\"\ninstall_config_root = \"/etc/korrin\"\n"
                       "default_locale = \"en_US\"\n";
    // The table is taken by copy so replacing markers leaves the caller's text intact. Searching
    // again at at + value.size() skips the inserted path, which could itself contain a marker and
    // would otherwise be replaced again.
    for (std::string table : tables) {
        for (const auto& [marker, value] : {std::pair<std::string, std::string>{"DOCS", docs_},
                                            {"ADMIN_PW", install_.path("admin.pw")}}) {
            for (size_t at = table.find(marker); at != std::string::npos;
                 at = table.find(marker, at + value.size())) {
                table.replace(at, marker.size(), value);
            }
        }
        text += "\n" + table;
    }
    const std::string path = install_.path(name);
    write_file(path, text);
    return path;
}

// The header's defaults name JMS_PW as the jms password variable, so every run gets this value
// unless a test passes other settings.
RunSettings DomainTest::settings() {
    return with_env("JMS_PW", "mq-secret");
}

ProgramRun DomainTest::run(const std::vector<std::string>& arguments) const {
    return run_carvelctl(arguments, settings());
}

// An error_code walk leaves a root that is missing or unreadable out of the picture instead of
// throwing. lstat describes a link itself rather than its target.
std::string DomainTest::picture() const {
    std::string text;
    for (const std::string& top : {domain_, docs_}) {
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(top, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            struct stat info {};
            lstat(it->path().c_str(), &info);
            text += it->path().string() + " " + std::to_string(info.st_mtim.tv_sec) + "." +
                    std::to_string(info.st_mtim.tv_nsec) + " " + std::to_string(info.st_size) +
                    "\n";
        }
    }
    return text + services() + run_carvelctl({"state", "registry"}).out;
}

// parse with exceptions off marks invalid JSON as discarded, so output that is not JSON, or has no
// "instances", yields an empty map. A repeated server_id keeps its last value.
std::map<std::string, std::string> DomainTest::by_id(const std::string& json, const char* key) {
    std::map<std::string, std::string> found;
    nlohmann::json result = nlohmann::json::parse(json, nullptr, false);
    if (result.is_discarded() || !result.contains("instances")) {
        return found;
    }
    for (const nlohmann::json& entry : result["instances"]) {
        found[entry["server_id"]] = entry[key];
    }
    return found;
}

}  // namespace carvel::testing
