// Guarantees of the emulated machine beyond the Win32 calls themselves: where
// the state lives, how it survives and is shared, its fixed root, and the
// test control.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/temp_install.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/posix/machine_state.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/win32.h"

namespace carvel {
namespace {

using machine_control::InjectedFailure;
using semantics::create_key;
using semantics::Key;
using semantics::key_present;
using semantics::set_string;
using semantics::subkey_names;
using testing::TempInstall;

// Creates the service "CarvelViewed" in the current state file, so the viewer has something to
// list, and tells whether the creation succeeded.
bool create_service_for_viewer() {
    semantics::Service manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    semantics::Service service(CreateServiceA(manager.get(), "CarvelViewed", "Carvel Viewed",
                                              SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "p.exe",
                                              nullptr, nullptr, nullptr, nullptr, nullptr));
    return static_cast<bool>(service);
}

// Returns a file's permission bits, with the type bits masked off by 07777. A failed stat is
// reported with its path and leaves the mode at 0.
mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The state file and its directory appear only at the first call, here the key creation, at the
// path the variable names.
TEST(MachineState, IsCreatedOwnerOnlyWhereTheVariableSays) {
    TempInstall install;
    std::string path = install.path("state/machine/state.db");
    setenv("KORRIN_MACHINE_STATE", path.c_str(), 1);
    Key key(create_key("SOFTWARE\\Korrin"));
    ASSERT_TRUE(key);
    key.close();
    // Owner read and write only. The directory is owner-only too, and the -wal companion gets the
    // same mode as the data it holds.
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(install.path("state/machine")), 0700u);
    EXPECT_EQ(mode_of(path + "-wal"), 0600u);
}

// What a shell command prints, with its exit status.
std::string run_shell(const std::string& command, int& status) {
    // Reads the command's whole standard output until end of file. status is pclose's wait status,
    // which is 0 when the command exited with 0, or -1 when popen fails.
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return output;
    }
    char buffer[512];
    // fread returns 0 at end of output or on error, which ends the loop; each chunk is appended
    // with its actual length.
    while (size_t read = fread(buffer, 1, sizeof(buffer), pipe)) {
        output.append(buffer, read);
    }
    status = pclose(pipe);
    return output;
}

// What the viewer prints, run as a person runs it, with its exit status.
std::string run_viewer(const std::string& environment, int& status) {
    // Standard error is folded into the output so a complaint from the viewer shows up in the
    // failure message.
    return run_shell(environment + " " + CARVEL_MACHINE_STATE_TOOL + " state services 2>&1",
                     status);
}

// Runs the viewer in a mount namespace of its own whose /var/lib is an empty
// memory file system, so the machine-wide state file is absent there, or,
// with `state` given, is a copy of that file; the real /var is never touched.
std::string run_viewer_with_machine_file(const std::string& environment, const std::string& state,
                                         int& status) {
    // Inside the namespace, a fresh tmpfs hides the real /var/lib.
    std::string setup = "mount -t tmpfs none /var/lib";
    if (!state.empty()) {
        // The copy goes where the machine-wide file is looked for. The -wal file is copied too
        // when present, since committed changes can still sit only there; the `[ ! -e ] ||` test
        // keeps a missing one from failing the chain.
        const std::string copy = "/var/lib/korrin/machine-state.db";
        setup += " && mkdir /var/lib/korrin && cp " + state + " " + copy + " && { [ ! -e " + state +
                 "-wal ] || cp " + state + "-wal " + copy + "-wal; }";
    }
    // With private propagation, the tmpfs mount stays inside the namespace and goes away with it.
    return run_shell("unshare -m --propagation private sh -c '" + setup + " && " + environment +
                         " " + CARVEL_MACHINE_STATE_TOOL + " state services' 2>&1",
                     status);
}

