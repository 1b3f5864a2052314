// list: every registered instance of the machine with its domain, port,
// service state and directory, also one whose directory is gone.
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "carvelctl_fixture.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/win32.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// Registers the admin server and s1 to s3 on fixed ports, then deletes s3's directory and marks
// s2's service running, so each listing test sees a stopped, a running and a missing instance
// together.
class ListCommand : public CarvelctlTest {
  protected:
    void SetUp() override {
        fs::create_directories(domain_);
        // The admin server is created before the servers, and the expected table lists it first,
        // on port 8888.
        ASSERT_EQ(run_carvelctl(admin_arguments()).status, 0);
        // Fixed ports rather than free_port() let the expected output spell each port out: 8081,
        // 8082, 8083.
        for (const auto& [id, port] : {std::pair{"s1", 8081}, {"s2", 8082}, {"s3", 8083}}) {
            std::vector<std::string> arguments = server_arguments(id, port);
            ProgramRun run = run_carvelctl(arguments);
            ASSERT_EQ(run.status, 0) << run.err;
        }
        // Only the directory goes; s3's registration stays, so list still shows s3, with "-" for
        // its port and "(missing)" after its directory.
        fs::remove_all(domain_ + "/s3");
        // This changes the emulated machine state directly, so s2 is the only instance whose state
        // reads "running".
        ASSERT_TRUE(machine_control::set_service_state("KorrinOrbital7.0-d1_s2", SERVICE_RUNNING));
    }
};

