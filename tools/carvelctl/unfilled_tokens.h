// Template placeholders that a creation left in its files because the record
// had no value for them, and the options that would have filled them.
#pragma once

#include <string>
#include <vector>

namespace carvel::cli {

struct UnfilledToken {
    std::string token;   // "%%%ORB_LISTENER1_PORT%%%"
    std::string option;  // "--orb-port"
};

// The placeholders still in the files, each once, in the order first met.
std::vector<UnfilledToken> unfilled_tokens(const std::vector<std::string>& files);

}  // namespace carvel::cli
