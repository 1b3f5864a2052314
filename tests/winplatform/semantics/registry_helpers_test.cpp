// The registry helpers through the registry calls, on any machine the Win32
// suites run on.
#include <cstring>

#include "harness/check.h"
#include "semantics/machine_control.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/registry_helpers.h"

namespace carvel::semantics {
namespace {

CHECK_CASE(RegistryHelpers, KeyExistsOnlyWhenItOpensWithFullAccess) {
    Sandbox sandbox;
    Key key(create_key(sandbox.path("Here")));
    REQUIRE(key);
    // The lookup ignores case, so "HERE" finds "Here".
    CHECK(reg_key_exists(HKEY_LOCAL_MACHINE, sandbox.path("Here").c_str()));
    CHECK(reg_key_exists(HKEY_LOCAL_MACHINE, sandbox.path("HERE").c_str()));
    CHECK(!reg_key_exists(HKEY_LOCAL_MACHINE, sandbox.path("Elsewhere").c_str()));
    // Past this point the key still exists but no longer opens with full access, and it must then
    // count as absent.
    if (!deny_full_access(sandbox.path("Here").c_str())) {
        SKIP_CASE("this machine cannot deny access to a key");
    }
    CHECK(!reg_key_exists(HKEY_LOCAL_MACHINE, sandbox.path("Here").c_str()));
}

CHECK_CASE(RegistryHelpers, ReadsAValueAndLeavesTheBufferOfAMissingOne) {
    Sandbox sandbox;
    Key key(create_key(sandbox.path("Agent")));
    REQUIRE(key);
    REQUIRE(set_string(key.get(), "Path", "C:\\x\\agent.dll") == ERROR_SUCCESS);
    key.close();

    // The marker text shows whether a failed read wrote into the buffer.
    char buffer[260] = "untouched";
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    CHECK(reg_read_value(HKEY_LOCAL_MACHINE, sandbox.path("Agent").c_str(), "Path", &type,
                         reinterpret_cast<BYTE*>(buffer), &size));
    CHECK_EQ(type, code(REG_SZ));
    // The string "C:\x\agent.dll" is 14 characters, and the count includes its terminating NUL,
    // giving 15.
    CHECK_EQ(size, DWORD{15});
    CHECK_EQ(std::string(buffer), "C:\\x\\agent.dll");

    // The successful read changed both the buffer and size, so both are reset before the next
    // reads.
    std::strcpy(buffer, "untouched");
    size = sizeof(buffer);
    // A missing value and a missing key both return false and leave the buffer as it was.
    CHECK(!reg_read_value(HKEY_LOCAL_MACHINE, sandbox.path("Agent").c_str(), "Other", &type,
                          reinterpret_cast<BYTE*>(buffer), &size));
    CHECK_EQ(std::string(buffer), "untouched");
    CHECK(!reg_read_value(HKEY_LOCAL_MACHINE, sandbox.path("Nobody").c_str(), "Path", &type,
                          reinterpret_cast<BYTE*>(buffer), &size));
    CHECK_EQ(std::string(buffer), "untouched");
}

CHECK_CASE(RegistryHelpers, QueriesSubkeysIntoTheGivenPlacesOnly) {
    Sandbox sandbox;
    for (const char* path : {"Top\\one", "Top\\three", "Top\\three\\below"}) {
        Key created(create_key(sandbox.path(path)));
        REQUIRE(created);
    }
    // With both out-pointers null the call still succeeds; it then only reports that the key
    // opens.
    CHECK(reg_query_subkeys(HKEY_LOCAL_MACHINE, sandbox.path("Top").c_str(), nullptr, nullptr));
    DWORD count = 99;
    CHECK(reg_query_subkeys(HKEY_LOCAL_MACHINE, sandbox.path("Top").c_str(), &count, nullptr));
    // Only direct subkeys count: "below" sits under "three", so the count is 2.
    CHECK_EQ(count, DWORD{2});
    DWORD longest = 99;
    CHECK(reg_query_subkeys(HKEY_LOCAL_MACHINE, sandbox.path("Top").c_str(), nullptr, &longest));
    // The longest name is "three", 5 characters, with no terminator counted.
    CHECK_EQ(longest, DWORD{5});
    count = 99;
    CHECK(!reg_query_subkeys(HKEY_LOCAL_MACHINE, sandbox.path("None").c_str(), &count, nullptr));
    // On failure the count keeps its old value of 99.
    CHECK_EQ(count, DWORD{99});
}

CHECK_CASE(RegistryHelpers, DeleteTreeOfAMissingKeySucceedsAndChangesNothing) {
    Sandbox sandbox;
    Key sibling(create_key(sandbox.path("Sibling")));
    REQUIRE(sibling);
    // A missing key, and a path below a missing key, both count as deleted, and the sibling stays.
    CHECK_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, sandbox.path("Missing").c_str()), 1);
    CHECK_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, sandbox.path("Missing\\Deeper").c_str()), 1);
    Key parent(create_key(kSandboxPath));
    CHECK_EQ(subkey_names(parent.get()), std::vector<std::string>{"Sibling"});
}

CHECK_CASE(RegistryHelpers, DeleteTreeRemovesThreeLevelsAndSparesTheSiblings) {
    Sandbox sandbox;
    // The paths are created out of order and three levels deep, so the deletion has to clear
    // nested subkeys before their parents.
    for (const char* path :
         {"Tree\\a\\b\\c", "Tree\\a\\b2", "Tree\\d", "Tree\\a\\b\\c2", "TreeSibling"}) {
        Key created(create_key(sandbox.path(path)));
        REQUIRE(created);
        REQUIRE(set_string(created.get(), "v", path) == ERROR_SUCCESS);
    }
    CHECK_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, sandbox.path("Tree").c_str()), 1);
    CHECK(!key_present(sandbox.path("Tree")));
    Key parent(create_key(kSandboxPath));
    // "TreeSibling" shares the prefix "Tree" but survives, so the deletion follows the key path
    // and not a name prefix.
    CHECK_EQ(subkey_names(parent.get()), std::vector<std::string>{"TreeSibling"});
}

CHECK_CASE(RegistryHelpers, DeleteTreeReportsADeniedKeyThatStays) {
    Sandbox sandbox;
    for (const char* path : {"Tree\\open", "Tree\\shut\\inner"}) {
        Key created(create_key(sandbox.path(path)));
        REQUIRE(created);
    }
    if (!deny_full_access(sandbox.path("Tree\\shut").c_str())) {
        SKIP_CASE("this machine cannot deny access to a key");
    }
    // Inside the tree the denied key stops the deletion.
    CHECK_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, sandbox.path("Tree").c_str()), 0);
    // The deletion returns 0, and the key below the denied one is left in place too.
    CHECK(key_present(sandbox.path("Tree\\shut\\inner")));
    // A denied key is not gone either: the deletion reports it as left.
    CHECK_EQ(reg_delete_tree(HKEY_LOCAL_MACHINE, sandbox.path("Tree\\shut").c_str()), 0);
    // Deleting the denied key itself also returns 0, and the key stays.
    CHECK(key_present(sandbox.path("Tree\\shut")));
}

}  // namespace
}  // namespace carvel::semantics
