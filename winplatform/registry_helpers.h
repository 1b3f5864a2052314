// Registry helpers on top of the Win32 registry calls: existence of a key, a
// value read, the subkey count, and the deletion of a key with its subtree.
#pragma once

#include "winplatform/win32.h"

namespace carvel {

// True when the key can be opened with KEY_ALL_ACCESS.
bool reg_key_exists(HKEY root, const char* path);

// Reads a value into the caller's type place and buffer; `size` holds the
// buffer's size and receives the size read. A missing value leaves the
// buffer as it was.
bool reg_read_value(HKEY root, const char* path, const char* value_name, DWORD* type, BYTE* data,
                    DWORD* size);

// The number of immediate subkeys and the length of the longest subkey name;
// fills only the places given.
bool reg_query_subkeys(HKEY root, const char* path, DWORD* subkey_count, DWORD* longest_name);

// Deletes the key and every key below it, depth first. 1 when the key is gone
// afterwards (also when it was never there), 0 when some of it remains.
int reg_delete_tree(HKEY root, const char* path);

}  // namespace carvel