// Without the variable, or with it empty, a process uses the machine-wide
// state file (never one in its working directory); with it, the named file.
TEST(MachineState, DefaultsToTheMachineWideFile) {
    TempInstall install;
    ASSERT_EQ(create_service_for_viewer(), true);
    // The file this test's service was written to, copied in as the machine-wide file for the
    // second run of each pass.
    const std::string state = emulation::machine_state_path();
    // An unset variable and an empty one must behave alike.
    for (const char* environment : {"env -u KORRIN_MACHINE_STATE", "env KORRIN_MACHINE_STATE="}) {
        SCOPED_TRACE(environment);
        // Running from the install directory means a state file looked up in the working directory
        // would be found; neither run may pick one up.
        const std::string in_dir = "cd " + install.dir() + " && " + environment;
        int status = 0;
        // Absent, the machine-wide file reads as an empty machine.
        std::string output = run_viewer_with_machine_file(in_dir, "", status);
        EXPECT_EQ(status, 0) << output;
        // No services are listed at all: a missing machine-wide file is not an error.
        EXPECT_EQ(output, "");
        output = run_viewer_with_machine_file(in_dir, state, status);
        EXPECT_EQ(status, 0) << output;
        EXPECT_NE(output.find("[Service CarvelViewed]"), std::string::npos) << output;
    }
    int status = 0;
    // With the variable pointing at the same file directly, no namespace is needed.
    std::string output =
        run_viewer("KORRIN_MACHINE_STATE=" + emulation::machine_state_path(), status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(output.find("[Service CarvelViewed]"), std::string::npos) << output;
}

// Each call follows the variable as it stands. Switching files hides the first file's keys and
// invalidates its handles, and switching back finds the key still stored.
TEST(MachineState, SurvivesAndBelongsToItsFile) {
    TempInstall install;
    std::string first = install.path("first.db");
    setenv("KORRIN_MACHINE_STATE", first.c_str(), 1);
    Key key(create_key("SOFTWARE\\Kept"));
    ASSERT_TRUE(key);
    ASSERT_EQ(set_string(key.get(), "v", "x"), ERROR_SUCCESS);

    setenv("KORRIN_MACHINE_STATE", install.path("second.db").c_str(), 1);
    EXPECT_FALSE(key_present("SOFTWARE\\Kept"));
    // A handle of the other file is not valid here.
    EXPECT_EQ(set_string(key.get(), "v", "y"), ERROR_INVALID_HANDLE);

    setenv("KORRIN_MACHINE_STATE", first.c_str(), 1);
    EXPECT_TRUE(key_present("SOFTWARE\\Kept"));
}

TEST(MachineState, AnUnusableFileFailsEveryCallWithItsCode) {
    TempInstall install;
    // A regular file stands where a directory must be, so the state file can never be created
    // below it.
    testing::write_file(install.path("plain-file"), "not a directory");
    setenv("KORRIN_MACHINE_STATE", install.path("plain-file/state.db").c_str(), 1);
    Key key;
    // Registry calls return the storage failure as their result.
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\x", key.out()),
              ERROR_REGISTRY_IO_FAILED);
    // The service manager instead returns null and leaves its code for GetLastError.
    EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), semantics::code(ERROR_DATABASE_DOES_NOT_EXIST));
}

