// plan and apply: a domain file's wanted state compared with the machine, and
// the changes that make the machine hold it. A second apply of the same file
// finds nothing to do and touches nothing.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "provisioning/admin_creation.h"
#include "provisioning/instance_paths.h"
#include "provisioning/instance_removal.h"
#include "provisioning/registration_undo.h"
#include "provisioning/server_creation.h"
#include "support/domain_lock.h"
#include "tools/carvelctl/domain_plan.h"
#include "tools/carvelctl/installation_check.h"
#include "tools/carvelctl/instance_replacement.h"
#include "tools/carvelctl/instance_state.h"
#include "tools/carvelctl/subcommands.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

namespace fs = std::filesystem;

// plan's exit status when apply would change something, as
// `terraform plan -detailed-exitcode` has it.
constexpr int kExitChanges = 3;

// Options of plan or apply. The subcommand's file argument and --replace flag write straight into
// these fields.
struct DomainCommand {
    std::string file;
    // Only apply offers --replace, so for plan it stays false.
    bool replace = false;
};

// Builds one instance's JSON entry for the plan and apply output. A secret field's difference
// records only its name and that it is secret, never its wanted or current value.
nlohmann::json json_of(const PlannedInstance& instance) {
    nlohmann::json differences = nlohmann::json::array();
    for (const FieldDifference& difference : instance.differences) {
        nlohmann::json entry = {{"field", difference.field}, {"secret", difference.secret}};
        if (!difference.secret) {
            entry["wanted"] = difference.wanted;
            entry["current"] = difference.current;
        }
        differences.push_back(entry);
    }
    // purge is true when the plan named a purge target, and purge_keeps lists what that purge
    // leaves in place.
    return {{"server_id", instance.wanted->server_id},
            {"kind", instance.wanted->server ? "server" : "admin"},
            {"action", action_name(instance.action)},
            {"instance_directory", instance.directory},
            {"service_name", instance.service},
            {"purge", !instance.purge_target.empty()},
            {"purge_keeps", instance.purge.kept},
            {"differences", differences}};
}

// Reads the file and the machine, under the domain's lock (the root's, or its
// nearest existing ancestor's until the root exists): no creation or removal
// runs in the domain meanwhile.
int read_plan(const DomainCommand& command, CommandOutput& output, DomainFile& domain,
              std::optional<DomainLock>& lock, DomainPlan& plan) {
    std::string error;
    if (!read_domain_file(command.file, domain, error)) {
        return output.usage_error(error);
    }
    if (!check_installation(domain.server_root, error)) {
        return output.usage_error(error);
    }
    // The lock lives in the caller's optional, so it lasts until run_plan or run_apply returns and
    // covers every later change. The file and the installation are checked before it is taken.
    lock.emplace(trimmed_domain_root(domain.domain_root.c_str()));
    // make_domain_plan's status is returned unchanged, so its failures stop the command like the
    // ones above.
    return make_domain_plan(domain, output, plan);
}

int run_plan(const DomainCommand& command, CommandOutput& output) {
    DomainFile domain;
    std::optional<DomainLock> lock;
    DomainPlan plan;
    if (int status = read_plan(command, output, domain, lock, plan); status != kExitSuccess) {
        return status;
    }
    std::string text = tool_text("plan_header", {domain.domain_root, command.file}) + "\n";
    nlohmann::json instances = nlohmann::json::array();
    // Counts the instances whose action is anything but unchanged. With two to create and one
    // unchanged, changes is 2, the text says so and the exit status is 3.
    int changes = 0;
    for (const PlannedInstance& instance : plan.instances) {
        text += "  " + describe(instance) + "\n";
        instances.push_back(json_of(instance));
        changes += instance.action != PlanAction::unchanged;
    }
    text += (changes == 0 ? tool_text("plan_no_changes")
                          : tool_text("plan_changes", {std::to_string(changes)})) +
            "\n";
    // succeed's own status is dropped. plan exits with kExitChanges whenever something would
    // change, even though the output reports success.
    output.succeed(text, {{"changes", changes > 0}, {"instances", instances}});
    return changes > 0 ? kExitChanges : kExitSuccess;
}

// What apply did, for its report.
struct ApplyReport {
    std::string text;
    nlohmann::json instances = nlohmann::json::array();
    // Becomes true once any result other than unchanged is added, and never goes back to false.
    bool changed = false;

    void add(const PlannedInstance& instance, const char* result, const std::string& line) {
        nlohmann::json entry = json_of(instance);
        entry["result"] = result;
        instances.push_back(entry);
        text += "  " + line + "\n";
        changed = changed || std::string(result) != "unchanged";
    }
    nlohmann::json fields() const { return {{"changed", changed}, {"instances", instances}}; }
};

