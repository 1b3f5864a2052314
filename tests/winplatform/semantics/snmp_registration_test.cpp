// The SNMP sub-agent registration through the registry and service calls, on
// any machine the Win32 suites run on.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness/check.h"
#include "semantics/machine_control.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/snmp_registration.h"

namespace carvel::semantics {
namespace {

const std::string kAgentList(kSnmpAgentListPath);
constexpr const char* kVendorTree = "SOFTWARE\\Korrin";
constexpr const char* kAgentKey = "SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP\\CurrentVersion";
constexpr const char* kLibrary = "C:/inst\\bin\\kestrelsnmp.dll";

// Stores the text with its NUL, as values_of reads a REG_SZ back, so entries built here and
// entries read from the registry compare equal.
ValueEntry entry(const std::string& name, const std::string& text) {
    return {name, REG_SZ, string_data(text)};
}

// The entry an install is expected to add: a REG_SZ whose text is the agent key path.
ValueEntry ours(const std::string& name) {
    return entry(name, kAgentKey);
}

// A machine whose SNMP service lists the given agents, and no product keys.
bool prepare_agent_list(const std::vector<ValueEntry>& entries) {
    // Both trees go first, so keys left by an earlier case or row change neither the numbering nor
    // what the checks read; the vendor tree holds the agent key.
    remove_tree(HKEY_LOCAL_MACHINE, kAgentList);
    remove_tree(HKEY_LOCAL_MACHINE, kVendorTree);
    Key list(create_key(kAgentList));
    if (!list) {
        return false;
    }
    // Values are written in the given order; the first failing write returns false and leaves the
    // values written so far in place.
    for (const ValueEntry& value : entries) {
        if (RegSetValueExA(list.get(), value.name.c_str(), 0, value.type,
                           reinterpret_cast<const BYTE*>(value.data.data()),
                           static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS) {
            return false;
        }
    }
    return true;
}

// Sorted by name, so comparisons do not depend on the order the registry lists values in; empty
// when the list key does not open.
std::vector<ValueEntry> agent_list() {
    Key list;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kAgentList.c_str(), list.out()) != ERROR_SUCCESS) {
        return {};
    }
    return sorted(values_of(list.get()));
}

std::vector<ValueEntry> agent_key_values() {
    Key key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, kAgentKey, key.out()) != ERROR_SUCCESS) {
        return {};
    }
    return values_of(key.get());
}

bool set_agent_value(const char* name, const std::string& text) {
    Key key(create_key(kAgentKey));
    return key && set_string(key.get(), name, text) == ERROR_SUCCESS;
}

void cleanup() {
    remove_tree(HKEY_LOCAL_MACHINE, kAgentList);
    remove_tree(HKEY_LOCAL_MACHINE, kVendorTree);
}

// Each row gives the names already in the list and the name the install must add. The rows expect
// one more than the highest number read from a name. "10" beside "9" gives "11", so names compare
// as numbers, not as text. Names that read as no number, such as "alpha", count as none, so they
// and an empty list give "1". " 7x" beside "-12" gives "8", and "+4" beside "003" gives "5".
CHECK_CASE(Snmp, InstallNumbersTheEntryAfterTheHighestName) {
    struct Row {
        std::vector<std::string> names;
        std::string added;
    };
    const std::vector<Row> rows = {
        {{"1", "2"}, "3"},     {{"alpha", "beta"}, "1"}, {{}, "1"},
        {{" 7x", "-12"}, "8"}, {{"+4", "003"}, "5"},     {{"10", "9"}, "11"},
    };
    for (const Row& row : rows) {
        std::vector<ValueEntry> others;
        for (const std::string& name : row.names) {
            // The other entries point elsewhere, so only the install's own entry carries the agent
            // key path.
            others.push_back(entry(name, "SOFTWARE\\Other\\" + name));
        }
        REQUIRE(prepare_agent_list(others));
        CHECK_EQ(snmp_install("C:/inst"), 0);
        std::vector<ValueEntry> expected = others;
        expected.push_back(ours(row.added));
        CHECK_EQ(agent_list(), sorted(expected));
        // The install writes exactly one value, Pathname, whose text is the library path inside
        // the directory passed in.
        CHECK_EQ(agent_key_values(), std::vector<ValueEntry>{entry("Pathname", kLibrary)});
    }
    cleanup();
}

