/*
 * Prepares a document root: creates it when stat fails, leaves it alone once a home page exists,
 * and otherwise copies each docs.lst entry from the template directory.
 */
#include "confgen/doc_root.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

#include "confgen/text_lines.h"
#include "provisioning/instance_paths.h"
#include "support/file_utils.h"
#include "support/message_catalog.h"

namespace carvel {

namespace {

// A home page means the site is there already: nothing is copied over it.
bool has_home_page(const std::string& doc_root) {
    return path_exists((doc_root + "/home.html").c_str()) ||
           path_exists((doc_root + "/index.html").c_str());
}

}  // namespace

ErrorMessage populate_doc_root(const InstanceSpec& spec) {
    const std::string doc_root = text_of(spec.doc_root);
    struct stat info {};
    // Any stat failure, not only a missing path, leads to creating the directory with its parents.
    if (stat(doc_root.c_str(), &info) != 0) {
        if (ErrorMessage failure = make_directory_path(doc_root.c_str(), 0755)) {
            return failure;
        }
    }
    if (has_home_page(doc_root)) {
        return {};
    }

    const std::string templates = template_directory(spec);
    const std::string list = templates + "/docs.lst";
    ErrorMessage copy_failure;
    // The visitor returns false after a failed copy, which ends the walk and leaves that failure
    // in copy_failure.
    int read_error = for_each_text_line(list, [&](std::string_view entry) {
        if (entry.empty() || entry.front() == '#') {
            return true;
        }
        const std::string name(entry);
        copy_failure = copy_file_mapped((templates + "/" + name).c_str(),
                                        (doc_root + "/" + name).c_str(), 0644);
        return !copy_failure;
    });
    // A copy failure is reported ahead of any read error of the list.
    if (copy_failure) {
        return copy_failure;
    }
    // read_error also covers a list that could not be opened, so a missing docs.lst becomes
    // ERR_FILE_OPEN_READ with its path.
    if (read_error != 0) {
        return provisioning_error("ERR_FILE_OPEN_READ", {list.c_str(), std::strerror(read_error)});
    }
    return {};
}

}  // namespace carvel
