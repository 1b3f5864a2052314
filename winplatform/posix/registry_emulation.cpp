// The registry calls over the machine-state database.
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "winplatform/posix/handle_table.h"
#include "winplatform/posix/injected_failures.h"
#include "winplatform/posix/machine_state.h"
#include "winplatform/posix/win32_api.h"

namespace carvel::emulation {
namespace {

// Longest key name that the registry accepts.
constexpr size_t kMaxKeyNameLength = 255;
// In bytes as passed; longer value names are refused before any transaction begins.
constexpr size_t kMaxValueNameLength = 16383;

// The cursor that walk and insert_key move down the tree: a key's id, its parent and its denied
// flag.
struct KeyRow {
    std::int64_t id = 0;
    std::int64_t parent = 0;  // 0 for the root
    bool denied = false;
};

// One registry call as one transaction; storage failures read as I/O errors.
template <typename Body>
LONG registry_call(Body&& body, Access access = Access::write) {
    long code = ERROR_SUCCESS;
    StorageStatus status = run_transaction(body, code, access);
    // Any storage outcome other than ok, busy included, becomes ERROR_REGISTRY_IO_FAILED;
    // otherwise the body's code comes back, with a failed body's changes already rolled back.
    return status == StorageStatus::ok ? static_cast<LONG>(code) : ERROR_REGISTRY_IO_FAILED;
}

// A registry call that changes nothing: no write lock, no wait for writers.
template <typename Body>
LONG registry_read(Body&& body) {
    return registry_call(body, Access::read);
}

// Wall-clock seconds since 1970, stored in last_write and turned into a FILETIME by file_time_of.
std::int64_t now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool read_key(Session& session, std::int64_t id, KeyRow& key) {
    Statement find(session, "SELECT parent, denied FROM keys WHERE id = ?1");
    find.bind(1, id);
    // False both when the row is gone and when the step failed; callers tell the two apart through
    // session.failed().
    if (!find.row()) {
        return false;
    }
    // A NULL parent reads as 0, the root's marker.
    key = {id, find.is_null(0) ? 0 : find.integer(0), find.integer(1) != 0};
    return true;
}

// The key behind a handle: 6 for a handle that is not open (or was opened on
// another state file), 1018 when its key has been deleted since.
LONG key_of(Session& session, HKEY handle, KeyRow& key, REGSAM& granted) {
    // HKEY_LOCAL_MACHINE needs no handle-table entry: it always grants KEY_ALL_ACCESS and reads
    // the root row directly.
    if (handle == HKEY_LOCAL_MACHINE) {
        granted = KEY_ALL_ACCESS;
        return read_key(session, kRootKeyId, key) ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
    }
    auto entry = find_key_handle(handle);
    // A handle opened on another state file fails with ERROR_INVALID_HANDLE even when its key id
    // exists in this one.
    if (!entry || entry->generation != session.generation()) {
        return ERROR_INVALID_HANDLE;
    }
    granted = entry->granted;
    if (!read_key(session, entry->key_id, key)) {
        return session.failed() ? ERROR_REGISTRY_IO_FAILED : ERROR_KEY_DELETED;
    }
    return ERROR_SUCCESS;
}

// Splits "a\b\c" into its names. A trailing '\' is allowed; a leading one or
// an empty name inside is not.
LONG parse_path(const char* path, std::vector<std::string_view>& names) {
    names.clear();
    // A null path gives no names, so the call acts on the base key itself.
    if (path == nullptr) {
        return ERROR_SUCCESS;
    }
    std::string_view rest(path);
    if (!rest.empty() && rest.front() == '\\') {
        return ERROR_BAD_PATHNAME;
    }
    // Example: "a\b\" gives a and b; "a\\b" fails with ERROR_BAD_PATHNAME on the empty name
    // between.
    while (!rest.empty()) {
        size_t cut = rest.find('\\');
        std::string_view name = rest.substr(0, cut);
        if (name.empty()) {
            return ERROR_BAD_PATHNAME;
        }
        // Counted in bytes: a 256-byte name fails with ERROR_INVALID_PARAMETER.
        if (name.size() > kMaxKeyNameLength) {
            return ERROR_INVALID_PARAMETER;
        }
        names.push_back(name);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return ERROR_SUCCESS;
}

bool find_child(Session& session, std::int64_t parent, std::string_view name, KeyRow& child) {
    Statement find(session, "SELECT id, denied FROM keys WHERE parent = ?1 AND folded = ?2");
    // The name is matched by folded form, so any case of a stored name finds it.
    find.bind(1, parent).bind_text(2, fold_name(name));
    if (!find.row()) {
        return false;
    }
    child = {find.integer(0), parent, find.integer(1) != 0};
    return true;
}

// Walks from `key` along the names as far as they exist; returns how many.
size_t walk(Session& session, const std::vector<std::string_view>& names, KeyRow& key) {
    size_t found = 0;
    // key moves down in place, so on return it is the deepest existing key. Example: names a, b, c
    // with only a present return 1 and leave key at a; a failed step also stops the walk.
    while (found < names.size() && find_child(session, key.id, names[found], key)) {
        ++found;
    }
    return found;
}

// The access a handle gets. A key denied full access grants reading only.
LONG grant(REGSAM requested, bool denied, REGSAM& granted) {
    // The WOW64 view bits are dropped first, so they never count against a denied key.
    requested &= ~static_cast<REGSAM>(KEY_WOW64_64KEY | KEY_WOW64_32KEY);
    // MAXIMUM_ALLOWED overrides every other requested bit and never fails: full access, or
    // KEY_READ on a denied key.
    if (requested & MAXIMUM_ALLOWED) {
        granted = denied ? KEY_READ : KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    // Generic rights are mapped to their key rights before the denied check.
    if (requested & GENERIC_READ) {
        requested = (requested & ~GENERIC_READ) | KEY_READ;
    }
    if (requested & GENERIC_WRITE) {
        requested = (requested & ~GENERIC_WRITE) | KEY_WRITE;
    }
    if (requested & (GENERIC_ALL | GENERIC_EXECUTE)) {
        requested =
            (requested & ~static_cast<REGSAM>(GENERIC_ALL | GENERIC_EXECUTE)) | KEY_ALL_ACCESS;
    }
    // A denied key refuses any bit outside KEY_READ. Example: KEY_READ | KEY_SET_VALUE fails with
    // ERROR_ACCESS_DENIED, while KEY_READ alone is granted.
    if (denied && (requested & ~static_cast<REGSAM>(KEY_READ)) != 0) {
        return ERROR_ACCESS_DENIED;
    }
    // The handle gets exactly what was asked, after mapping, and never more.
    granted = requested;
    return ERROR_SUCCESS;
}

std::string subject_of(const char* text) {
    // A null name becomes the empty one, which is also how the default value is named.
    return text != nullptr ? text : "";
}

// How far a path under a base handle leads: the deepest existing key and how
// many of the path's names it covers.
struct PathWalk {
    KeyRow key;
    std::vector<std::string_view> names;
    size_t existing = 0;
};

// The common start of opening and creating: the base handle, an injected
// failure of the call, the path's syntax, then the walk down existing keys.
LONG walk_path(Session& session, const char* call, HKEY base, const char* path, PathWalk& walked) {
    REGSAM base_access = 0;
    // The base handle is checked first, so an invalid handle fails as such and consumes no
    // injected failure; the failure comes before the path check, so it also hits calls with a
    // malformed path.
    if (LONG failed = key_of(session, base, walked.key, base_access)) {
        return failed;
    }
    if (auto injected = consume_injected_failure(session, call, subject_of(path))) {
        return static_cast<LONG>(*injected);
    }
    if (LONG failed = parse_path(path, walked.names)) {
        return failed;
    }
    // A storage error during the walk shows up as fewer existing names; run_transaction then
    // reports the session's failure instead of the body's code.
    walked.existing = walk(session, walked.names, walked.key);
    return ERROR_SUCCESS;
}

// RegOpenKey*: the existing key, with the access it grants.
LONG open_key(const char* call, HKEY base, const char* path, REGSAM requested, PHKEY result) {
    // *result is nulled early, so every failing call leaves it null.
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    KeyHandle opened;
    LONG rc = registry_read([&](Session& session) -> LONG {
        PathWalk walked;
        if (LONG failed = walk_path(session, call, base, path, walked)) {
            return failed;
        }
        KeyRow& key = walked.key;
        // Any missing name fails; after a failed step the caller gets ERROR_REGISTRY_IO_FAILED
        // rather than this code.
        if (walked.existing < walked.names.size()) {
            return ERROR_FILE_NOT_FOUND;
        }
        // granted starts at 0 and is set by grant; the generation ties the handle to this state
        // file.
        opened = {key.id, 0, session.generation()};
        return grant(requested, key.denied, opened.granted);
    });
    // The handle is added only after the transaction committed and access was granted, so a failed
    // call leaves no handle behind.
    if (rc == ERROR_SUCCESS) {
        *result = add_key_handle(opened);
    }
    return rc;
}

bool insert_key(Session& session, KeyRow& parent, std::string_view name) {
    Statement insert(session,
                     "INSERT INTO keys(parent, name, folded, last_write) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, parent.id).bind_text(2, name).bind_text(3, fold_name(name)).bind(4, now());
    if (!insert.run()) {
        return false;
    }
    // parent advances to the new row, so the next name is created below it; new keys always start
    // undenied.
    parent = {session.last_insert_id(), parent.id, false};
    return true;
}

// RegCreateKey*: the key, created with its missing parents first. Creating a
// subkey needs a parent that is not denied; the hives cannot be added to.
LONG create_key(const char* call, HKEY base, const char* path, REGSAM requested, PHKEY result,
                LPDWORD disposition) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    KeyHandle opened;
    bool created = false;
    LONG rc = registry_call([&](Session& session) -> LONG {
        PathWalk walked;
        if (LONG failed = walk_path(session, call, base, path, walked)) {
            return failed;
        }
        KeyRow& key = walked.key;
        if (walked.existing < walked.names.size()) {
            // Only the deepest existing key is checked, since everything below it is new. Creating
            // directly under the root is refused, so no hive can be added; an existing hive still
            // opens through here.
            if (key.id == kRootKeyId || key.denied) {
                return ERROR_ACCESS_DENIED;
            }
            for (size_t i = walked.existing; i < walked.names.size(); ++i) {
                // Parents are created before their children; a failed insert fails the session,
                // and the whole chain is rolled back.
                if (!insert_key(session, key, walked.names[i])) {
                    return ERROR_REGISTRY_IO_FAILED;
                }
            }
            created = true;
        }
        // A newly created key is never denied, so grant cannot refuse it; an existing denied key
        // opens here for reading only.
        opened = {key.id, 0, session.generation()};
        return grant(requested, key.denied, opened.granted);
    });
    if (rc == ERROR_SUCCESS) {
        *result = add_key_handle(opened);
        // The disposition is written only on success.
        if (disposition != nullptr) {
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
    }
    return rc;
}

// A handle's key, checked for the access a call needs.
LONG key_with_access(Session& session, HKEY handle, REGSAM needed, KeyRow& key) {
    REGSAM granted = 0;
    if (LONG failed = key_of(session, handle, key, granted)) {
        return failed;
    }
    // Every needed bit must be granted: a KEY_READ handle lacks KEY_SET_VALUE, so writes through
    // it fail with ERROR_ACCESS_DENIED.
    return (granted & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

void touch(Session& session, std::int64_t key_id) {
    // A failed step is recorded in the session and fails the call like any other.
    Statement update(session, "UPDATE keys SET last_write = ?2 WHERE id = ?1");
    update.bind(1, key_id).bind(2, now()).run();
}

// Copies stored data out under the Win32 buffer rules: size only without a
// buffer, 234 with the needed size when the buffer is too small.
LONG copy_data(const std::string& data, LPBYTE buffer, LPDWORD size) {
    DWORD needed = static_cast<DWORD>(data.size());
    if (buffer != nullptr) {
        // Example: 10 stored bytes and *size 4 set *size to 10 and return ERROR_MORE_DATA with
        // nothing copied. Without a buffer only the size is reported.
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        std::memcpy(buffer, data.data(), data.size());
    }
    if (size != nullptr) {
        *size = needed;
    }
    return ERROR_SUCCESS;
}

// Lengths are byte counts of the stored names and data, without a terminator.
struct KeyInfo {
    DWORD subkeys = 0;
    DWORD longest_subkey = 0;
    DWORD values = 0;
    DWORD longest_value_name = 0;
    DWORD longest_value_data = 0;
    std::int64_t last_write = 0;
};

void read_key_info(Session& session, std::int64_t key_id, KeyInfo& info) {
    // CAST AS BLOB makes length() count bytes, not characters; coalesce gives 0 for a key with no
    // subkeys.
    Statement subkeys(session,
                      "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0)"
                      " FROM keys WHERE parent = ?1");
    // A field stays 0 when its query gives no row; a failed step is recorded in the session and
    // fails the whole call.
    if (subkeys.bind(1, key_id).row()) {
        info.subkeys = static_cast<DWORD>(subkeys.integer(0));
        info.longest_subkey = static_cast<DWORD>(subkeys.integer(1));
    }
    Statement values(session,
                     "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
                     " coalesce(max(length(data)), 0) FROM reg_values WHERE key_id = ?1");
    if (values.bind(1, key_id).row()) {
        info.values = static_cast<DWORD>(values.integer(0));
        info.longest_value_name = static_cast<DWORD>(values.integer(1));
        info.longest_value_data = static_cast<DWORD>(values.integer(2));
    }
    Statement written(session, "SELECT last_write FROM keys WHERE id = ?1");
    if (written.bind(1, key_id).row()) {
        info.last_write = written.integer(0);
    }
}

void store(LPDWORD place, DWORD value) {
    if (place != nullptr) {
        *place = value;
    }
}

// Seconds since 1970 as a FILETIME (100 ns since 1601).
FILETIME file_time_of(std::int64_t unix_seconds) {
    constexpr std::uint64_t kEpochDifference = 11644473600ULL;
    // 11644473600 is the count of seconds from 1601 to 1970. Example: Unix time 0 gives
    // 116444736000000000 ticks.
    std::uint64_t ticks =
        (static_cast<std::uint64_t>(unix_seconds) + kEpochDifference) * 10000000ULL;
    // FILETIME takes the low 32 bits first, then the high ones.
    return {static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace
}  // namespace carvel::emulation

using namespace carvel::emulation;

extern "C" {

LONG WINAPI RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    // MAXIMUM_ALLOWED means this form never fails on access: it gets KEY_READ on a denied key.
    return open_key("RegOpenKeyA", hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult);
}

LONG WINAPI RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return open_key("RegOpenKeyExA", hKey, lpSubKey, samDesired, phkResult);
}

LONG WINAPI RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
    // Like RegOpenKeyA, it asks for MAXIMUM_ALLOWED, and it reports no disposition.
    return create_key("RegCreateKeyA", hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult, nullptr);
}

LONG WINAPI RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions,
                            REGSAM samDesired, const LPSECURITY_ATTRIBUTES, PHKEY phkResult,
                            LPDWORD lpdwDisposition) {
    // Volatile keys are kept like the others: the emulated machine never reboots.
    if ((dwOptions & ~static_cast<DWORD>(REG_OPTION_VOLATILE)) != 0) {
        // Any option bit besides REG_OPTION_VOLATILE is refused; REG_OPTION_NON_VOLATILE is 0 and
        // passes.
        return ERROR_INVALID_PARAMETER;
    }
    return create_key("RegCreateKeyExA", hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
}

LONG WINAPI RegCloseKey(HKEY hKey) {
    // Closing HKEY_LOCAL_MACHINE succeeds and changes nothing; other handles are removed from the
    // table without a transaction.
    if (hKey == HKEY_LOCAL_MACHINE) {
        return ERROR_SUCCESS;
    }
    return remove_key_handle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG WINAPI RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
    // A null subkey is refused, but an empty one names the handle's own key, which is then
    // deleted.
    if (lpSubKey == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return registry_call([&](Session& session) -> LONG {
        KeyRow key;
        REGSAM granted = 0;
        // Only the handle's validity is checked, not the access it was granted; the target key's
        // denied flag decides instead.
        if (LONG failed = key_of(session, hKey, key, granted)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "RegDeleteKeyA", lpSubKey)) {
            return static_cast<LONG>(*injected);
        }
        std::vector<std::string_view> names;
        if (LONG failed = parse_path(lpSubKey, names)) {
            return failed;
        }
        if (walk(session, names, key) < names.size()) {
            // A failed step during the walk reports an I/O failure, not a missing key.
            return session.failed() ? ERROR_REGISTRY_IO_FAILED : ERROR_FILE_NOT_FOUND;
        }
        // The root and its hives stay; a denied key or one with subkeys cannot go.
        if (key.id == kRootKeyId || key.parent == kRootKeyId || key.denied) {
            return ERROR_ACCESS_DENIED;
        }
        Statement children(session, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        // One child row is enough to refuse.
        if (children.bind(1, key.id).row()) {
            return ERROR_ACCESS_DENIED;
        }
        // Values go before the key row; handles still open on the key then get ERROR_KEY_DELETED
        // from key_of.
        Statement values(session, "DELETE FROM reg_values WHERE key_id = ?1");
        values.bind(1, key.id).run();
        Statement remove(session, "DELETE FROM keys WHERE id = ?1");
        remove.bind(1, key.id).run();
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                           DWORD cbData) {
    // Null data with size 0 stores an empty value.
    if (lpData == nullptr && cbData != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string name = subject_of(lpValueName);
    if (name.size() > kMaxValueNameLength) {
        return ERROR_INVALID_PARAMETER;
    }
    return registry_call([&](Session& session) -> LONG {
        KeyRow key;
        // A denied key grants only KEY_READ, so this check is what blocks value writes to it.
        if (LONG failed = key_with_access(session, hKey, KEY_SET_VALUE, key)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "RegSetValueExA", name)) {
            return static_cast<LONG>(*injected);
        }
        // The root holds no values, even though HKEY_LOCAL_MACHINE grants full access.
        if (key.id == kRootKeyId) {
            return ERROR_ACCESS_DENIED;
        }
        // A replaced value keeps its place in the enumeration order.
        Statement upsert(session,
                         "INSERT INTO reg_values(key_id, name, folded, type, data)"
                         " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT(key_id, folded)"
                         " DO UPDATE SET type = excluded.type, data = excluded.data");
        // The byte view is empty when lpData is null.
        std::string_view data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
        upsert.bind(1, key.id).bind_text(2, name).bind_text(3, fold_name(name));
        // The type is stored as given, without a check.
        upsert.bind(4, dwType).bind_blob(5, data).run();
        touch(session, key.id);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                             LPBYTE lpData, LPDWORD lpcbData) {
    // lpReserved must be null, and a data buffer needs a size to go with it.
    if (lpReserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string name = subject_of(lpValueName);
    return registry_read([&](Session& session) -> LONG {
        KeyRow key;
        if (LONG failed = key_with_access(session, hKey, KEY_QUERY_VALUE, key)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "RegQueryValueExA", name)) {
            return static_cast<LONG>(*injected);
        }
        Statement find(session,
                       "SELECT type, data FROM reg_values WHERE key_id = ?1 AND folded = ?2");
        // The name is folded, so the default value is found by the empty name and any case
        // matches.
        if (!find.bind(1, key.id).bind_text(2, fold_name(name)).row()) {
            return session.failed() ? ERROR_REGISTRY_IO_FAILED : ERROR_FILE_NOT_FOUND;
        }
        // The type is written before copy_data, so it is set even when ERROR_MORE_DATA follows.
        store(lpType, static_cast<DWORD>(find.integer(0)));
        return copy_data(find.blob(1), lpData, lpcbData);
    });
}

LONG WINAPI RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::string name = subject_of(lpValueName);
    return registry_call([&](Session& session) -> LONG {
        KeyRow key;
        if (LONG failed = key_with_access(session, hKey, KEY_SET_VALUE, key)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "RegDeleteValueA", name)) {
            return static_cast<LONG>(*injected);
        }
        Statement remove(session, "DELETE FROM reg_values WHERE key_id = ?1 AND folded = ?2");
        if (!remove.bind(1, key.id).bind_text(2, fold_name(name)).run()) {
            return ERROR_REGISTRY_IO_FAILED;
        }
        // changes() counts the rows of the connection's latest completed INSERT, UPDATE or DELETE,
        // so it must follow the DELETE directly; 0 means no such value existed.
        Statement removed(session, "SELECT changes()");
        if (!removed.row() || removed.integer(0) == 0) {
            return session.failed() ? ERROR_REGISTRY_IO_FAILED : ERROR_FILE_NOT_FOUND;
        }
        // The key is stamped only when a value was removed.
        touch(session, key.id);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
    if (lpName == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    return registry_read([&](Session& session) -> LONG {
        KeyRow key;
        if (LONG failed = key_with_access(session, hKey, KEY_ENUMERATE_SUB_KEYS, key)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "RegEnumKeyA", "")) {
            return static_cast<LONG>(*injected);
        }
        // OFFSET walks names in folded order, so index 0 is the first name case-insensitively:
        // keys "b" and "A" enumerate as A, then b.
        Statement find(session,
                       "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded LIMIT 1 OFFSET ?2");
        if (!find.bind(1, key.id).bind(2, dwIndex).row()) {
            return session.failed() ? ERROR_REGISTRY_IO_FAILED : ERROR_NO_MORE_ITEMS;
        }
        std::string name = find.text(0);
        // cchName counts the terminator: a five-character name needs 6, and on ERROR_MORE_DATA
        // nothing is written.
        if (name.size() + 1 > cchName) {
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpName, name.c_str(), name.size() + 1);
        return ERROR_SUCCESS;
    });
}

LONG WINAPI RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                          LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
    if (lpValueName == nullptr || lpcchValueName == nullptr || lpReserved != nullptr ||
        (lpData != nullptr && lpcbData == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    return registry_read([&](Session& session) -> LONG {
        KeyRow key;
        if (LONG failed = key_with_access(session, hKey, KEY_QUERY_VALUE, key)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "RegEnumValueA", "")) {
            return static_cast<LONG>(*injected);
        }
        Statement find(session,
                       "SELECT name, type, data FROM reg_values WHERE key_id = ?1"
                       " ORDER BY id LIMIT 1 OFFSET ?2");
        if (!find.bind(1, key.id).bind(2, dwIndex).row()) {
            return session.failed() ? ERROR_REGISTRY_IO_FAILED : ERROR_NO_MORE_ITEMS;
        }
        std::string name = find.text(0);
        // On entry the size counts the terminator, on return it does not: "abc" needs 4 and
        // reports 3.
        if (name.size() + 1 > *lpcchValueName) {
            return ERROR_MORE_DATA;
        }
        std::memcpy(lpValueName, name.c_str(), name.size() + 1);
        *lpcchValueName = static_cast<DWORD>(name.size());
        store(lpType, static_cast<DWORD>(find.integer(1)));
        return copy_data(find.blob(2), lpData, lpcbData);
    });
}

LONG WINAPI RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                             LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                             LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen,
                             LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                             PFILETIME lpftLastWriteTime) {
    if (lpReserved != nullptr || (lpClass != nullptr && lpcchClass == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    KeyInfo info;
    // Only the counts are read in the transaction; the caller's outputs are written after it, and
    // on failure none are.
    LONG rc = registry_read([&](Session& session) -> LONG {
        KeyRow key;
        if (LONG failed = key_with_access(session, hKey, KEY_QUERY_VALUE, key)) {
            return failed;
        }
        if (auto injected = consume_injected_failure(session, "RegQueryInfoKeyA", "")) {
            return static_cast<LONG>(*injected);
        }
        read_key_info(session, key.id, info);
        return ERROR_SUCCESS;
    });
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    // Keys carry no class: it reads as the empty text.
    if (lpClass != nullptr) {
        // Even the empty class needs its terminator, so a zero-length buffer gets ERROR_MORE_DATA
        // with no other output stored.
        if (*lpcchClass == 0) {
            return ERROR_MORE_DATA;
        }
        lpClass[0] = '\0';
    }
    // The class length excludes the terminator, so it is 0.
    store(lpcchClass, 0);
    store(lpcSubKeys, info.subkeys);
    store(lpcbMaxSubKeyLen, info.longest_subkey);
    store(lpcbMaxClassLen, 0);
    store(lpcValues, info.values);
    store(lpcbMaxValueNameLen, info.longest_value_name);
    store(lpcbMaxValueLen, info.longest_value_data);
    store(lpcbSecurityDescriptor, 0);
    if (lpftLastWriteTime != nullptr) {
        *lpftLastWriteTime = file_time_of(info.last_write);
    }
    return ERROR_SUCCESS;
}

}  // extern "C"
