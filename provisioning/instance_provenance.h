// Whether a directory is an instance that a creation made, and which names
// below an instance directory a creation makes. Every destructive step
// (replace, purge) asks here instead of judging a folder by its shape.
#pragma once

#include <string>
#include <string_view>

namespace carvel {

// The path with every link resolved: the existing part made canonical, the
// rest appended as written. Empty when the path cannot be read.
std::string real_path_of(const std::string& path);

// True when the two paths name one entry of the file system: compared by the
// file system's own identity when both exist (links, letter case and
// separators aside), else as real paths.
bool same_path(const std::string& a, const std::string& b);

// True when `inner` is `outer` or lies below it, as same_path compares them.
bool path_within(const std::string& inner, const std::string& outer);

// True when `directory` is a real directory (no link) that a creation made:
// its config/backup/backups.conf reads as a backup index and records at least
// one file, every one of them inside this directory's config/.
bool made_by_creation(const std::string& directory);

// True when the directory would be one of the product installation's own:
// the server root itself, a directory that holds it, or one inside the
// installation's lib, bin or setup directory. Both are compared as real paths.
bool is_installation_directory(const std::string& directory, const std::string& server_root);

// True when `relative` ('/'-separated, below an instance directory; "" is the
// directory itself) names a directory or file that a creation of the instance
// `instance_name` makes: the layout's directories, the generated files and
// template copies, the backup store's index and numbered copies, and the
// temporary siblings that a write interrupted by a crash leaves beside them.
bool is_created_name(std::string_view relative, std::string_view instance_name, bool directory);

}  // namespace carvel
