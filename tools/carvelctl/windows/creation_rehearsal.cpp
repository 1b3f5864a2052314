// On Windows the creation would write into the real registry and service
// manager, and there is no scratch copy of them to rehearse on: the dry run
// of a creation stops after its checks.
#include "tools/carvelctl/creation_rehearsal.h"

#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

bool rehearse_creation(const InstanceSpec&, bool, Rehearsal&, std::string& error) {
    error = tool_text("dry_run_needs_scratch_machine");
    return false;
}

}  // namespace carvel::cli
