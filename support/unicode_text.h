// Names as Windows compares them, and the check that a text is UTF-8 at all:
// shared by the creation's checks, the emulated service manager and registry,
// and the readers of names from outside (the form, the domain file).
#pragma once

#include <string>
#include <string_view>

namespace carvel {

// True when the bytes are well-formed UTF-8: no stray or truncated sequence,
// no overlong form, no surrogate, nothing above U+10FFFF.
bool is_utf8(std::string_view text);

// The form under which two names are one for the service manager and the
// registry, which ignore case for every letter: each character replaced by
// its simple case folding ("Été" and "ÉTÉ" give one key). ASCII letters come
// out in upper case, so that an ASCII name keeps the key (and the order of
// the keys) it had before non-ASCII letters were folded. Bytes that are not
// UTF-8 are kept as they are.
std::string case_folded_name(std::string_view name);

// Whether two names are one name without regard to case.
bool same_name_ignoring_case(std::string_view a, std::string_view b);

}  // namespace carvel
