#include "fuzz/fuzz_input.h"

#include <cstdio>
#include <cstdlib>

namespace carvel::fuzzing {

uint8_t FuzzInput::byte() {
    if (rest_.empty()) {
        return 0;
    }
    auto value = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return value;
}

std::string FuzzInput::text() {
    size_t end = rest_.find('\0');
    std::string out(rest_.substr(0, end));
    rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
    return out;
}

std::string_view FuzzInput::rest() {
    std::string_view out = rest_;
    rest_ = {};
    return out;
}

void write_whole_file(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

std::string read_whole_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    std::string out;
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        out.append(block, got);
    }
    std::fclose(file);
    return out;
}

}  // namespace carvel::fuzzing
