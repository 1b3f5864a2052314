#include "confgen/text_lines.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace carvel {

namespace {

struct LineReader {
    std::FILE* stream = nullptr;
    char* buffer = nullptr;
    size_t capacity = 0;
    ~LineReader() {
        std::free(buffer);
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
    errno = 0;
    ssize_t length;
    while ((length = getline(&reader.buffer, &reader.capacity, reader.stream)) >= 0) {
        if (!visit(without_line_end(reader.buffer, static_cast<size_t>(length)))) {
            return 0;
        }
    }
    if (std::ferror(reader.stream)) {
        return errno != 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace carvel
