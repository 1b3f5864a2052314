// docs.lst (and every installation text read by lines) as any bytes: the
// lines handed on, each with its LF and a CR right before it restored, give
// the file back byte for byte.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "confgen/text_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The reader's own line splitting over the bytes in memory, which its file
    // and stream forms read through.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string rebuilt;
    size_t at = 0;  // where the next line starts in text
    const bool whole = carvel::for_each_line_of_text(text, [&](std::string_view line) {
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
    if (!whole || rebuilt != text) {
        std::fprintf(stderr, "the lines do not give the file back\n");
        std::abort();
    }
    return 0;
}
