// setup/installed.pkg as any bytes: the flags parsed from its text must agree
// with a model of eight "%d:" reads (strtol for the number, a value outside int ends
// the reading, a ':' after a number is optional).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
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
    std::string text(reinterpret_cast<const char*>(data), size);
    if (carvel::parse_package_flags(text) != model(text)) {
        std::fprintf(stderr, "package flags differ from the model\n");
        std::abort();
    }
    return 0;
}
