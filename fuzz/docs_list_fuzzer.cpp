// docs.lst (and every installation text read by lines) as any bytes: the
// lines handed on, each with its LF and a CR right before it restored, give
// the file back byte for byte.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "confgen/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.empty()) {
        return 0;  // fmemopen refuses an empty buffer; there is no line to read
    }
    // The reader's own stream over the bytes in memory, as it reads a file.
    std::string buffer = text;
    std::FILE* stream = fmemopen(buffer.data(), buffer.size(), "r");
    if (stream == nullptr) {
        std::abort();
    }
    std::string rebuilt;
    size_t at = 0;  // where the next line starts in text
    int failure = carvel::for_each_text_line(stream, [&](std::string_view line) {
        if (line.find('\n') != std::string_view::npos) {
            std::abort();  // a line end inside a line
        }
        rebuilt += line;
        at += line.size();
        // The line end the reader took away, exactly as it stood in the file.
        if (text.compare(at, 2, "\r\n") == 0) {
            rebuilt += "\r\n";
            at += 2;
        } else if (at < text.size()) {
            if (text[at] != '\n') {
                std::abort();  // a line cut short
            }
            rebuilt += '\n';
            ++at;
        }
        return true;
    });
    std::fclose(stream);
    if (failure != 0 || rebuilt != text) {
        std::fprintf(stderr, "the lines do not give the file back\n");
        std::abort();
    }
    return 0;
}
