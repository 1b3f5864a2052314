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
    std::string text;
    const bool read = read_whole_stream(stream, text);
    const int read_error = read ? 0 : errno != 0 ? errno : EIO;
    // The lines read before a failure are handed on, as a line reader would;
    // a visit that stops early never reaches the failure.
    return for_each_line_of_text(text, visit) ? read_error : 0;
}

bool for_each_line_of_text(std::string_view text,
                           const std::function<bool(std::string_view line)>& visit) {
    while (auto line = take_text_line(text)) {
        if (!visit(without_line_end(line->data(), line->size()))) {
            return false;
        }
    }
    return true;
}

}  // namespace carvel