// Another connection takes the write lock with BEGIN IMMEDIATE and commits after about 300 ms. The
// emulated call must wait for it rather than fail as busy.
TEST(MachineState, ACallWaitsForAnotherProcessesTransaction) {
    TempInstall install;
    Key key(create_key("SOFTWARE\\Busy"));
    ASSERT_TRUE(key);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(emulation::machine_state_path().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(set_string(key.get(), "v", "after the wait"), ERROR_SUCCESS);
    // Joined before the other connection is closed, since the thread still uses it for its COMMIT.
    release.join();
    sqlite3_close(other);
}

// HKEY_LOCAL_MACHINE holds exactly three hives, and none can be added or deleted. Closing the
// predefined handle succeeds without making it unusable, as the later listing shows.
TEST(MachineState, TheRootHoldsOnlyItsFixedHives) {
    TempInstall install;
    EXPECT_EQ(subkey_names(HKEY_LOCAL_MACHINE),
              (std::vector<std::string>{"HARDWARE", "SOFTWARE", "SYSTEM"}));
    Key key;
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "NewHive", key.out()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "HARDWARE"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // The hives keep their spelling whatever a path writes.
    Key system(create_key("System\\CurrentControlSet"));
    // Still three names: the mixed-case path reached SYSTEM instead of adding a hive.
    EXPECT_EQ(subkey_names(HKEY_LOCAL_MACHINE),
              (std::vector<std::string>{"HARDWARE", "SOFTWARE", "SYSTEM"}));
}

// The upper-case forms are A_B, AB, A1 and A. "A" sorts first as a prefix of the others; then '1'
// (0x31) comes before 'B' (0x42), which comes before '_' (0x5F). That gives a, A1, ab, a_b.
TEST(MachineState, OrdersSubkeysByTheirUpperCaseForm) {
    TempInstall install;
    for (const char* name : {"a_b", "ab", "A1", "a"}) {
        Key created(create_key(std::string("SOFTWARE\\Order\\") + name));
        ASSERT_TRUE(created);
    }
    // As the NT kernel compares names: '_' (0x5F) follows the upper-case letters.
    Key parent(create_key("SOFTWARE\\Order"));
    EXPECT_EQ(subkey_names(parent.get()), (std::vector<std::string>{"a", "A1", "ab", "a_b"}));
}

// The service manager and the registry of Windows ignore case for every
// letter; the names keep the spelling they were created with.
TEST(MachineState, ComparesNamesWithoutRegardToCaseForEveryLetter) {
    TempInstall install;
    semantics::Service manager(semantics::open_manager());
    // Creates a demand-start service in the manager opened above; the names are passed as UTF-8
    // bytes.
    auto create = [&](const char* name, const char* display_name) {
        return semantics::Service(
            CreateServiceA(manager.get(), name, display_name, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           "p.exe", nullptr, nullptr, nullptr, nullptr, nullptr));
    };
    ASSERT_TRUE(create("\xC3\x89t\xC3\xA9", "Carvel \xC3\x89t\xC3\xA9"));  // Été
    EXPECT_FALSE(create("\xC3\xA9T\xC3\xA9", "Carvel Other"));             // éTé
    EXPECT_EQ(GetLastError(), semantics::code(ERROR_SERVICE_EXISTS));
    EXPECT_FALSE(create("Other", "CARVEL \xC3\x89T\xC3\x89"));  // its display name
    EXPECT_EQ(GetLastError(), semantics::code(ERROR_DUPLICATE_SERVICE_NAME));
    // size starts at the buffer's 64 bytes.
    char name[64] = {};
    DWORD size = sizeof name;
    // A display name that differs from "Carvel Été" only in case still finds the service, and the
    // key name comes back spelled as it was created.
    ASSERT_TRUE(GetServiceKeyNameA(manager.get(), "carvel \xC3\xA9t\xC3\xA9", name, &size));
    EXPECT_STREQ(name, "\xC3\x89t\xC3\xA9");

    Key key(
        create_key("SOFTWARE\\Gr\xC3\xB6\xC3\x9F"
                   "e"));  // Größe
    ASSERT_TRUE(key);
    ASSERT_EQ(set_string(key.get(), "\xC3\x89t\xC3\xA9", "x"), ERROR_SUCCESS);
    // A second name that differs only in case replaces the value's data, not its spelling. The key
    // ends with one value, still named "Été", now holding "y".
    EXPECT_EQ(set_string(key.get(), "\xC3\xA9T\xC3\x89", "y"), ERROR_SUCCESS);
    // ß has no one-letter upper-case form, so the lookup keeps it as ß while ö is matched as Ö.
    EXPECT_EQ(
        semantics::key_values("SOFTWARE\\GR\xC3\x96\xC3\x9F"
                              "E"),
        (std::vector<semantics::ValueEntry>{semantics::text_value("\xC3\x89t\xC3\xA9", "y")}));
}

// A state file of the former format folded names in ASCII only. Opened now,
// its names are folded anew, and where two rows fold alike (a pair that only
// the former format could hold) both stay.
TEST(MachineState, AFileOfTheFormerFoldingIsFoldedAnewWithoutLosingARow) {
    // Rows are first written in the current format, then rewritten as the former format would have
    // left them.
    TempInstall install;
    const std::string state = emulation::machine_state_path();
    {
        semantics::Service manager(semantics::open_manager());
        semantics::Service service(CreateServiceA(
            manager.get(), "\xC3\x89t\xC3\xA9", "Carvel \xC3\x89t\xC3\xA9", SERVICE_ALL_ACCESS,
            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "p.exe", nullptr,
            nullptr, nullptr, nullptr, nullptr));
        ASSERT_TRUE(service);
        Key key(create_key("SOFTWARE\\\xC3\x89t\xC3\xA9"));
        ASSERT_TRUE(key);
        ASSERT_EQ(set_string(key.get(), "Wert", "kept"), ERROR_SUCCESS);
    }
    // What the former format wrote: SQLite's upper() folds ASCII letters only.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(state.c_str(), &db), SQLITE_OK);
    // upper() leaves É and é alone, so "Été" folds to "ÉTé". The twin swaps the first character
    // for é (SQLite's substr counts characters), so "été" folds to "éTé": distinct under ASCII
    // folding, alike under full folding. user_version 1 marks the file as the former format.
    ASSERT_EQ(sqlite3_exec(db,
                           "UPDATE keys SET folded = upper(name);"
                           "UPDATE reg_values SET folded = upper(name);"
                           "UPDATE services SET folded = upper(name),"
                           "  display_folded = upper(display_name);"
                           "INSERT INTO services(name, folded, display_name, display_folded,"
                           "  service_type, start_type, error_control, binary_path,"
                           "  load_order_group, dependencies, start_name, current_state)"
                           "  SELECT 'é' || substr(name, 2), upper('é' || substr(name, 2)),"
                           "  'Carvel twin', 'CARVEL TWIN', service_type, start_type,"
                           "  error_control, binary_path, load_order_group, dependencies,"
                           "  start_name, current_state FROM services;"
                           "PRAGMA user_version = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    // The process opens the file anew when it comes back to it.
    setenv("KORRIN_MACHINE_STATE", install.path("other.db").c_str(), 1);
    // A call on the other file makes the process leave the first one, so the next call opens it
    // again and upgrades it.
    EXPECT_FALSE(key_present("SOFTWARE\\Other"));
    setenv("KORRIN_MACHINE_STATE", state.c_str(), 1);

    // The key created as "Été" answers to a lower-case hive and to "éTÉ" once it is refolded.
    EXPECT_EQ(semantics::key_values("software\\\xC3\xA9T\xC3\x89"),
              (std::vector<semantics::ValueEntry>{semantics::text_value("Wert", "kept")}));
    EXPECT_TRUE(semantics::installed("\xC3\xA9T\xC3\x89"));
    char name[64] = {};
    DWORD size = sizeof name;
    semantics::Service manager(semantics::open_manager());
    // This display name matches "Carvel Été" under full folding; the twin's "Carvel twin" does
    // not.
    EXPECT_TRUE(GetServiceKeyNameA(manager.get(), "CARVEL \xC3\xA9T\xC3\xA9", name, &size));
    std::string services;
    ASSERT_EQ(sqlite3_open(state.c_str(), &db), SQLITE_OK);
    // Collects the names in insertion order, each followed by ";".
    sqlite3_exec(
        db, "SELECT name FROM services ORDER BY id",
        [](void* out, int, char** row, char**) {
            *static_cast<std::string*>(out) += std::string(row[0]) + ";";
            return 0;
        },
        &services, nullptr);
    int version = 0;
    sqlite3_exec(
        db, "PRAGMA user_version",
        [](void* out, int, char** row, char**) {
            *static_cast<int*>(out) = std::atoi(row[0]);
            return 0;
        },
        &version, nullptr);
    sqlite3_close(db);
    // Both the original and its twin survive the refolding, each in its own spelling.
    EXPECT_EQ(services, "\xC3\x89t\xC3\xA9;\xC3\xA9t\xC3\xA9;");
    // The upgrade records the current format as version 2.
    EXPECT_EQ(version, 2);
}

TEST(MachineState, RejectsMalformedPaths) {
    TempInstall install;
    struct Row {
        std::string path;
        LONG code;
    };
    // A leading backslash or an empty component makes a malformed path. A component of 256
    // characters is too long, while 255 fits. A trailing backslash is tolerated and creates
    // "trailing".
    const std::vector<Row> rows = {{"\\SOFTWARE\\x", ERROR_BAD_PATHNAME},
                                   {"SOFTWARE\\\\x", ERROR_BAD_PATHNAME},
                                   {"SOFTWARE\\" + std::string(256, 'n'), ERROR_INVALID_PARAMETER},
                                   {"SOFTWARE\\" + std::string(255, 'n'), ERROR_SUCCESS},
                                   {"SOFTWARE\\trailing\\", ERROR_SUCCESS}};
    for (const Row& row : rows) {
        Key key;
        // Only the first 40 characters of a failing path are printed.
        EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, row.path.c_str(), key.out()), row.code)
            << row.path.substr(0, 40);
    }
    EXPECT_TRUE(key_present("SOFTWARE\\trailing"));
}

TEST(MachineState, ADeniedKeyTakesNoSubkeysAndGrantsReadingOnly) {
    TempInstall install;
    Key created(create_key("SOFTWARE\\Locked"));
    ASSERT_TRUE(created);
    created.close();
    // The lower-case path names the same key: the denial goes through the same case-insensitive
    // lookup.
    ASSERT_TRUE(machine_control::deny_full_access("software\\locked"));
    Key child;
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked\\Child", child.out()),
              ERROR_ACCESS_DENIED);
    Key opened;
    // Opening the existing key still succeeds, since reading is granted.
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked", opened.out()), ERROR_SUCCESS);
    EXPECT_EQ(set_string(opened.get(), "v", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked"), ERROR_ACCESS_DENIED);

    // Passing false lifts the denial; a key that does not exist cannot be denied and reports
    // false.
    ASSERT_TRUE(machine_control::deny_full_access("SOFTWARE\\Locked", false));
    EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Locked\\Child", child.out()),
              ERROR_SUCCESS);
    EXPECT_FALSE(machine_control::deny_full_access("SOFTWARE\\Nowhere"));
}

// Statements are cached by their text: the same buffer holding another query
// gets that query's statement.
TEST(MachineState, StatementsAreKnownByTheirText) {
    TempInstall install;
    std::string sql = "SELECT 1";
    std::vector<std::int64_t> results;
    long code = 0;
    // One buffer is rewritten between the three statements. A cache keyed by the pointer would
    // return SELECT 1's statement each time and give 1, 1, 1 instead of 1, 2, 3.
    auto status = emulation::run_transaction(
        [&](emulation::Session& session) -> long {
            for (char digit : {'1', '2', '3'}) {
                sql.back() = digit;
                emulation::Statement query(session, sql.c_str());
                // -1 records a query that produced no row.
                results.push_back(query.row() ? query.integer(0) : -1);
            }
            return 0;
        },
        code, emulation::Access::read);
    EXPECT_EQ(status, emulation::StorageStatus::ok);
    EXPECT_EQ(results, (std::vector<std::int64_t>{1, 2, 3}));
}

// A call that only reads takes no write lock: it answers while another
// process holds the state file for writing, where a writing call would wait
// for it and then fail.
TEST(MachineState, ReadsGoOnWhileAnotherProcessWrites) {
    TempInstall install;
    // Cleared first so that no injected failure can affect the calls below.
    ASSERT_TRUE(machine_control::clear_injected_failures());
    Key key(create_key("SOFTWARE\\Shared"));
    ASSERT_TRUE(key);
    ASSERT_EQ(set_string(key.get(), "Value", "before"), ERROR_SUCCESS);
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(emulation::machine_state_path().c_str(), &writer), SQLITE_OK);
    // The other connection holds the write lock with an uncommitted change to every value's data.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(writer, "UPDATE reg_values SET data = 'during'", nullptr, nullptr, nullptr),
        SQLITE_OK);

    char data[32] = {};
    DWORD size = sizeof(data);
    EXPECT_EQ(RegQueryValueExA(key.get(), "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                               &size),
              ERROR_SUCCESS);
    // The read sees the last committed data, not the other connection's pending "during".
    EXPECT_STREQ(data, "before");
    Key opened;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_READ, opened.out()),
              ERROR_SUCCESS);
    semantics::Service manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_TRUE(manager);

    // Rolled back, so the file keeps "before" and the lock is released.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
}