CHECK_CASE(Snmp, InstallWithoutTheAgentListWritesNothing) {
    REQUIRE(prepare_agent_list({}));
    // The first call already removed the vendor tree; removing the list too leaves a machine with
    // neither key, and the install then returns 1 and creates neither.
    remove_tree(HKEY_LOCAL_MACHINE, kAgentList);
    CHECK_EQ(snmp_install("C:/inst"), 1);
    CHECK(!key_present(kAgentList));
    CHECK(!key_present(kVendorTree));
}

CHECK_CASE(Snmp, ASecondInstallChangesNothingAndReportsIt) {
    REQUIRE(prepare_agent_list({entry("1", "SOFTWARE\\Other")}));
    CHECK_EQ(snmp_install("C:/inst"), 0);
    // The second install, from another directory, returns 1 and leaves the list and the first
    // install's Pathname as they were; no entry "3" appears.
    CHECK_EQ(snmp_install("D:/elsewhere"), 1);
    CHECK_EQ(agent_list(), sorted({entry("1", "SOFTWARE\\Other"), ours("2")}));
    CHECK_EQ(agent_key_values(), std::vector<ValueEntry>{entry("Pathname", kLibrary)});
    cleanup();
}

CHECK_CASE(Snmp, InstallKeepsAnExistingLibraryValue) {
    REQUIRE(prepare_agent_list({}));
    // A Pathname already present is not overwritten, and the install returns 1 for it.
    REQUIRE(set_agent_value("Pathname", "kept"));
    CHECK_EQ(snmp_install("C:/inst"), 1);
    CHECK_EQ(agent_list(), std::vector<ValueEntry>{ours("1")});  // the first step stays done
    CHECK_EQ(agent_key_values(), std::vector<ValueEntry>{entry("Pathname", "kept")});
    cleanup();
}

CHECK_CASE(Snmp, AnEntryTooLongForItsBufferEndsTheSearch) {
    // The walk stops at "2", whose data does not fit, so "2" is taken for the
    // new entry and exists; had it gone on, "3" would have made it "4".
    const std::vector<ValueEntry> entries = {entry("1", "SOFTWARE\\A"),
                                             entry("2", std::string(300, 'x')), entry("3", "B")};
    REQUIRE(prepare_agent_list(entries));
    // Created in the alphabetical order of their names, the entries are listed
    // in that order both where values keep their creation order (the
    // emulation, Windows in practice) and where they are sorted (Wine).
    // Windows promises no order, so another one skips the case.
    Key list;
    REQUIRE(RegOpenKeyA(HKEY_LOCAL_MACHINE, kAgentList.c_str(), list.out()) == ERROR_SUCCESS);
    // Compared unsorted, since the case needs the registry to list "2" before "3".
    if (values_of(list.get()) != entries) {
        SKIP_CASE("this machine lists the entries in an order of its own");
    }
    list.close();
    CHECK_EQ(snmp_install("C:/inst"), 1);
    CHECK_EQ(agent_list(), entries);
    // Once the walk has failed, the install stops before creating the agent key.
    CHECK(!key_present(kAgentKey));
    cleanup();
}

CHECK_CASE(Snmp, UninstallWithoutTheEntryKeepsTheAgentKey) {
    REQUIRE(prepare_agent_list({entry("1", "SOFTWARE\\Other")}));
    REQUIRE(set_agent_value("Pathname", kLibrary));
    // With no list entry naming the agent key, uninstall returns 1 and changes neither the list
    // nor the agent key's values.
    CHECK_EQ(snmp_uninstall(), 1);
    CHECK_EQ(agent_list(), std::vector<ValueEntry>{entry("1", "SOFTWARE\\Other")});
    CHECK_EQ(agent_key_values(), std::vector<ValueEntry>{entry("Pathname", kLibrary)});
    cleanup();
}

