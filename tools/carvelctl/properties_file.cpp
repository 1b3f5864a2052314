#include "tools/carvelctl/properties_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

// Blanks, tabs and the CR of a file written on Windows.
std::string trimmed(std::string_view text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// A value in double quotes is the text between them, blanks included, so that
// a path with a blank can be written as it is. False for an opening quote
// without its closing one.
bool unquoted(std::string& value) {
    if (value.empty() || value.front() != '"') {
        return true;
    }
    if (value.size() < 2 || value.back() != '"') {
        return false;
    }
    value = value.substr(1, value.size() - 2);
    return true;
}

}  // namespace

bool read_properties_file(const std::string& path, std::vector<Property>& properties,
                          std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = tool_text("properties_unreadable", {path, std::strerror(errno)});
        return false;
    }
    // A directory opens as a stream that reads nothing: refuse it by name.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        error = tool_text("properties_unreadable", {path, std::strerror(EISDIR)});
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A file saved by Notepad begins with a UTF-8 byte-order mark.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
            line.erase(0, 3);
        }
        std::string content = trimmed(line);
        if (content.empty() || content[0] == '#') {
            continue;
        }
        size_t equals = content.find('=');
        std::string name = trimmed(std::string_view(content).substr(0, equals));
        if (equals == std::string::npos || name.empty()) {
            error = tool_text("properties_syntax", {path, std::to_string(number)});
            return false;
        }
        std::string value = trimmed(std::string_view(content).substr(equals + 1));
        if (!unquoted(value)) {
            error = tool_text("properties_quote", {path, std::to_string(number)});
            return false;
        }
        properties.push_back({name, value, number});
    }
    if (in.bad()) {
        error = tool_text("properties_unreadable", {path, std::strerror(errno)});
        return false;
    }
    return true;
}

}  // namespace carvel::cli