// The registration goes; with purge, the instance directory too.
bool remove_instance(const DomainFile& domain, const PlannedInstance& instance, ApplyReport& report,
                     std::string& failure) {
    // Only a registered instance is uninstalled. The holding name is derived from the domain root.
    if (instance.registered) {
        const std::string holding = holding_name(domain.domain_root.c_str());
        uninstall_server_instance(instance.wanted->server_id.c_str(), holding.c_str());
        // The operation reports nothing; what is left of the registration tells.
        if (registered(instance.service)) {
            failure = tool_text("registration_left", {instance.service});
            return false;
        }
    }
    // The purge runs only after the registration is gone. carry_out_purge returns an empty string
    // on success and its message otherwise; if it fails, the registration stays removed.
    if (!instance.purge_target.empty()) {
        if (failure = carry_out_purge(instance.purge); !failure.empty()) {
            return false;
        }
    }
    report.add(instance, "removed",
               tool_text(instance.purge_target.empty() ? "applied_removed" : "applied_purged",
                         {instance.wanted->server_id, instance.purge_target}));
    // Each path the purge kept is listed on its own indented line under the removal.
    for (const std::string& kept : instance.purge.kept) {
        report.text += "    " + tool_text("purge_stays", {kept}) + "\n";
    }
    return true;
}

// An instance whose files differ is made anew (--replace): its registration
// goes first, as remove-instance would take it, and its config/ is kept aside.
// Should the creation fail, both come back as they were.
bool create_instance(PlannedInstance& instance, DomainLock& lock, CommandOutput& output,
                     ApplyReport& report, std::string& failure) {
    const bool server = instance.wanted->server;
    // Only an instance whose files differ is replaced. An instance to create skips make_room and
    // the registration handling.
    const bool replacing = instance.action == PlanAction::differs;
    std::optional<RegistrationUndo> old_registration;
    // The RegistrationUndo is built before the uninstall, so it can bring back a registered
    // server's registration if anything later fails. The administration server's registration is
    // not taken down here.
    if (replacing && server && instance.registered) {
        old_registration.emplace(instance.spec, server);
        const std::string holding = holding_name(instance.spec.domain_root);
        uninstall_server_instance(instance.spec.server_id, holding.c_str());
    }
    std::string kept;
    // put_back first returns the kept config/ to the instance directory, then restores the old
    // registration, warning about whatever that undo could not restore.
    auto put_back = [&] {
        if (!kept.empty()) {
            restore_config(instance.directory, kept, output);
        }
        if (old_registration) {
            for (const std::string& left : old_registration->undo()) {
                output.warn(tool_text("not_undone", {left}));
            }
        }
    };
    // make_room runs for real here, with replace and without a dry run, before creation_refusal,
    // so the refusal's checks run after the room is made.
    if (replacing && !make_room(instance.spec, server, true, false, kept, failure)) {
        put_back();
        return false;
    }
    if (ErrorMessage refused = creation_refusal(instance.spec, server)) {
        put_back();
        failure = refused.get();
        return false;
    }
    std::vector<std::string> remains;
    // Here the creation always cleans up after itself. remains holds only what it could not undo,
    // and each item is warned about before put_back runs.
    CreationOptions options{FailureCleanup::everything, &remains, nullptr, &lock};
    ErrorMessage created = server ? create_server_instance(instance.spec, options)
                                  : create_admin_instance(instance.spec, options);
    if (created) {
        for (const std::string& remain : remains) {
            output.warn(tool_text("not_undone", {remain}));
        }
        put_back();
        failure = created.get();
        return false;
    }
    if (!kept.empty()) {
        output.warn(tool_text("replaced_config", {kept}));
    }
    report.add(instance, replacing ? "replaced" : "created",
               tool_text(replacing ? "applied_replaced" : "applied_created",
                         {instance.wanted->server_id}));
    return true;
}

