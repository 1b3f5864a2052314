// The directory-switch file config/dbswitch.conf: which user directory an
// instance authenticates against, with an optional bind DN and password.
#pragma once

#include <cstdio>
#include <string>

namespace carvel {

// The file's text: one "directory default" line, then "default:binddn" when a
// bind DN is given, then "default:encoded bindpw" (base64) when a password is
// given too. No url, or no base DN: the single line naming no directory. A null
// bind DN or password counts as empty.
std::string dbswitch_conf_text(const char* directory_url, const char* base_dn, const char* bind_dn,
                               const char* bind_password);

// Writes that text to an open stream (nothing for a null stream). Failures are
// the caller's to find, on the stream.
void write_dbswitch_conf(std::FILE* stream, const char* directory_url, const char* base_dn,
                         const char* bind_dn, const char* bind_password);

// True when the text carries the encoded bind password.
bool dbswitch_conf_holds_secret(const char* directory_url, const char* base_dn, const char* bind_dn,
                                const char* bind_password);

// Replaces the file at path with the text, in text mode (FileReplacement). A
// file that holds the password is readable by its owner only. Returns 0, or
// the errno of the step that failed (the file is then as it was); `opened`
// (when given) tells whether the new file could be started at all.
int write_dbswitch_conf_file(const char* path, const char* directory_url, const char* base_dn,
                             const char* bind_dn, const char* bind_password,
                             bool* opened = nullptr);

}  // namespace carvel
