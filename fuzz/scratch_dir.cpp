/*
 * Creates one unique directory on first call, under TMPDIR or under /tmp when TMPDIR is unset or
 * empty, and deletes it with its contents at process exit.
 */
#include "fuzz/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace carvel::fuzzing {

namespace {

struct ScratchDir {
    std::string path;
    ScratchDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base ? base : "/tmp") + "/carvel-fuzz-XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern becomes the path.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& scratch_dir() {
    static ScratchDir dir;
    return dir.path;
}

}  // namespace carvel::fuzzing
