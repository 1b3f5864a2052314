/*
 * Reads a stream whole in 8192-byte blocks, then cuts the text in memory into lines that keep
 * their '\n'.
 */
#include "support/text_line.h"

namespace carvel {

bool read_whole_stream(std::FILE* stream, std::string& text) {
    char buffer[8192];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        text.append(buffer, count);
    }
    // A zero count from fread ends the loop both at end of file and on error; ferror tells the two
    // apart.
    return std::ferror(stream) == 0;
}

std::optional<std::string_view> take_text_line(std::string_view& rest) {
    if (rest.empty()) {
        return std::nullopt;
    }
    const size_t end = rest.find('\n');
    const size_t length = end == std::string_view::npos ? rest.size() : end + 1;
    std::string_view line = rest.substr(0, length);
    rest.remove_prefix(length);
    return line;
}

}  // namespace carvel
