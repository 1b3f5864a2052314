#include "support/text_line.h"

namespace carvel {

bool read_text_line(std::FILE* stream, std::string& line) {
    line.clear();
    for (int c; (c = std::getc(stream)) != EOF;) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') {
            return true;
        }
    }
    return !line.empty() && !std::ferror(stream);
}

}  // namespace carvel
