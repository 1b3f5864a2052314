// What this system relies on from the Win32 registry calls. Runs against our
// emulation and, built with mingw-w64, against Windows' own registry.

#include "harness/check.h"
#include "semantics/machine_control.h"
#include "semantics/win32_fixtures.h"

namespace carvel::semantics {
namespace {

CHECK_CASE(Registry, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
    Sandbox sandbox;
    Key created(create_key(sandbox.path("MixedCase")));
    REQUIRE(created);
    Key again;
    DWORD disposition = 0;
    char no_class[] = "";
    CHECK_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\carvelsemantics\\MIXEDCASE", 0,
                             no_class, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             again.out(), &disposition),
             ERROR_SUCCESS);
    CHECK_EQ(disposition, code(REG_OPENED_EXISTING_KEY));
    Key opened;
    CHECK_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\CARVELSEMANTICS\\mixedcase", opened.out()),
             ERROR_SUCCESS);

    CHECK_EQ(set_string(created.get(), "ValueName", "first"), ERROR_SUCCESS);
    CHECK_EQ(set_string(opened.get(), "VALUENAME", "second"), ERROR_SUCCESS);
    CHECK_EQ(values_of(again.get()),
             (std::vector<ValueEntry>{{"ValueName", REG_SZ, string_data("second")}}));

    Key sandbox_key(create_key(kSandboxPath));
    CHECK_EQ(subkey_names(sandbox_key.get()), std::vector<std::string>{"MixedCase"});
}

CHECK_CASE(Registry, SubkeysAreListedInCaseInsensitiveOrder) {
    Sandbox sandbox;
    // Letters and digits only. Windows documents no order at all, but the NT
    // registry keeps each key's subkey index sorted by the upper-cased names,
    // so '[', '^', '_' and '`' (0x5B-0x60) follow the letters: "ab" comes
    // before "a_b". The emulation does the same. Wine compares lower-cased
    // names and lists "a_b" first. This system never depends on the order.
    for (const char* name : {"gamma", "Beta", "ALPHA", "delta", "ab", "alpha2"}) {
        Key created(create_key(sandbox.path(name)));
        REQUIRE(created);
    }
    Key parent(create_key(kSandboxPath));
    CHECK_EQ(subkey_names(parent.get()),
             (std::vector<std::string>{"ab", "ALPHA", "alpha2", "Beta", "delta", "gamma"}));
    char name[256];
    CHECK_EQ(RegEnumKeyA(parent.get(), 6, name, sizeof(name)), ERROR_NO_MORE_ITEMS);
}

CHECK_CASE(Registry, EnumeratingNeedsRoomForTheNameAndItsNul) {
    Sandbox sandbox;
    Key child(create_key(sandbox.path("Child")));
    REQUIRE(child);
    Key parent(create_key(kSandboxPath));
    char name[8] = "";
    CHECK_EQ(RegEnumKeyA(parent.get(), 0, name, 5), ERROR_MORE_DATA);
    CHECK_EQ(RegEnumKeyA(parent.get(), 0, name, 6), ERROR_SUCCESS);
    CHECK_EQ(std::string(name), "Child");

    CHECK_EQ(set_string(child.get(), "Value", "text"), ERROR_SUCCESS);
    char value_name[8];
    BYTE data[8];
    DWORD name_size = 5;
    DWORD data_size = sizeof(data);
    DWORD type = 0;
    CHECK_EQ(
        RegEnumValueA(child.get(), 0, value_name, &name_size, nullptr, &type, data, &data_size),
        ERROR_MORE_DATA);
    name_size = 6;
    data_size = 4;
    CHECK_EQ(
        RegEnumValueA(child.get(), 0, value_name, &name_size, nullptr, &type, data, &data_size),
        ERROR_MORE_DATA);
    CHECK_EQ(data_size, DWORD{5});
    name_size = 6;
    data_size = 5;
    CHECK_EQ(
        RegEnumValueA(child.get(), 0, value_name, &name_size, nullptr, &type, data, &data_size),
        ERROR_SUCCESS);
    CHECK_EQ(name_size, DWORD{5});
    CHECK_EQ(type, code(REG_SZ));
    CHECK_EQ(std::string(reinterpret_cast<const char*>(data), data_size), string_data("text"));
    name_size = sizeof(value_name);
    data_size = sizeof(data);
    CHECK_EQ(
        RegEnumValueA(child.get(), 1, value_name, &name_size, nullptr, &type, data, &data_size),
        ERROR_NO_MORE_ITEMS);
}

