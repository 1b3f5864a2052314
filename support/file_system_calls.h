// Inside the file utilities: the table of replaceable operating-system calls
// that each platform implementation fills, and the check of the fault hook
// (support/file_faults.h) that each call makes first.
#pragma once

#include <span>
#include <string_view>

#include "support/file_faults.h"

namespace carvel {

struct SystemCallSlot {
    const char* name;
    SystemCall current;
    SystemCall original;
};

// The platform's table, defined by posix/ or windows/file_utils.cpp.
std::span<SystemCallSlot> platform_system_calls();

// The errno a call of that kind, made while putting target in place, is to
// fail with now, or 0 to go ahead.
int injected_fault(FileCall call, std::string_view target);

}  // namespace carvel

#include <string>

namespace carvel {

// A new name beside target for a temporary ("new") or a saved previous file
// ("old"): "<directory>/.<name>.<tag>-XXXXXX" with random letters; the
// target's name is cut to 200 bytes so the result stays a valid file name.
std::string sibling_name(const std::string& target, const char* tag);

// The name of the file that `name` (a file name, no directory) stands beside
// as a sibling_name of either tag, or empty when it is none.
std::string_view sibling_target(std::string_view name);

// The last part of a path (after its last '/' or '\\').
std::string_view base_name_of(std::string_view path);

// The longest file name the file systems take.
inline constexpr size_t kLongestFileName = 255;

}  // namespace carvel