TEST_F(ListCommand, ShowsEveryRegisteredInstance) {
    ProgramRun run = run_carvelctl({"list"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string d = domain_;
    // The output is compared whole, so any change to the column widths, the column order or the
    // row order fails the test.
    EXPECT_EQ(run.out,
              "ID            DOMAIN  PORT  STATE    SERVICE                           DIRECTORY\n"
              "admin-server  d1      8888  stopped  KorrinOrbital7.0-d1_admin-server  " +
                  d +
                  "/admin-server\n"
                  "s1            d1      8081  stopped  KorrinOrbital7.0-d1_s1            " +
                  d +
                  "/s1\n"
                  "s2            d1      8082  running  KorrinOrbital7.0-d1_s2            " +
                  d +
                  "/s2\n"
                  "s3            d1      -     stopped  KorrinOrbital7.0-d1_s3            " +
                  d + "/s3 (missing)\n");
}

TEST_F(ListCommand, JsonAndTheDomainFilter) {
    // The trailing slash on the domain root must not stop d1's four instances (admin-server, s1,
    // s2, s3) from matching.
    ProgramRun run = run_carvelctl({"list", "--json", "--domain-root", domain_ + "/"});
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json instances = nlohmann::json::parse(run.out)["instances"];
    // The array keeps the table's order: 0 is admin-server, 1 is s1, 2 is s2 and 3 is s3.
    ASSERT_EQ(instances.size(), 4u);
    // For the missing directory, the JSON gives directory_exists false and an empty http_port,
    // where the table prints "-".
    EXPECT_EQ(instances[3], nlohmann::json({{"server_id", "s3"},
                                            {"domain", "d1"},
                                            {"instance_directory", domain_ + "/s3"},
                                            {"directory_exists", false},
                                            {"http_port", ""},
                                            {"service_name", "KorrinOrbital7.0-d1_s3"},
                                            {"service_state", "stopped"}}));
    EXPECT_EQ(instances[2]["service_state"], "running");
    // http_port is a JSON string, not a number.
    EXPECT_EQ(instances[1]["http_port"], "8081");

    fs::create_directories(install_.path("domains/d2"));
    // d2 exists but no instance is registered under it, so the filter gives an empty array rather
    // than dropping the key.
    ProgramRun other =
        run_carvelctl({"list", "--json", "--domain-root", install_.path("domains/d2")});
    EXPECT_EQ(nlohmann::json::parse(other.out)["instances"], nlohmann::json::array());
}

// Every entry below the test directory with a digest of its bytes, the
// machine state's database and log included (not its shared-memory index,
// which any reader rewrites).
std::map<std::string, std::string> every_byte(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string path = entry.path().string();
        // A path shorter than five characters cannot end in "-shm" after a name. For
        // "state.db-shm", the last four characters match and the entry is skipped.
        if (path.size() > 4 && path.compare(path.size() - 4, 4, "-shm") == 0) {
            continue;
        }
        // Anything that is not a regular file, a directory included, gets the same marker, so
        // making or removing one still shows in the map.
        const std::string bytes = entry.is_regular_file() ? read_file(path) : "<dir>";
        // Size plus hash stands for the bytes, so comparing two maps compares contents without
        // keeping the contents.
        files[path] =
            std::to_string(bytes.size()) + " " + std::to_string(std::hash<std::string>{}(bytes));
    }
    return files;
}

// A dry run rehearses the creation and changes no byte of the machine.
TEST_F(ListCommand, DryRunListsWhatACreationWouldMakeAndChangesNothing) {
    ASSERT_EQ(run_carvelctl({"list"}).status, 0);  // the state file settled
    const auto before = every_byte(install_.dir());
    // s4 does not exist yet, so the dry run lists the directory, two of its files, the service and
    // the registry key that a creation would make.
    std::vector<std::string> arguments = server_arguments("s4", 8084);
    arguments.push_back("--dry-run");
    ProgramRun run = run_carvelctl(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string i = domain_ + "/s4";
    for (const std::string& line :
         {std::string("Dry run, nothing changed. The creation would make:\n"), "  " + i + "\n",
          "  " + i + "/config/server.xml\n", "  " + i + "/bin/startserv.bat\n",
          std::string("  service KorrinOrbital7.0-d1_s4\n"),
          std::string("  registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin\\Orbital\\7.0\\"
                      "KorrinOrbital7.0-d1_s4\n")}) {
        // Each expected line is searched for on its own, so other lines in the output and the
        // order of the lines are not checked.
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    }
    EXPECT_EQ(run.out.find("(replaced)"), std::string::npos) << run.out;

    // A creation the checks refuse is refused in the dry run too.
    std::vector<std::string> again = server_arguments("s1", 8091);
    // s1 is registered already, so the dry run meets the same check as a real creation would and
    // fails with status 1.
    again.push_back("--dry-run");
    ProgramRun refused = run_carvelctl(again);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("ERR_SERVICE_EXISTS"), std::string::npos) << refused.err;
    // The snapshot covers both the accepted dry run and the refused one, so neither of them may
    // change a byte.
    EXPECT_EQ(every_byte(install_.dir()), before);
}

// The removals' dry runs name what the real run would remove.
TEST_F(ListCommand, RemovalDryRunsNameWhatWouldGo) {
    ASSERT_EQ(run_carvelctl({"list"}).status, 0);
    const auto before = every_byte(install_.dir());
    ProgramRun one =
        run_carvelctl({"remove-instance", "s1", "--purge", "--domain-root", domain_, "--dry-run"});
    EXPECT_EQ(one.status, 0) << one.err;
    // The removal lists the service, then the product key, then the event-log key, and the
    // directory last; the comparison is exact.
    EXPECT_EQ(one.out,
              "Dry run, nothing changed. The removal would remove:\n"
              "  service KorrinOrbital7.0-d1_s1\n"
              "  registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin\\Orbital\\7.0\\"
              "KorrinOrbital7.0-d1_s1\n"
              "  registry key HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\"
              "EventLog\\Application\\KorrinOrbital7.0-d1_s1\n"
              "  " +
                  domain_ + "/s1\n");
    ProgramRun all = run_carvelctl({"remove-all", "--dry-run", "--json"});
    EXPECT_EQ(all.status, 0) << all.err;
    nlohmann::json lines = nlohmann::json::parse(all.out)["would_change"];
    // There are three entries per registration (service, product key, event-log key) for
    // admin-server, s1, s2 and s3, which gives 12, plus one vendor key for 13; no directory is
    // listed.
    EXPECT_EQ(lines.size(), 4u * 3u + 1u);  // four registrations and the vendor key
    EXPECT_EQ(lines.back(), "registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin\\Orbital\\7.0");
    ProgramRun store = run_carvelctl(
        {"config-store", install_.path("store/new"), "--server-root", root_, "--dry-run"});
    EXPECT_EQ(store.status, 0) << store.err;
    // "store" does not exist yet, so it is listed before store/new and the two marker files.
    EXPECT_EQ(store.out, "Dry run, nothing changed. The configuration store would get:\n  " +
                             install_.path("store") + "\n  " + install_.path("store/new") + "\n  " +
                             install_.path("store/new/domains.bin") + "\n  " +
                             install_.path("store/new/domains.lck") + "\n");
    EXPECT_EQ(every_byte(install_.dir()), before);
}

}  // namespace
}  // namespace carvel::testing