CHECK_CASE(Registry, ValuesAreListedInCreationOrderWherePromised) {
    Sandbox sandbox;
    Key key(create_key(sandbox.path("Values")));
    REQUIRE(key);
    CHECK_EQ(set_string(key.get(), "zeta", "1"), ERROR_SUCCESS);
    CHECK_EQ(set_dword(key.get(), "Alpha", 2), ERROR_SUCCESS);
    CHECK_EQ(set_string(key.get(), "mid", "3"), ERROR_SUCCESS);
    CHECK_EQ(set_string(key.get(), "zeta", "replaced"), ERROR_SUCCESS);
    CHECK_EQ(RegDeleteValueA(key.get(), "mid"), ERROR_SUCCESS);
    CHECK_EQ(set_string(key.get(), "mid", "4"), ERROR_SUCCESS);
    DWORD two = 2;
    std::vector<ValueEntry> expected{
        {"zeta", REG_SZ, string_data("replaced")},
        {"Alpha", REG_DWORD, std::string(reinterpret_cast<const char*>(&two), 4)},
        {"mid", REG_SZ, string_data("4")}};
    if (lists_values_in_creation_order()) {
        CHECK_EQ(values_of(key.get()), expected);  // a replaced value keeps its place
    } else {
        CHECK_EQ(sorted(values_of(key.get())), sorted(expected));
    }
}

CHECK_CASE(Registry, MissingKeysAndValuesReportNotFound) {
    Sandbox sandbox;
    Key key(create_key(sandbox.path("Present")));
    REQUIRE(key);
    Key missing;
    CHECK_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, sandbox.path("Absent").c_str(), missing.out()),
             ERROR_FILE_NOT_FOUND);
    CHECK_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sandbox.path("Absent\\Deeper").c_str(), 0,
                           KEY_ALL_ACCESS, missing.out()),
             ERROR_FILE_NOT_FOUND);
    CHECK_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, sandbox.path("Absent").c_str()),
             ERROR_FILE_NOT_FOUND);
    CHECK_EQ(RegQueryValueExA(key.get(), "nothing", nullptr, nullptr, nullptr, nullptr),
             ERROR_FILE_NOT_FOUND);
    CHECK_EQ(RegDeleteValueA(key.get(), "nothing"), ERROR_FILE_NOT_FOUND);
}

CHECK_CASE(Registry, StringSizesCountTheNulAndDwordsAreFourBytes) {
    Sandbox sandbox;
    Key key(create_key(sandbox.path("Sizes")));
    REQUIRE(key);
    CHECK_EQ(set_string(key.get(), "Text", "abc"), ERROR_SUCCESS);
    CHECK_EQ(set_dword(key.get(), "Number", 7), ERROR_SUCCESS);

    // Existence test without any buffer, then the size alone.
    CHECK_EQ(RegQueryValueExA(key.get(), "Text", nullptr, nullptr, nullptr, nullptr),
             ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    CHECK_EQ(RegQueryValueExA(key.get(), "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    CHECK_EQ(type, code(REG_SZ));
    CHECK_EQ(size, DWORD{4});

    char text[8] = "zzzzzzz";
    size = 3;
    CHECK_EQ(
        RegQueryValueExA(key.get(), "Text", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
        ERROR_MORE_DATA);
    CHECK_EQ(size, DWORD{4});
    size = sizeof(text);
    CHECK_EQ(
        RegQueryValueExA(key.get(), "Text", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
        ERROR_SUCCESS);
    CHECK_EQ(size, DWORD{4});
    CHECK_EQ(std::string(text, 4), string_data("abc"));

    DWORD number = 0;
    size = sizeof(number);
    CHECK_EQ(RegQueryValueExA(key.get(), "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number),
                              &size),
             ERROR_SUCCESS);
    CHECK_EQ(type, code(REG_DWORD));
    CHECK_EQ(size, DWORD{4});
    CHECK_EQ(number, DWORD{7});
}

CHECK_CASE(Registry, AKeyWithSubkeysCannotBeDeleted) {
    Sandbox sandbox;
    Key leaf(create_key(sandbox.path("Parent\\Leaf")));
    REQUIRE(leaf);
    leaf.close();
    CHECK_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, sandbox.path("Parent").c_str()),
             ERROR_ACCESS_DENIED);
    CHECK(key_present(sandbox.path("Parent\\Leaf")));
    CHECK_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, sandbox.path("Parent\\Leaf").c_str()),
             ERROR_SUCCESS);
    CHECK(!key_present(sandbox.path("Parent\\Leaf")));
    Key parent;
    CHECK_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, sandbox.path("Parent").c_str(), parent.out()),
             ERROR_SUCCESS);
    CHECK_EQ(RegDeleteKeyA(parent.get(), ""), ERROR_SUCCESS);  // the key of the handle itself
    CHECK(!key_present(sandbox.path("Parent")));
}

