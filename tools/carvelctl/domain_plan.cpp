/*
 * Turns each wanted instance of a parsed domain file into a planned action by comparing it with
 * what the machine holds: its directory, its service registration and, when its files exist, the
 * values its config files show against those a creation would write. make_domain_plan takes each
 * instance through a fixed order: build the record from the file, check its values, fill the spec
 * from the record, derive the directory and service name, then plan an absent or a present
 * instance. The administrator's password is read only once an instance is found to need a change.
 * describe turns one planned instance into a line for people.
 */
#include "tools/carvelctl/domain_plan.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "provisioning/instance_fields.h"
#include "provisioning/instance_paths.h"
#include "tools/carvelctl/instance_state.h"
#include "tools/carvelctl/shown_fields.h"
#include "tools/carvelctl/template_tokens.h"
#include "tools/carvelctl/tool_text.h"
#include "winplatform/instance_registry.h"

namespace carvel::cli {

namespace fs = std::filesystem;

namespace {

// Copies the file's values and adds one secret slot for each secret field that has an option and
// that this kind of instance takes; a slot the file names no source for keeps empty `file` and
// `env`.
std::unique_ptr<RecordOptions> record_of(const WantedInstance& wanted) {
    auto record = std::make_unique<RecordOptions>();
    record->kind = wanted.server ? RecordKind::server : RecordKind::admin;
    record->values = wanted.values;
    for (const InstanceField& field : kInstanceFields) {
        if (!field.secret || field.option == nullptr || !takes_field(field, wanted.server)) {
            continue;
        }
        RecordSecret& secret = record->secrets.emplace_back(field);
        if (auto found = wanted.secrets.find(field.name); found != wanted.secrets.end()) {
            secret.source.file = found->second.file;
            secret.source.env = found->second.env;
        }
    }
    return record;
}

// A value the file gives wrongly, with the place of its instance.
int file_error(const DomainFile& domain, const WantedInstance& wanted, const std::string& text,
               CommandOutput& output) {
    return output.usage_error(
        tool_text("domain_instance_value", {domain.path, std::to_string(wanted.line), text}));
}

// Compares member pointers, so only the slot bound to the spec's admin_password field matches.
bool is_admin_password(const RecordSecret& secret) {
    return secret.field.text == &InstanceSpec::admin_password;
}

// Checks the values of a present instance and reads the passwords it is
// compared with.
int check_present(const DomainFile& domain, PlannedInstance& planned, CommandOutput& output) {
    RecordOptions& record = *planned.record;
    std::string error;
    // Values are checked first, then required fields, so a wrongly given value is reported before
    // a missing one.
    if (!check_record_values(record, error)) {
        return file_error(domain, *planned.wanted, error, output);
    }
    if (std::string missing = missing_required_field(record); !missing.empty()) {
        return file_error(domain, *planned.wanted, tool_text("domain_missing_field", {missing}),
                          output);
    }
    // The passwords that the files are compared with; the administrator's is
    // read only when a creation or replacement needs it.
    if (!read_record_secrets(record, output, error, [](const RecordSecret& secret) {
            // The predicate picks which slots are read: here every one except the administrator's.
            return !is_admin_password(secret);
        })) {
        return file_error(domain, *planned.wanted, error, output);
    }
    return kExitSuccess;
}

// The administrator's password, when a creation or replacement needs it.
int read_admin_password(const DomainFile& domain, PlannedInstance& planned, CommandOutput& output) {
    std::string error;
    if (!read_record_secrets(*planned.record, output, error, is_admin_password)) {
        return file_error(domain, *planned.wanted, error, output);
    }
    // The spec keeps a pointer into the record's text, so the record must outlive the spec;
    // holding it behind a unique_ptr keeps that text at one address when the PlannedInstance
    // moves.
    const RecordSecret* password = record_secret(*planned.record, &InstanceSpec::admin_password);
    if (password != nullptr && password->text) {
        planned.spec.admin_password = password->text->c_str();
    }
    return kExitSuccess;
}

// The value the creation would write for a field: the record's text, or the
// placeholder the template engine leaves for none.
std::string wanted_text(const InstanceSpec& spec, const InstanceField& field,
                        const std::string& token) {
    // `field.text` is a pointer to a member of InstanceSpec; a field without one, or a null value,
    // falls through to the placeholder.
    const char* text = field.text != nullptr ? spec.*field.text : nullptr;
    if (text != nullptr) {
        return text;
    }
    // A field with no token yields "", so it compares equal to a file that shows nothing for it.
    return token.empty() ? "" : unfilled_placeholder(token);
}

void compare_files(PlannedInstance& planned) {
    const bool server = planned.wanted->server;
    const std::string template_path =
        template_directory(planned.spec) +
        (server ? "/server.xml.template" : "/server.xml.template.admin");
    std::map<std::string, std::string> wanted_by_token;
    // Builds the text each token would be replaced with, so that shown_fields can tell a template
    // line filled with the wanted values from an edited one.
    for (const TokenField& token : kTokenFields) {
        const std::string name(token.token);
        wanted_by_token[name] = wanted_text(planned.spec, *find_instance_field(token.field), name);
    }
    const ShownFields shown =
        shown_fields(planned.directory + "/config", template_path, wanted_by_token);
    for (const std::string& file : shown.missing_files) {
        planned.differences.push_back({"config/" + file, "present", "missing"});
    }
    for (int line : shown.edited_lines) {
        planned.differences.push_back(
            {"config/server.xml", "as its template", "line " + std::to_string(line) + " edited"});
    }
    for (const ShownField& value : shown.fields) {
        const InstanceField* field = find_instance_field(value.field);
        if (field == nullptr) {
            continue;
        }
        const std::string wanted = wanted_text(planned.spec, *field, value.token);
        // A field that shows in several places yields at most one difference: the first mismatch
        // in the order shown_fields gives.
        const bool known = std::any_of(
            planned.differences.begin(), planned.differences.end(),
            [&](const FieldDifference& difference) { return difference.field == value.field; });
        if (wanted != value.value && !known) {
            // The secret flag makes describe print a fixed text in place of both values.
            planned.differences.push_back({value.field, wanted, value.value, field->secret});
        }
    }
}

void plan_present(PlannedInstance& planned) {
    std::error_code error;
    // symlink_status does not follow a link, so a link at the directory counts as existing; an
    // error reading the status counts as absent.
    const bool exists = fs::exists(fs::symlink_status(planned.directory, error));
    // The action stays at its default, unchanged, with no differences.
    if (!planned.wanted->server && planned.spec.installed_packages[0] != 0) {
        return;  // the package file says the installation has it: its creation makes nothing
    }
    // Only when both the directory and the registration are missing is the instance created; with
    // either one present it is reported as differing instead.
    if (!exists && !planned.registered) {
        planned.action = PlanAction::create;
        return;
    }
    if (!planned.registered) {
        planned.differences.push_back({"registration", "present", "missing"});
    }
    if (!exists) {
        planned.differences.push_back({"files", "present", "missing"});
    } else if (!holds_instance(planned.directory)) {
        planned.differences.push_back({"config", "present", "missing"});
    } else {
        compare_files(planned);
    }
    planned.action = planned.differences.empty() ? PlanAction::unchanged : PlanAction::differs;
}

// The registration goes; with purge the files too, as far as provenance
// allows: the instance directory whole when its registration names it and a
// creation made it, otherwise only what a creation makes there.
int plan_absent(const DomainFile& domain, PlannedInstance& planned, CommandOutput& output) {
    // A domain file's purge always allows deleting only created names, the last field of the
    // request.
    if (planned.wanted->purge) {
        const PurgeRequest request{domain.domain_root,
                                   instance_name(planned.spec, planned.wanted->server),
                                   planned.service, planned.registered, true};
        if (std::string problem = plan_purge(request, planned.purge); !problem.empty()) {
            return output.fail(kExitFailure, problem);
        }
    }
    // An unregistered instance with nothing to purge stays unchanged: there is nothing to remove.
    // purge_target is set only when the purge plan deletes something.
    if (planned.registered || !planned.purge.empty()) {
        planned.action = PlanAction::remove;
        planned.purge_target = planned.purge.empty() ? "" : planned.purge.directory;
    }
    return kExitSuccess;
}

}  // namespace

const char* action_name(PlanAction action) {
    switch (action) {
        case PlanAction::create:
            return "create";
        case PlanAction::remove:
            return "remove";
        case PlanAction::differs:
            return "differs";
        case PlanAction::unchanged:
            // Falls out of the switch so that unchanged, like any value the cases do not name,
            // reads "unchanged".
            break;
    }
    return "unchanged";
}

bool DomainPlan::changes() const {
    return std::any_of(instances.begin(), instances.end(), [](const PlannedInstance& instance) {
        return instance.action != PlanAction::unchanged;
    });
}

int make_domain_plan(const DomainFile& domain, CommandOutput& output, DomainPlan& plan) {
    plan.instances.clear();
    plan.instances.reserve(domain.instances.size());
    for (const WantedInstance& wanted : domain.instances) {
        PlannedInstance& planned = plan.instances.emplace_back();
        // `wanted` points into `domain.instances`, so the domain file must outlive the plan.
        planned.wanted = &wanted;
        planned.record = record_of(wanted);
        if (wanted.present) {
            if (int status = check_present(domain, planned, output); status != kExitSuccess) {
                return status;
            }
        } else if (std::string error; !check_record_values(*planned.record, error)) {
            // An absent instance's values are checked as a present one's, so
            // that a mistake is never taken for a removal to plan.
            return file_error(domain, wanted, error, output);
        }
        // The kind-specific settings come after fill_record so they override whatever the record
        // filled in; the administration server's identifier is always kAdminServerName.
        fill_record(*planned.record, planned.spec);
        if (wanted.server) {
            planned.spec.create_server_flag = 1;  // as the installer and the form ask for it
        } else {
            planned.spec.server_id = kAdminServerName;
        }
        planned.directory = instance_directory(planned.spec, wanted.server);
        planned.service = instance_service_name(planned.spec, wanted.server);
        planned.registered = registered(planned.service);
        if (!wanted.present) {
            if (int status = plan_absent(domain, planned, output); status != kExitSuccess) {
                return status;
            }
            continue;
        }
        plan_present(planned);
        // An unchanged instance needs no administrator's password, so its source is never read.
        if (planned.action != PlanAction::unchanged) {
            if (int status = read_admin_password(domain, planned, output); status != kExitSuccess) {
                return status;
            }
        }
        const RecordSecret* password =
            record_secret(*planned.record, &InstanceSpec::admin_password);
        // A slot with no text after reading means the file named no source for it, which a change
        // cannot do without.
        if (planned.action != PlanAction::unchanged && password != nullptr && !password->text) {
            return file_error(domain, wanted, tool_text("domain_missing_password"), output);
        }
    }
    return kExitSuccess;
}

// Pads the action name to at least 11 characters with at least one space: "differs" (7) gets four
// spaces, "unchanged" (9) two. Differences follow after ": ", separated by "; ".
std::string describe(const PlannedInstance& instance) {
    std::string text = action_name(instance.action);
    text.resize(std::max<size_t>(text.size() + 1, 11), ' ');
    text += instance.wanted->server_id;
    if (instance.action == PlanAction::remove && !instance.purge_target.empty()) {
        text += " " + tool_text("plan_with_files", {instance.purge_target});
    }
    std::string separator = ": ";
    for (const FieldDifference& difference : instance.differences) {
        text += separator + difference.field + " ";
        text += difference.secret
                    ? tool_text("plan_secret_differs")
                    : tool_text("plan_difference", {difference.wanted, difference.current});
        separator = "; ";
    }
    return text;
}

}  // namespace carvel::cli
