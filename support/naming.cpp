/*
 * Builds service names from a domain directory name and a server identifier, escaping each part so
 * the joining '_' stays unambiguous, and takes those two parts from a configuration directory
 * path.
 */
#include "support/naming.h"

#include <algorithm>

namespace carvel {

std::string escape_name_part(std::string_view part) {
    std::string out;
    // Twice the size covers the worst case, every character escaped.
    out.reserve(part.size() * 2);
    for (char c : part) {
        if (c == 'E' || c == '_') {
            out += 'E';
        }
        out += c;
    }
    return out;
}

std::optional<std::string> join_name_parts(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) {
        return std::nullopt;
    }
    // For example ("a_b", "c") gives "aE_b_c" and ("a", "b_c") gives "a_bE_c", so the two pairs
    // stay distinct.
    return escape_name_part(first) + '_' + escape_name_part(second);
}

std::optional<std::string> service_name_from_parts(const char* first, const char* second) {
    auto key = join_name_parts(first, second);
    if (!key) {
        return std::nullopt;
    }
    return std::string(kServiceNamePrefix) + *key;
}

std::optional<std::string> service_name_from_config_path(const char* path) {
    if (path == nullptr) {
        return std::nullopt;
    }
    std::string copy(path);
    // For example "C:\srv\dom\web1\config\" becomes "C:/srv/dom/web1/config" here, then yields
    // server "web1" and domain "dom".
    std::replace(copy.begin(), copy.end(), '\\', '/');
    if (!copy.empty() && copy.back() == '/') {
        copy.pop_back();
    }
    // Drop the last component ("config"), then split off the server directory.
    size_t cut = copy.rfind('/');
    if (cut == std::string::npos) {
        return std::nullopt;
    }
    // The last component is dropped whatever its name.
    copy.resize(cut);
    cut = copy.rfind('/');
    if (cut == std::string::npos) {
        return std::nullopt;
    }
    std::string second = copy.substr(cut + 1);
    copy.resize(cut);
    size_t domain_start = copy.rfind('/');
    // With no slash left the whole remainder is the domain; "/web1/config" leaves an empty domain
    // part.
    std::string first = domain_start == std::string::npos ? copy : copy.substr(domain_start + 1);
    return service_name_from_parts(first.c_str(), second.c_str());
}

std::string service_name_for_config_dir(const char* path) {
    return service_name_from_config_path(path).value_or(std::string());
}

void to_forward_slashes(char* path) {
    if (path == nullptr) {
        return;
    }
    for (; *path != '\0'; ++path) {
        if (*path == '\\') {
            *path = '/';
        }
    }
}

}  // namespace carvel