CHECK_CASE(Snmp, UninstallRemovesEveryEntryOfTheAgentAndItsSubtree) {
    // Entries 2 and 4 both name the agent key and both must go. Entry 5 carries the same text as
    // REG_EXPAND_SZ and must stay, so only REG_SZ entries match.
    REQUIRE(prepare_agent_list({entry("1", "SOFTWARE\\Other"),
                                ours("2"),
                                entry("3", "SOFTWARE\\Third"),
                                ours("4"),
                                {"5", REG_EXPAND_SZ, string_data(kAgentKey)}}));
    REQUIRE(set_agent_value("Pathname", kLibrary));
    // A sibling of the SNMP key below the same version key, which the uninstall must keep while it
    // removes the SNMP subtree.
    Key instance(create_key("SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d_s"));
    REQUIRE(instance);
    CHECK_EQ(snmp_uninstall(), 0);
    CHECK_EQ(agent_list(), sorted({entry("1", "SOFTWARE\\Other"),
                                   entry("3", "SOFTWARE\\Third"),
                                   {"5", REG_EXPAND_SZ, string_data(kAgentKey)}}));
    CHECK(!key_present("SOFTWARE\\Korrin\\Orbital\\7.0\\SNMP"));
    CHECK(key_present("SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d_s"));
    cleanup();
}

CHECK_CASE(Snmp, UninstallDeletesTheFileNamedByPathOnly) {
    // Two files, one named by each value, so the case can tell which value the uninstall follows.
    std::string by_path = scratch_directory() + "/named-by-path.dll";
    std::string by_pathname = scratch_directory() + "/named-by-pathname.dll";
    for (const std::string& file : {by_path, by_pathname}) {
        std::ofstream(file) << "agent";
    }
    REQUIRE(prepare_agent_list({ours("1")}));
    REQUIRE(set_agent_value("Pathname", by_pathname));
    CHECK_EQ(snmp_uninstall(), 0);
    CHECK(std::ifstream(by_pathname).good());  // only "Path" names a file to delete

    REQUIRE(prepare_agent_list({ours("1")}));
    REQUIRE(set_agent_value("Path", by_path));
    CHECK_EQ(snmp_uninstall(), 0);
    CHECK(!std::ifstream(by_path).good());

    // A file delete never takes a directory, even an empty one.
    std::string directory = scratch_directory() + "/agent-directory";
    REQUIRE(std::filesystem::create_directory(directory));
    REQUIRE(prepare_agent_list({ours("1")}));
    REQUIRE(set_agent_value("Path", directory));
    CHECK_EQ(snmp_uninstall(), 0);
    CHECK(std::filesystem::is_directory(directory));
    // The second uninstall already deleted by_path, so only by_pathname is left to remove.
    std::remove(by_pathname.c_str());
    cleanup();
}

CHECK_CASE(Snmp, UninstallStopsTheSnmpServiceOnlyWhenItRuns) {
    struct Row {
        DWORD before;
        DWORD after;
    };
    // Uninstall stops a running or paused service, leaves a starting one starting, and leaves a
    // stopped one stopped; in every row it returns 0.
    const std::vector<Row> rows = {{SERVICE_RUNNING, SERVICE_STOPPED},
                                   {SERVICE_PAUSED, SERVICE_STOPPED},
                                   {SERVICE_START_PENDING, SERVICE_START_PENDING},
                                   {SERVICE_STOPPED, SERVICE_STOPPED}};
    for (const Row& row : rows) {
        // On Windows the list lies below the service's own key, which goes
        // with the service: the service is removed first, then the list made.
        remove_service(kSnmpServiceName);
        // remove_service may return before the service is gone, so the row waits for it; a service
        // still marked for deletion cannot be created again.
        REQUIRE(uninstalled_soon(kSnmpServiceName));
        REQUIRE(prepare_agent_list({ours("1")}));
        Service manager(open_manager());
        Service snmp(CreateServiceA(
            manager.get(), kSnmpServiceName, "SNMP Service", SERVICE_ALL_ACCESS,
            SERVICE_WIN32_SHARE_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
            "C:\\Windows\\System32\\snmp.exe", nullptr, nullptr, nullptr, nullptr, nullptr));
        REQUIRE(snmp);
        // Puts the service into the row's starting state; a machine that cannot do so skips the
        // whole case.
        if (!set_service_state(kSnmpServiceName, row.before)) {
            SKIP_CASE("this machine cannot run the test service");
        }
        CHECK_EQ(snmp_uninstall(), 0);
        SERVICE_STATUS status{};
        CHECK(QueryServiceStatus(snmp.get(), &status));
        CHECK_EQ(status.dwCurrentState, row.after);
        set_service_state(kSnmpServiceName, SERVICE_STOPPED);  // a pending one cannot be deleted
        snmp.close();
        remove_service(kSnmpServiceName);
    }
    cleanup();
}

}  // namespace
}  // namespace carvel::semantics
