// setup/installed.pkg as any bytes: read_package_flags must agree with a
// model of eight "%d:" reads (strtol for the number, a value outside int ends
// the reading, a ':' after a number is optional).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/scratch_dir.h"
#include "provisioning/instance_spec.h"

namespace {

std::array<int, carvel::kPackageFlagCount> model(const std::string& text) {
    std::array<int, carvel::kPackageFlagCount> flags{};
    const char* at = text.c_str();  // the reading ends at a NUL byte too
    for (int& flag : flags) {
        char* end = nullptr;
        errno = 0;
        long value = std::strtol(at, &end, 10);
        if (end == at || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
            break;
        }
        flag = static_cast<int>(value);
        at = *end == ':' ? end + 1 : end;
    }
    return flags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string root = [] {
        std::string dir = carvel::fuzzing::scratch_dir() + "/root";
        std::filesystem::create_directories(dir + "/setup");
        return dir;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    carvel::fuzzing::write_whole_file(root + "/setup/installed.pkg", text);
    if (carvel::read_package_flags(root.c_str()) != model(text)) {
        std::fprintf(stderr, "package flags differ from the model\n");
        std::abort();
    }
    return 0;
}
