// The page the administration server shows when it refuses access; the
// generated administration ACL names it in its "deny with file" rule.
#pragma once

namespace carvel {

// Writes admin-denymsg.html at path. Reports nothing: a page that cannot be
// opened is not written, and one whose writing or closing fails is removed
// again rather than left truncated.
void write_admin_deny_page(const char* path);

}  // namespace carvel
