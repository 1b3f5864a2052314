#include "winplatform/registry_helpers.h"

namespace carvel {

namespace {

// Subkey names are at most 255 characters.
constexpr DWORD kSubkeyNameBufferSize = 256;

// A key that is not there, or that another process deleted while we held it.
bool is_gone(LONG code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_KEY_DELETED;
}

}  // namespace

bool reg_key_exists(HKEY root, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

bool reg_read_value(HKEY root, const char* path, const char* value_name, DWORD* type, BYTE* data,
                    DWORD* size) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return false;
    }
    LONG read = RegQueryValueExA(key, value_name, nullptr, type, data, size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS;
}

bool reg_query_subkeys(HKEY root, const char* path, DWORD* subkey_count, DWORD* longest_name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD count = 0;
    DWORD longest = 0;
    LONG queried = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, &longest, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS) {
        return false;
    }
    if (subkey_count != nullptr) {
        *subkey_count = count;
    }
    if (longest_name != nullptr) {
        *longest_name = longest;
    }
    return true;
}

int reg_delete_tree(HKEY root, const char* path) {
    HKEY key = nullptr;
    LONG opened = RegOpenKeyExA(root, path, 0, KEY_ALL_ACCESS, &key);
    if (is_gone(opened)) {
        return 1;  // nothing to delete
    }
    if (opened != ERROR_SUCCESS) {
        return 0;  // the key is there but may not be deleted by us
    }
    DWORD count = 0;
    LONG queried = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr, nullptr);
    if (queried != ERROR_SUCCESS && !is_gone(queried)) {
        RegCloseKey(key);
        return 0;
    }
    // Index 0 every time: each deletion moves the remaining subkeys down.
    for (DWORD pass = 0; pass < count; ++pass) {
        char name[kSubkeyNameBufferSize];
        LONG listed = RegEnumKeyA(key, 0, name, kSubkeyNameBufferSize);
        if (listed == ERROR_NO_MORE_ITEMS || is_gone(listed)) {
            break;  // someone else deleted the rest meanwhile
        }
        if (listed != ERROR_SUCCESS || reg_delete_tree(key, name) == 0) {
            RegCloseKey(key);
            return 0;
        }
    }
    RegCloseKey(key);
    LONG deleted = RegDeleteKeyA(root, path);
    return deleted == ERROR_SUCCESS || is_gone(deleted) ? 1 : 0;
}

}  // namespace carvel
