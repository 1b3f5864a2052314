// The viewer's text forms of the machine state, compared whole.
#include "tools/machine_state_report.h"

#include <gtest/gtest.h>

#include "fixtures/temp_install.h"
#include "platform_test_support.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/posix/machine_state.h"
#include "winplatform/win32.h"

namespace carvel::machine_state {
namespace {

// Narrows each integer to one char, so test data can hold NULs and bytes above 0x7f that a string
// literal would end early or spell awkwardly.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int value : values) {
        out += static_cast<char>(value);
    }
    return out;
}

TEST(MachineStateReport, WritesTheRegistryAsARegFile) {
    // The empty path prints as the bare HKEY_LOCAL_MACHINE header. REG_SZ data ending in a NUL
    // prints quoted, with backslashes and quotes escaped and the empty name shown as @. Without
    // the NUL it falls back to hex(1). A four-byte REG_DWORD is read little-endian: 78 56 34 12
    // gives dword:12345678. A two-byte one falls back to hex(4).
    std::vector<RegistryKey> keys = {
        {"", {}},
        {"SOFTWARE\\Quoted",
         {{"", REG_SZ, std::string("default\0", 8)},
          {"Path \"x\"", REG_SZ, std::string("C:\\a \"b\"\0", 9)},
          {"Seven", REG_DWORD, bytes({7, 0, 0, 0})},
          {"Big", REG_DWORD, bytes({0x78, 0x56, 0x34, 0x12})},
          {"NoNul", REG_SZ, "ab"},
          {"Short", REG_DWORD, bytes({1, 2})},
          {"Blob", REG_BINARY, bytes({0, 0xff, 0x10})},
          {"List", REG_MULTI_SZ, std::string("a\0b\0\0", 5)}}},
    };
    EXPECT_EQ(format_registry(keys), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE]

[HKEY_LOCAL_MACHINE\SOFTWARE\Quoted]
@="default"
"Path \"x\""="C:\\a \"b\""
"Seven"=dword:00000007
"Big"=dword:12345678
"NoNul"=hex(1):61,62
"Short"=hex(4):01,02
"Blob"=hex:00,ff,10
"List"=hex(7):61,00,62,00,00

)");
}

TEST(MachineStateReport, WrapsLongHexDataLikeRegedit) {
    // For 30 bytes, the first line carries 22 bytes after the name and ends in a backslash. The
    // remaining 8 bytes continue on a line indented by two spaces.
    std::vector<RegistryKey> keys = {{"K", {{"Data", REG_BINARY, std::string(30, '\x11')}}}};
    EXPECT_EQ(format_registry(keys), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\K]
"Data"=hex:11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,11,\
  11,11,11,11,11,11,11,11

)");
}

TEST(MachineStateReport, WritesEveryServiceWithItsParameters) {
    // An empty group and an empty dependency list print no Group or DependOnService line, while
    // each dependency gets a line of its own. The final true appends "marked for deletion" to the
    // state. Type 0x110 is own process (0x10) plus interactive (0x100).
    std::vector<ServiceEntry> services(2);
    services[0] = {"Agent",
                   "Agent Service",
                   SERVICE_WIN32_SHARE_PROCESS,
                   SERVICE_AUTO_START,
                   SERVICE_ERROR_SEVERE,
                   "C:\\agent.exe",
                   "Network",
                   {"Tcpip", "Dhcp"},
                   "NT AUTHORITY\\LocalService",
                   SERVICE_RUNNING,
                   true};
    services[1] = {"KorrinOrbital7.0-d_s",
                   "Korrin Orbital 7 (d:s)",
                   0x110,
                   3,
                   1,
                   "\"C:/Program Files/x/bin/nimbusd-wdog.exe\"",
                   "",
                   {},
                   "LocalSystem",
                   7,
                   false};
    EXPECT_EQ(format_services(services), R"([Service Agent]
DisplayName=Agent Service
ImagePath=C:\agent.exe
Type=0x20 (shared process)
Start=2 (automatic)
ErrorControl=2 (severe)
Group=Network
DependOnService=Tcpip
DependOnService=Dhcp
ObjectName=NT AUTHORITY\LocalService
State=4 (running, marked for deletion)

[Service KorrinOrbital7.0-d_s]
DisplayName=Korrin Orbital 7 (d:s)
ImagePath="C:/Program Files/x/bin/nimbusd-wdog.exe"
Type=0x110 (own process, interactive)
Start=3 (on demand)
ErrorControl=1 (normal)
ObjectName=LocalSystem
State=7 (paused)

)");
}

TEST(MachineStateSnapshot, ReadsASubtreeInAnyCaseAndReportsWhatIsMissing) {
    testing::TempInstall install;
    std::string error;
    MachineSnapshot missing_file;
    // Nothing has been written yet, so reading fails, and the error must name the machine-state
    // path.
    EXPECT_FALSE(read_machine_snapshot(emulation::machine_state_path(), "", missing_file, error));
    EXPECT_NE(error.find(emulation::machine_state_path()), std::string::npos) << error;

    semantics::Key key(semantics::create_key("SOFTWARE\\Korrin\\Orbital"));
    ASSERT_TRUE(key);
    ASSERT_EQ(semantics::set_string(key.get(), "v", "x"), ERROR_SUCCESS);
    // The subtree is asked for in other cases, but the report keeps the stored spelling. The
    // parent Korrin prints as an empty header before its subkey.
    EXPECT_EQ(testing::registry_text("software\\KORRIN"), R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin]

[HKEY_LOCAL_MACHINE\SOFTWARE\Korrin\Orbital]
"v"="x"

)");
    // A subtree that does not exist comes back as the reader's error behind "missing: ".
    EXPECT_EQ(testing::registry_text("SOFTWARE\\Nothing"),
              "missing: no registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Nothing");
}

}  // namespace
}  // namespace carvel::machine_state
