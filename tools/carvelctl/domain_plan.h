// What `apply` would do to make the machine hold the domain a domain file
// describes: for each instance of the file, create, remove, leave it alone,
// or report how its files differ. Making the plan changes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "provisioning/instance_spec.h"
#include "tools/carvelctl/command_output.h"
#include "tools/carvelctl/domain_file.h"
#include "tools/carvelctl/instance_purge.h"
#include "tools/carvelctl/record_options.h"

namespace carvel::cli {

enum class PlanAction { create, remove, unchanged, differs };

const char* action_name(PlanAction action);

struct FieldDifference {
    std::string field;  // a field of the record, or what is missing: "registration", "files"
    std::string wanted;
    std::string current;
    bool secret = false;  // the values are never shown
};

struct PlannedInstance {
    const WantedInstance* wanted = nullptr;
    // The record as the domain file fills it; `spec` points into it.
    std::unique_ptr<RecordOptions> record;
    InstanceSpec spec;
    PlanAction action = PlanAction::unchanged;
    std::string directory;  // where the instance is or would be
    std::string service;
    bool registered = false;
    // remove: the instance directory whose files go too (purge = true), or "",
    // and what of it goes.
    std::string purge_target;
    PurgePlan purge;
    std::vector<FieldDifference> differences;  // differs only
};

struct DomainPlan {
    std::vector<PlannedInstance> instances;  // in the file's order
    bool changes() const;
};

// Reads what the machine holds of each instance of `domain` (the caller holds
// the domain's lock) and the passwords of the present ones. Returns
// kExitSuccess, or the status of the failure it reported: a usage error for a
// value the file gives wrongly, a failure for what the machine forbids (a purge
// target that is no instance directory of this domain).
int make_domain_plan(const DomainFile& domain, CommandOutput& output, DomainPlan& plan);

// One line for people: "differs    s1: port 8081 (now 8080)".
std::string describe(const PlannedInstance& instance);

}  // namespace carvel::cli
