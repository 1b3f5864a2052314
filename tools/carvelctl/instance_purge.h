// What a purge may delete of an instance, decided from provenance: the
// directory goes whole only when its registration names it, a creation made it
// and no other registration names it or a path inside it. Otherwise, when the
// caller allows it (--force, or a domain file's purge of an unregistered
// instance), only the names a creation makes go, then the directories left
// empty; everything else stays and is listed. Shared by remove-instance and
// by plan/apply of a domain file.
#pragma once

#include <string>
#include <vector>

namespace carvel::cli {

struct PurgeRequest {
    std::string domain_root;    // as the user gave it
    std::string instance_name;  // the server identifier, or "admin-server"
    std::string service;        // the instance's service name
    bool registered = false;    // the service or one of its keys exists
    bool names_only_allowed = false;
};

struct PurgePlan {
    std::string directory;  // the instance directory; empty when there is none
    bool whole = false;     // it goes whole
    // Otherwise what goes, deepest first, and the entries that stay.
    std::vector<std::string> deleted;
    std::vector<std::string> kept;

    bool empty() const { return directory.empty() || (!whole && deleted.empty()); }
};

// Another registration than `service` whose instance directory is `directory`
// or lies inside it (compared as real paths); empty when there is none.
std::string other_registration_inside(const std::string& directory, const std::string& service);

// Decides what the purge deletes, before anything changes. Empty on success,
// otherwise the reason for the user (nothing may then be deleted).
std::string plan_purge(const PurgeRequest& request, PurgePlan& plan);

// Deletes what the plan names. Empty on success, else the reason.
std::string carry_out_purge(const PurgePlan& plan);

// The lines a dry run shows for the plan: what goes, then what stays.
std::vector<std::string> describe_purge(const PurgePlan& plan);

}  // namespace carvel::cli
