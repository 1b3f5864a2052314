// The part of the file utilities that is the same on every platform: the
// level-by-level creation of a directory path over make_directory, and the
// names of the files kept beside a target while it is replaced.
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "support/file_system_calls.h"
#include "support/file_utils.h"
#include "support/message_catalog.h"

namespace carvel {

namespace {

// Where the scan for separators begins: a drive prefix such as C:/ and the
// POSIX root are never steps of their own.
size_t first_step_index(const std::string& path) {
    if (path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) {
        return 3;
    }
    return 1;
}

// One level: made unless an entry of that name exists. The message carries
// the cause make_directory left in errno.
bool make_level(const char* prefix, int mode) {
    return path_exists(prefix) || make_directory(prefix, mode) == 0;
}

ErrorMessage level_failure(const char* path) {
    const int error = errno;
    ErrorMessage message = provisioning_error("ERR_MKDIR_FAILURE", {path, std::strerror(error)});
    errno = error;
    return message;
}

}  // namespace

std::string_view base_name_of(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string sibling_name(const std::string& target, const char* tag) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random(std::random_device{}());
    const std::string_view base = base_name_of(target);
    std::string name = target.substr(0, target.size() - base.size());
    name += '.';
    name += base.substr(0, 200);
    name += '.';
    name += tag;
    name += '-';
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    for (int count = 0; count < 6; ++count) {
        name += kLetters[pick(random)];
    }
    return name;
}

std::string_view sibling_target(std::string_view name) {
    constexpr size_t kSuffix = 11;  // ".new-" or ".old-" and six letters
    if (name.size() <= kSuffix + 1 || name.front() != '.') {
        return {};
    }
    const std::string_view tag = name.substr(name.size() - kSuffix, 5);
    if (tag != ".new-" && tag != ".old-") {
        return {};
    }
    return name.substr(1, name.size() - kSuffix - 1);
}

ErrorMessage make_directory_path(const char* path, int mode) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return level_failure(path ? path : "");
    }
    std::string prefix(path);
    for (size_t cut = prefix.find('/', first_step_index(prefix)); cut != std::string::npos;
         cut = prefix.find('/', cut + 1)) {
        prefix[cut] = '\0';
        if (!make_level(prefix.c_str(), mode)) {
            return level_failure(prefix.c_str());
        }
        prefix[cut] = '/';
    }
    if (!make_level(prefix.c_str(), mode)) {
        return level_failure(prefix.c_str());
    }
    return ErrorMessage();
}

}  // namespace carvel
