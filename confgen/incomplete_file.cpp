#include "confgen/incomplete_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace carvel {

void remove_incomplete_file(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
        unlink(path.c_str());
    }
}

}  // namespace carvel
