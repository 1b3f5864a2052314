// Service names from any two name parts and any configuration path: the
// escape is reversible, different pairs never give the same joined key, and
// the name derived from a configuration path equals the one from its parts.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "fuzz/fuzz_input.h"
#include "support/naming.h"

namespace {

// Splits a joined key back into its two parts; nullopt when it is no joined key.
std::optional<std::pair<std::string, std::string>> unjoin(const std::string& key) {
    std::string parts[2];
    int part = 0;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c == 'E' || (c == '_' && part == 1)) {
            if (c == '_' || i + 1 == key.size() || (key[i + 1] != 'E' && key[i + 1] != '_')) {
                return std::nullopt;
            }
            parts[part] += key[++i];
        } else if (c == '_') {
            part = 1;
        } else {
            parts[part] += c;
        }
    }
    if (part != 1) {
        return std::nullopt;
    }
    return std::make_pair(parts[0], parts[1]);
}

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

// The last component of a text that holds no separator after it.
std::string last_component(const std::string& text) {
    size_t cut = text.find_last_of("/\\");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    carvel::fuzzing::FuzzInput input(data, size);
    const std::string first = input.text();
    const std::string second = input.text();
    const std::string path = input.text();

    auto key = carvel::join_name_parts(first.c_str(), second.c_str());
    require(key.has_value(), "no key for two parts");
    auto parts = unjoin(*key);
    require(parts && parts->first == first && parts->second == second,
            "the joined key does not give its parts back");
    auto name = carvel::service_name_from_parts(first.c_str(), second.c_str());
    require(name && *name == std::string(carvel::kServiceNamePrefix) + *key, "service name");

    // A configuration directory made of the two parts (when they hold no
    // separator) names the same service, whichever separators it uses.
    if (!first.empty() && !second.empty() && first.find_first_of("/\\") == std::string::npos &&
        second.find_first_of("/\\") == std::string::npos) {
        for (const std::string& config : {"/root/" + first + "/" + second + "/config",
                                          "C:\\root\\" + first + "\\" + second + "\\config\\"}) {
            require(carvel::service_name_from_config_path(config.c_str()) == name,
                    "the configuration path names another service");
        }
    }

    // Any path: when a name comes out, its parts are the path's components.
    auto from_path = carvel::service_name_from_config_path(path.c_str());
    if (from_path) {
        std::string copy = path;
        std::string rest = copy;
        for (char& c : rest) {
            c = c == '\\' ? '/' : c;
        }
        if (!rest.empty() && rest.back() == '/') {
            rest.pop_back();
        }
        rest.resize(rest.rfind('/'));
        size_t cut = rest.rfind('/');
        require(cut != std::string::npos, "a name from a path without server component");
        std::string server = rest.substr(cut + 1);
        std::string domain = last_component(rest.substr(0, cut));
        require(from_path == carvel::service_name_from_parts(domain.c_str(), server.c_str()),
                "the path's name is not the name of its components");
    }
    std::string forward = path;
    carvel::to_forward_slashes(forward.data());
    require(forward.find('\\') == std::string::npos && forward.size() == path.size(),
            "backslashes left");
    return 0;
}
