#include "tools/carvelctl/installation_check.h"

#include <filesystem>

#include "provisioning/instance_layout.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

bool check_installation(const std::string& server_root, std::string& error) {
    std::error_code ignored;
    if (!server_root.empty() &&
        std::filesystem::is_directory(server_root + "/" + kTemplateDirectory, ignored)) {
        return true;
    }
    error = tool_text("not_installation", {server_root});
    return false;
}

}  // namespace carvel::cli
