/*
 * Accepts a root only when it is non-empty and its template directory, derived from a spec holding
 * that root, is a directory; a filesystem error counts as no directory.
 */
#include "tools/carvelctl/installation_check.h"

#include <filesystem>

#include "provisioning/instance_paths.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

bool check_installation(const std::string& server_root, std::string& error) {
    InstanceSpec spec;
    spec.server_root = server_root.c_str();
    std::error_code ignored;
    if (!server_root.empty() && std::filesystem::is_directory(template_directory(spec), ignored)) {
        return true;
    }
    error = tool_text("not_installation", {server_root});
    return false;
}

}  // namespace carvel::cli
