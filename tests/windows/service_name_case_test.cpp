// The real service manager ignores case for every letter, not only ASCII
// ones: what the creation's checks and the emulated service manager assume
// when they fold names (case_folded_name). Wide names, so that the letters
// reach the service manager as written whatever the ANSI code page.
#include <windows.h>

#include <string>

#include "harness/check.h"
#include "semantics/win32_fixtures.h"
#include "support/unicode_text.h"

namespace carvel::semantics {
namespace {

constexpr DWORD kType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
constexpr const char* kWineFoldsAsciiOnly =
    "Wine's service manager ignores the case of ASCII letters only";

// Wine's ntdll exports its version; Windows' does not.
bool under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

CHECK_CASE(Services, NamesDifferingInTheCaseOfANonAsciiLetterAreOneService) {
    Service manager(open_manager());
    REQUIRE(manager);
    const wchar_t* name = L"CarvelSemantics\u00e9t\u00e9";     // ...été
    const wchar_t* shouted = L"CARVELSEMANTICS\u00c9T\u00c9";  // ...ÉTÉ
    if (SC_HANDLE left = OpenServiceW(manager.get(), name, DELETE)) {
        DeleteService(left);  // from an earlier run
        CloseServiceHandle(left);
    }
    Service created(CreateServiceW(manager.get(), name, L"Carvel Semantics \u00e9t\u00e9",
                                   SERVICE_ALL_ACCESS, kType, SERVICE_DEMAND_START,
                                   SERVICE_ERROR_NORMAL, L"\"C:\\carvel\\nimbusd-wdog.exe\"",
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
    REQUIRE(created);
    Service opened(OpenServiceW(manager.get(), shouted, SERVICE_QUERY_STATUS));
    CHECK_EQ(case_folded_name("CarvelSemantics\xc3\xa9t\xc3\xa9"),
             case_folded_name("CARVELSEMANTICS\xc3\x89T\xc3\x89"));
    DeleteService(created.get());
    if (!opened && under_wine()) {
        SKIP_CASE(kWineFoldsAsciiOnly);
    }
    CHECK(opened);
}

}  // namespace
}  // namespace carvel::semantics
