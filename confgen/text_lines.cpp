#include "confgen/text_lines.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "support/text_line.h"

namespace carvel {

namespace {

struct LineReader {
    std::FILE* stream = nullptr;
    ~LineReader() {
        if (stream != nullptr) {
            std::fclose(stream);
        }
    }
};

// The line less its LF, and less a CR that stood right before that LF.
std::string_view without_line_end(const char* data, size_t length) {
    if (length > 0 && data[length - 1] == '\n') {
        --length;
        if (length > 0 && data[length - 1] == '\r') {
            --length;
        }
    }
    return {data, length};
}

}  // namespace

int for_each_text_line(const std::string& path,
                       const std::function<bool(std::string_view line)>& visit) {
    LineReader reader;
    reader.stream = std::fopen(path.c_str(), "r");
    if (reader.stream == nullptr) {
        return errno != 0 ? errno : EIO;
    }
    return for_each_text_line(reader.stream, visit);
}

int for_each_text_line(std::FILE* stream, const std::function<bool(std::string_view line)>& visit) {
    errno = 0;
    std::string line;
    while (read_text_line(stream, line)) {
        if (!visit(without_line_end(line.data(), line.size()))) {
            return 0;
        }
    }
    if (std::ferror(stream)) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace carvel
