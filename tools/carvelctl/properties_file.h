// Reads a properties file that describes an instance once: one "name=value" a
// line, blank lines and lines starting with '#' ignored.
#pragma once

#include <string>
#include <vector>

namespace carvel::cli {

struct Property {
    std::string name;   // blanks around it removed
    std::string value;  // leading and trailing blanks removed
    int line = 0;       // 1-based, for messages
};

// False with a message for the user (unreadable file, a line without '=').
bool read_properties_file(const std::string& path, std::vector<Property>& properties,
                          std::string& error);

}  // namespace carvel::cli