CHECK_CASE(Registry, AClosedHandleIsInvalid) {
    Sandbox sandbox;
    HKEY key = create_key(sandbox.path("Closing"));
    REQUIRE(key != nullptr);
    CHECK_EQ(RegCloseKey(key), ERROR_SUCCESS);
    CHECK_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    CHECK_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

CHECK_CASE(Registry, AHandleOfADeletedKeyReportsTheDeletion) {
    Sandbox sandbox;
    Key key(create_key(sandbox.path("Gone")));
    REQUIRE(key);
    CHECK_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, sandbox.path("Gone").c_str()), ERROR_SUCCESS);
    CHECK_EQ(set_string(key.get(), "late", "x"), ERROR_KEY_DELETED);
    CHECK_EQ(key.close(), ERROR_SUCCESS);
}

CHECK_CASE(Registry, InfoCountsImmediateSubkeysAndValues) {
    Sandbox sandbox;
    for (const char* path : {"Info\\a", "Info\\longer_name", "Info\\a\\below"}) {
        Key created(create_key(sandbox.path(path)));
        REQUIRE(created);
    }
    Key info(create_key(sandbox.path("Info")));
    CHECK_EQ(set_string(info.get(), "v", "text"), ERROR_SUCCESS);
    DWORD subkeys = 0;
    DWORD longest = 0;
    DWORD values = 0;
    CHECK_EQ(RegQueryInfoKeyA(info.get(), nullptr, nullptr, nullptr, &subkeys, &longest, nullptr,
                              &values, nullptr, nullptr, nullptr, nullptr),
             ERROR_SUCCESS);
    CHECK_EQ(subkeys, DWORD{2});
    CHECK_EQ(longest, DWORD{11});  // "longer_name"
    CHECK_EQ(values, DWORD{1});
}

CHECK_CASE(Registry, ADeniedKeyOpensForReadingOnly) {
    Sandbox sandbox;
    Key created(create_key(sandbox.path("Locked\\Inner")));
    REQUIRE(created);
    created.close();
    if (!deny_full_access(sandbox.path("Locked").c_str())) {
        SKIP_CASE("this machine cannot deny access to a key");
    }
    Key full;
    CHECK_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sandbox.path("Locked").c_str(), 0, KEY_ALL_ACCESS,
                           full.out()),
             ERROR_ACCESS_DENIED);
    Key read;
    CHECK_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, sandbox.path("Locked").c_str(), 0, KEY_READ, read.out()),
        ERROR_SUCCESS);
    CHECK_EQ(subkey_names(read.get()), std::vector<std::string>{"Inner"});
    CHECK_EQ(set_string(read.get(), "x", "y"), ERROR_ACCESS_DENIED);
}

// Not asserted: differences found between the emulation and Wine where this
// system does not depend on the answer.
// - A name component of 256 characters: the emulation refuses it (87), as the
//   Windows limit is 255; Wine accepts it.
// - An empty component (two backslashes in a row): the emulation refuses it (161),
//   Wine skips it.
// - A REG_SZ stored without its NUL: the emulation hands back the bytes as
//   stored, Wine adds a NUL.
// - RegQueryInfoKeyA's longest data: the emulation counts the bytes stored,
//   Wine those of its UTF-16 copy.
// - RegEnumValueA with a data buffer too small: the emulation still fills in
//   the name, Wine does not; with a name buffer too small Wine writes part of
//   the name. Windows promises neither, and this system skips such an entry.

}  // namespace
}  // namespace carvel::semantics
