// Paths the server writers compose from the instance record. An unset field
// counts as empty text, so a record that skipped validation cannot make a
// writer read through a null pointer.
#pragma once

#include <string>

#include "provisioning/instance_spec.h"

namespace carvel {

inline std::string text_of(const char* field) {
    return field != nullptr ? field : "";
}

// "<domain root>/<server id>".
inline std::string instance_directory(const InstanceSpec& spec) {
    return text_of(spec.domain_root) + "/" + text_of(spec.server_id);
}

// "<server root>/lib/install/templates", where the product's templates lie.
inline std::string template_directory(const InstanceSpec& spec) {
    return text_of(spec.server_root) + "/lib/install/templates";
}

}  // namespace carvel
