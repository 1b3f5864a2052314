/*
 * Decides and carries out the deletion of an instance directory in two stages: plan_purge checks
 * the target and fills a PurgePlan, carry_out_purge later deletes only what that plan lists, and
 * describe_purge turns the plan into lines for a dry run. The checks run in a fixed order: the
 * registration must name the same directory, the path must be a directory and not a link, it must
 * lie inside no installation and no other registration may name it or a path inside it. A
 * directory the registration names and a creation made goes whole; otherwise, when allowed,
 * collect_created lists the names a creation makes, children before their parents.
 */
#include "tools/carvelctl/instance_purge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "provisioning/instance_paths.h"
#include "provisioning/instance_provenance.h"
#include "support/file_utils.h"
#include "support/unicode_text.h"
#include "tools/carvelctl/tool_text.h"
#include "winplatform/instance_registry.h"

namespace carvel::cli {

namespace fs = std::filesystem;

namespace {

// The installation that the directory belongs to, found upward from it
// (remove-instance is given no server root); empty when there is none.
std::string installation_holding(const std::string& real) {
    std::error_code error;
    // Walks from the directory up to its root; a level counts only when it has the templates
    // directory and is_installation_directory accepts the pair.
    for (fs::path part = real; !part.empty(); part = part.parent_path()) {
        if (fs::is_directory(part / "lib/install/templates", error) &&
            is_installation_directory(real, part.string())) {
            return part.string();
        }
        // The parent of a root is the root itself, so this stop ends the walk.
        if (part == part.root_path() || part.parent_path() == part) {
            break;
        }
    }
    return "";
}

// Collects what a creation makes below `directory` (deepest first) and what
// stays. True when nothing stays, so the directory itself can go too.
bool collect_created(const fs::path& directory, const std::string& relative,
                     const std::string& instance_name, PurgePlan& plan) {
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(*it);
    }
    // A listing that failed partway is discarded and the whole directory kept, and its parent is
    // then never emptied.
    if (error) {
        plan.kept.push_back(directory.string());  // unreadable: it stays as it is
        return false;
    }
    // Sorting makes the lists and the dry-run lines the same from run to run.
    std::sort(entries.begin(), entries.end());
    bool emptied = true;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string below = relative.empty() ? name : relative + "/" + name;
        const fs::file_status status = entry.symlink_status(error);
        // A created directory is deleted only after the recursive call has listed all of its
        // contents, which puts children before their parent; a link is neither a directory nor a
        // regular file by symlink_status, so it stays.
        if (fs::is_directory(status) && is_created_name(below, instance_name, true) &&
            collect_created(entry.path(), below, instance_name, plan)) {
            plan.deleted.push_back(entry.path().string());
        } else if (fs::is_regular_file(status) && is_created_name(below, instance_name, false)) {
            plan.deleted.push_back(entry.path().string());
        } else {
            // A created directory that keeps something is not listed itself, since what stays
            // inside it is already listed.
            if (!fs::is_directory(status) || !is_created_name(below, instance_name, true)) {
                plan.kept.push_back(entry.path().string());
            }
            emptied = false;
        }
    }
    return emptied;
}

}  // namespace

std::string other_registration_inside(const std::string& directory, const std::string& service) {
    for (const std::string& other : registered_service_names()) {
        // The instance's own service is skipped, compared without case; the first other
        // registration found inside the directory is returned.
        if (same_name_ignoring_case(other, service)) {
            continue;
        }
        const std::string registered = registered_instance_directory(other);
        if (!registered.empty() && path_within(registered, directory)) {
            return other;
        }
    }
    return "";
}

std::string plan_purge(const PurgeRequest& request, PurgePlan& plan) {
    // Reset first, so a refusal leaves an empty plan.
    plan = PurgePlan{};
    const std::string given =
        trimmed_domain_root(request.domain_root.c_str()) + "/" + request.instance_name;
    const std::string registered_directory =
        request.registered ? registered_instance_directory(request.service) : "";
    if (!registered_directory.empty() && !same_path(registered_directory, given)) {
        return tool_text("purge_registration_elsewhere",
                         {request.service, registered_directory, given});
    }
    std::error_code error;
    const fs::file_status status = fs::symlink_status(given, error);
    // Nothing at the path: success with an empty directory, so the plan is empty and nothing is
    // deleted.
    if (status.type() == fs::file_type::not_found) {
        return "";
    }
    if (fs::is_symlink(status)) {
        return tool_text("purge_link", {given});
    }
    if (!fs::is_directory(status)) {
        return tool_text("purge_not_directory", {given});
    }
    // The installation check works on the resolved path, so a directory reached through a linked
    // parent is still found inside its installation.
    const std::string real = real_path_of(given);
    if (std::string installation = installation_holding(real); !installation.empty()) {
        return tool_text("purge_in_installation", {given, installation});
    }
    if (std::string other = other_registration_inside(given, request.service); !other.empty()) {
        return tool_text("purge_named_by_other", {given, other});
    }
    plan.directory = given;
    if (!registered_directory.empty() && made_by_creation(given)) {
        plan.whole = true;
        return "";
    }
    // A refusal clears the directory; a registration that names no directory gets its own message.
    if (!request.names_only_allowed) {
        plan.directory.clear();
        return request.registered && registered_directory.empty()
                   ? tool_text("no_registered_directory", {request.service})
                   : tool_text("purge_not_made", {given});
    }
    // The directory itself goes last, after its contents, and only when nothing in it stays.
    if (collect_created(given, "", request.instance_name, plan)) {
        plan.deleted.push_back(given);
    }
    return "";
}

std::string carry_out_purge(const PurgePlan& plan) {
    if (plan.whole) {
        // The directory the registration named and a creation made (checked
        // as the plan was made): removed whole, its links removed as links.
        std::error_code error;
        fs::remove_all(plan.directory, error);
        return error ? tool_text("purge_failed", {plan.directory, error.message()}) : "";
    }
    // The list has children before parents, so a directory is normally empty when its turn comes;
    // one that is not empty is skipped without error, an entry already gone counts as deleted, and
    // the first other failure stops, leaving earlier deletions done.
    for (const std::string& path : plan.deleted) {
        // One entry at a time, never recursively and never through a link: a
        // directory that something else has entered meanwhile stays.
        int failure = remove_file_entry(path.c_str());
        if (failure == EISDIR) {
            failure = remove_empty_directory(path.c_str());
            if (failure == ENOTEMPTY || failure == EEXIST) {
                continue;
            }
        }
        if (failure != 0 && failure != ENOENT) {
            return tool_text("purge_failed", {path, std::strerror(failure)});
        }
    }
    return "";
}

std::vector<std::string> describe_purge(const PurgePlan& plan) {
    // A whole removal is shown as the directory alone.
    if (plan.whole) {
        return {plan.directory};
    }
    std::vector<std::string> lines = plan.deleted;
    for (const std::string& kept : plan.kept) {
        lines.push_back(tool_text("purge_stays", {kept}));
    }
    return lines;
}

}  // namespace carvel::cli