TEST(InjectedFailure, FailsTheNamedCallForItsSubjectOnly) {
    TempInstall install;
    Key key(create_key("SOFTWARE\\Injected"));
    ASSERT_TRUE(key);
    // Only a RegSetValueExA call whose value name matches "MinorVersion", in any case, fails with
    // 5, which the check reads as ERROR_ACCESS_DENIED.
    ASSERT_TRUE(machine_control::inject_failure({"RegSetValueExA", 5, "MinorVersion"}));
    EXPECT_EQ(set_string(key.get(), "InstallPath", "x"), ERROR_SUCCESS);
    EXPECT_EQ(set_string(key.get(), "minorversion", "0"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(key.get(), "MinorVersion", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);  // the failed call changed nothing
    EXPECT_EQ(set_string(key.get(), "MinorVersion", "0"), ERROR_SUCCESS);  // used up
}

TEST(InjectedFailure, SkipsAndRepeatsAsAsked) {
    TempInstall install;
    Key key(create_key("SOFTWARE\\Injected"));
    ASSERT_TRUE(key);
    // skip = 1 lets the first matching call pass and times = 2 fails the next two, so the four
    // calls give 0, 1016, 1016, 0.
    InjectedFailure failure{"RegSetValueExA", 1016};
    failure.skip = 1;
    failure.times = 2;
    ASSERT_TRUE(machine_control::inject_failure(failure));
    std::vector<LONG> codes;
    for (int i = 0; i < 4; ++i) {
        codes.push_back(set_string(key.get(), "v", "x"));
    }
    EXPECT_EQ(codes, (std::vector<LONG>{0, 1016, 1016, 0}));

    // With these fields, the failure hits each of the three calls below; only clearing the
    // injections brings the manager back.
    ASSERT_TRUE(machine_control::inject_failure({"OpenSCManagerA", 1055, "", 0, 0}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
        EXPECT_EQ(GetLastError(), 1055u);
    }
    ASSERT_TRUE(machine_control::clear_injected_failures());
    semantics::Service manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    EXPECT_TRUE(manager);
}

TEST(ServiceState, AcceptsAnyValueAndRemovesAStoppedMarkedService) {
    TempInstall install;
    semantics::Service manager(semantics::open_manager());
    semantics::Service service(CreateServiceA(manager.get(), "Odd", "Odd", SERVICE_ALL_ACCESS,
                                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                              SERVICE_ERROR_NORMAL, "odd.exe", nullptr, nullptr,
                                              nullptr, nullptr, nullptr));
    ASSERT_TRUE(service);
    // The state store takes any number, here 9, and matches the service name without regard to
    // case.
    ASSERT_TRUE(machine_control::set_service_state("odd", 9));
    SERVICE_STATUS status{};
    EXPECT_TRUE(ControlService(service.get(), SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_EQ(status.dwCurrentState, 9u);
    // DeleteService succeeds on a service that is not stopped, but only marks it for deletion.
    EXPECT_TRUE(DeleteService(service.get()));  // not stopped: marked
    ASSERT_TRUE(machine_control::set_service_state("Odd", SERVICE_STOPPED));
    service.close();
    // Once the service is stopped and its last handle is closed, the marked service is gone.
    EXPECT_EQ(OpenServiceA(manager.get(), "Odd", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), semantics::code(ERROR_SERVICE_DOES_NOT_EXIST));
    // Setting a state on a service that no longer exists fails.
    EXPECT_FALSE(machine_control::set_service_state("Odd", SERVICE_RUNNING));
}

// Each call runs one transaction. The set commits with a change, the query that finds "v" commits
// without one, and the query for the missing "w" rolls back. So committed rises by 2,
// committed_with_changes by 1 and rolled_back by 1.
TEST(MachineState, CountsItsTransactions) {
    TempInstall install;
    Key key(create_key("SOFTWARE\\Counted"));
    ASSERT_TRUE(key);
    auto before = machine_control::transaction_counts();
    EXPECT_EQ(set_string(key.get(), "v", "x"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key.get(), "v", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key.get(), "w", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
    auto after = machine_control::transaction_counts();
    EXPECT_EQ(after.committed - before.committed, 2u);
    EXPECT_EQ(after.committed_with_changes - before.committed_with_changes, 1u);
    EXPECT_EQ(after.rolled_back - before.rolled_back, 1u);
}

}  // namespace
}  // namespace carvel