// Refusals come before the first change: instances that differ without
// --replace, and creations that their own checks refuse.
int refuse_before_changes(const DomainCommand& command, const std::string& domain_root,
                          DomainPlan& plan, CommandOutput& output) {
    // Instances that differ without --replace are gathered so that all of them are named in one
    // failure. Any other refusal stops at the first instance that has one.
    std::string differing;
    for (PlannedInstance& instance : plan.instances) {
        if (instance.action == PlanAction::differs && !command.replace) {
            differing += "\n  " + describe(instance);
        }
        if (instance.action == PlanAction::differs && command.replace) {
            std::string kept;
            std::string error;
            // make_room runs as a dry run here, with replace, so a replacement that could not be
            // made fails before anything changes.
            if (!make_room(instance.spec, instance.wanted->server, true, true, kept, error)) {
                return output.fail(kExitFailure,
                                   tool_text("apply_refused", {instance.wanted->server_id, error}));
            }
        }
        // Only instances to create are checked now. A replaced instance meets creation_refusal in
        // create_instance, after its room is made.
        if (instance.action == PlanAction::create) {
            if (ErrorMessage refused = creation_refusal(instance.spec, instance.wanted->server)) {
                return output.fail(
                    kExitFailure,
                    tool_text("apply_refused", {instance.wanted->server_id, refused.get()}));
            }
        }
    }
    if (!differing.empty()) {
        return output.fail(kExitFailure, tool_text("apply_differs") + differing);
    }
    // A server instance is made inside the domain root; the administration
    // server's creation makes the root, and it comes first.
    std::error_code error;
    const bool root_made = std::any_of(
        plan.instances.begin(), plan.instances.end(), [](const PlannedInstance& instance) {
            return !instance.wanted->server && instance.action == PlanAction::create;
        });
    const bool servers_made = std::any_of(
        plan.instances.begin(), plan.instances.end(), [](const PlannedInstance& instance) {
            return instance.wanted->server && instance.action == PlanAction::create;
        });
    // Only instances with the create action count. With servers to create, no administration
    // server to create and no directory at the domain root, apply fails; an error from
    // is_directory counts as no directory.
    if (servers_made && !root_made && !fs::is_directory(domain_root, error)) {
        return output.fail(kExitFailure, tool_text("apply_no_domain_root", {domain_root}));
    }
    return kExitSuccess;
}

int run_apply(const DomainCommand& command, CommandOutput& output) {
    DomainFile domain;
    std::optional<DomainLock> lock;
    DomainPlan plan;
    if (int status = read_plan(command, output, domain, lock, plan); status != kExitSuccess) {
        return status;
    }
    // Every refusal comes before the first change, so a refused apply leaves the machine as it
    // was.
    if (int status = refuse_before_changes(command, domain.domain_root, plan, output);
        status != kExitSuccess) {
        return status;
    }
    ApplyReport report;
    report.text = tool_text("apply_header", {domain.domain_root, command.file}) + "\n";
    // Removals first: what they free (a port, a display name) may be what a
    // creation of the same file needs.
    for (int pass = 0; pass < 2; ++pass) {
        for (PlannedInstance& instance : plan.instances) {
            const bool removal = instance.action == PlanAction::remove;
            // Pass 0 takes only removals, and pass 1 only creations and replacements. Unchanged
            // instances are skipped in both passes and reported afterwards.
            if (instance.action == PlanAction::unchanged || removal != (pass == 0)) {
                continue;
            }
            std::string failure;
            if (!(removal ? remove_instance(domain, instance, report, failure)
                          : create_instance(instance, *lock, output, report, failure))) {
                // Changes already made stay. The report so far goes to stdout, or to stderr when
                // the output is JSON, ahead of the failure, which carries the same fields.
                std::fputs(report.text.c_str(), output.json() ? stderr : stdout);
                return output.fail(kExitFailure,
                                   tool_text("apply_failed", {instance.wanted->server_id, failure}),
                                   report.fields());
            }
        }
    }
    // Unchanged instances are added last, so their lines follow every changed one in the text.
    for (const PlannedInstance& instance : plan.instances) {
        if (instance.action == PlanAction::unchanged) {
            report.add(instance, "unchanged",
                       tool_text("applied_unchanged", {instance.wanted->server_id}));
        }
    }
    // When nothing changed, apply ends with the same line plan gives when nothing would change.
    report.text += tool_text(report.changed ? "apply_changed" : "plan_no_changes") + "\n";
    return output.succeed(report.text, report.fields());
}

void add_domain_command(CLI::App& app, Subcommands& commands, bool apply) {
    auto command = std::make_shared<DomainCommand>();
    CLI::App* sub = app.add_subcommand(
        apply ? "apply" : "plan",
        apply ? "make the machine hold the domain a domain file describes: create what is "
                "missing, remove what is absent, leave the rest alone"
              : "say what apply would do with a domain file, changing nothing; exit status 0 "
                "when nothing would change, 3 when something would");
    // The file path is a required positional argument for both plan and apply.
    sub->add_option("FILE", command->file, "the domain file (TOML)")->required();
    if (apply) {
        sub->add_flag("--replace", command->replace,
                      "create anew an instance whose files differ from the domain file, keeping "
                      "its config/ whole as config.replaced-<UTC time>");
    }
    // The lambda keeps the DomainCommand alive. It chooses run_apply or run_plan by the apply flag
    // captured at registration.
    commands.push_back({sub, sub->get_name(), [command, apply](CommandOutput& output) {
                            return apply ? run_apply(*command, output) : run_plan(*command, output);
                        }});
}

}  // namespace

// plan is registered before apply, both through the same builder.
void add_domain_commands(CLI::App& app, Subcommands& commands) {
    add_domain_command(app, commands, false);
    add_domain_command(app, commands, true);
}

}  // namespace carvel::cli
