/*
 * Derives an instance's names and paths from its InstanceSpec. trimmed_domain_root is the common
 * base: instance_directory, instance_config_path and, through holding_name, instance_service_name
 * all start from it, so "d1/" and "d1" give identical results. instance_name picks server_id or
 * kAdminServerName.
 */
#include "provisioning/instance_paths.h"

#include <algorithm>

#include "support/naming.h"

namespace carvel {

namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

}  // namespace

std::string trimmed_domain_root(const char* domain_root) {
    std::string root = text_of(domain_root);
    size_t end = root.size();
    // Steps back over trailing separators: "d1//" moves end from 4 to 2 and gives "d1"; "/"
    // reaches 0 and is returned as given.
    while (end > 0 && is_separator(root[end - 1])) {
        --end;
    }
    if (end == 0) {
        return root;  // "/" stays the root
    }
    root.resize(end);
    return root;
}

std::string holding_name(const char* domain_root) {
    std::string root = trimmed_domain_root(domain_root);
    // A root of separators only survives trimming unchanged and has no holding name.
    if (root.empty() || is_separator(root.back())) {
        return "";
    }
    size_t last = root.find_last_of("/\\");
    // "C:/srv/domains" gives "domains"; "d1", which has no separator, is its own name.
    std::string name = last == std::string::npos ? root : root.substr(last + 1);
    // "C:" alone is a drive, not a directory of it.
    if (name.size() == 2 && name[1] == ':' && last == std::string::npos) {
        return "";
    }
    return name;
}

std::string instance_name(const InstanceSpec& spec, bool is_server) {
    return is_server ? text_of(spec.server_id) : kAdminServerName;
}

std::string instance_directory(const InstanceSpec& spec, bool is_server) {
    return trimmed_domain_root(spec.domain_root) + "/" + instance_name(spec, is_server);
}

std::string instance_config_path(const InstanceSpec& spec, bool is_server) {
    std::string path =
        trimmed_domain_root(spec.domain_root) + "\\" + instance_name(spec, is_server) + "\\config";
    // The root's own separators are turned too: root "C:/d1", server "s1" gives "C:\d1\s1\config".
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string instance_service_name(const InstanceSpec& spec, bool is_server) {
    std::string holding = holding_name(spec.domain_root);
    std::string name = instance_name(spec, is_server);
    // When service_name_from_parts yields no name, the result is empty.
    return service_name_from_parts(holding.c_str(), name.c_str()).value_or("");
}

}  // namespace carvel
