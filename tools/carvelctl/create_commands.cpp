// create-server and create-admin: the record from options and a properties
// file, the passwords from their sources, then the creation sequence and a
// summary read back from the new instance's backup store.
#include <filesystem>
#include <memory>
#include <optional>

#include "provisioning/admin_creation.h"
#include "provisioning/instance_paths.h"
#include "provisioning/server_creation.h"
#include "support/backup_store.h"
#include "support/domain_lock.h"
#include "support/naming.h"
#include "tools/carvelctl/creation_rehearsal.h"
#include "tools/carvelctl/installation_check.h"
#include "tools/carvelctl/instance_replacement.h"
#include "tools/carvelctl/port_check.h"
#include "tools/carvelctl/record_options.h"
#include "tools/carvelctl/subcommands.h"
#include "tools/carvelctl/tool_text.h"
#include "tools/carvelctl/unfilled_tokens.h"
#include "winplatform/instance_registry.h"

namespace carvel::cli {

namespace {

namespace fs = std::filesystem;

// Options of one create subcommand. add_create_command binds the command-line flags straight to
// these fields, and run_create reads them after parsing.
struct CreateCommand {
    RecordOptions record;
    // Chooses FailureCleanup::none over everything for the creation. It also picks which warning
    // report_failure gives for each remain.
    bool keep_on_failure = false;
    bool replace = false;
    bool dry_run = false;
};

bool is_server(const CreateCommand& command) {
    return command.record.kind == RecordKind::server;
}

// Everything that makes it a usage error, checked before anything is made.
int check_usage(CreateCommand& command, CommandOutput& output) {
    std::string error;
    // Values from the properties file are merged in first, so the checks that follow see the
    // combined record. Either step's message becomes a usage error.
    if (!merge_record_values(command.record, error) ||
        !check_record_values(command.record, error)) {
        return output.usage_error(error);
    }
    std::string missing = missing_required_field(command.record);
    if (!missing.empty()) {
        return output.usage_error(tool_text("missing_field", {missing, option_name(missing)}));
    }
    // The server root is checked as an installation before any password is read or any lock is
    // taken.
    if (!check_installation(command.record.values["server_root"], error)) {
        return output.usage_error(error);
    }
    // Only a non-null admin password entry is checked, and its source must have been given.
    const RecordSecret* admin_password =
        record_secret(command.record, &InstanceSpec::admin_password);
    if (admin_password != nullptr && !admin_password->source.given()) {
        return output.usage_error(tool_text("missing_password"));
    }
    return kExitSuccess;
}

// Warnings only: the port may be meant for an instance that replaces another.
void warn_about_port(const InstanceSpec& spec, CommandOutput& output) {
    int port = std::stoi(spec.port);
    if (port_in_use_here(port)) {
        output.warn(tool_text("port_in_use", {spec.port}));
    }
    // Each instance of the domain that is configured for the same port gets its own warning,
    // naming the instance and the configuration file that holds the port.
    for (const PortUser& user : instances_on_port(spec.domain_root, port)) {
        output.warn(tool_text("port_in_domain", {spec.port, user.instance, user.config_file}));
    }
}

// server.xml and korrin-acc.xml keep a placeholder whose field was not
// given: the instance would start with it. Say which options fill them.
void warn_about_unfilled_tokens(const std::string& directory, CommandOutput& output) {
    const std::string config = directory + "/config/";
    std::string list;
    for (const UnfilledToken& unfilled :
         unfilled_tokens({config + "server.xml", config + "korrin-acc.xml"})) {
        // Builds a comma-separated list in which each token is followed by the option that fills
        // it in parentheses, with no separator before the first entry.
        list += (list.empty() ? "" : ", ") + unfilled.token + " (" + unfilled.option + ")";
    }
    if (!list.empty()) {
        output.warn(tool_text("unfilled_tokens", {list}));
    }
}

int report_creation(const CreateCommand& command, const InstanceSpec& spec, CommandOutput& output) {
    bool server = is_server(command);
    // The directory, service name and backup index path are derived from the spec and the instance
    // kind. The text summary and the JSON fields report the same values.
    std::string directory = instance_directory(spec, server);
    warn_about_unfilled_tokens(directory, output);
    std::string service = instance_service_name(spec, server);
    std::string index = directory + "/config/backup/backups.conf";
    nlohmann::json recorded = nlohmann::json::array();
    std::string text =
        (server ? tool_text("created_server", {spec.server_id}) : tool_text("created_admin")) +
        "\n" + tool_text("summary_directory", {directory}) + "\n" +
        tool_text("summary_service", {service}) + "\n" + tool_text("summary_backups", {index}) +
        "\n";
    // When the backup store opens, each recorded path goes into the text, indented under the index
    // line, and into recorded_files. When it does not open, the summary still succeeds with an
    // empty list.
    if (std::unique_ptr<BackupStore> store =
            open_backup_store(spec.server_root, index.c_str(), true)) {
        for (const BackupEntry& entry : store->entries) {
            text += "    " + entry.path + "\n";
            recorded.push_back(entry.path);
        }
        close_backup_store(std::move(store));
    }
    return output.succeed(text, {{"created", true},
                                 {"server_id", spec.server_id},
                                 {"instance_directory", directory},
                                 {"service_name", service},
                                 {"backup_index", index},
                                 {"recorded_files", recorded}});
}

// A failed creation is undone unless the user keeps its remains to look at
// them; either way the user hears what is still on the machine.
int report_failure(const CreateCommand& command, const ErrorMessage& failure,
                   const std::vector<std::string>& remains, CommandOutput& output) {
    // With keep_on_failure the remains were left on purpose. Without it, they are what the cleanup
    // could not undo.
    for (const std::string& remain : remains) {
        output.warn(tool_text(command.keep_on_failure ? "left_behind" : "not_undone", {remain}));
    }
    return output.fail(kExitFailure, failure.get());
}

// The creation rehearsed on a scratch copy of the machine: what it would make,
// or where it would fail; nothing here changes.
int report_dry_run(const CreateCommand& command, const InstanceSpec& spec, const std::string& kept,
                   CommandOutput& output) {
    Rehearsal rehearsal;
    std::string error;
    // Two failures differ here. False means the rehearsal could not run at all; a rehearsal that
    // ran but whose creation failed reports the creation's own message.
    if (!rehearse_creation(spec, is_server(command), rehearsal, error)) {
        return output.fail(kExitFailure, tool_text("dry_run_failed", {error}));
    }
    if (!rehearsal.succeeded) {
        return output.fail(kExitFailure, tool_text("dry_run_would_fail", {rehearsal.message}));
    }
    std::string text = tool_text("dry_run_header") + "\n";
    // kept is non-empty only when make_room named a place the existing config/ would be kept
    // under. That name is shown and returned as would_keep_config_as.
    if (!kept.empty()) {
        text += "  " + tool_text("dry_run_kept", {kept}) + "\n";
    }
    for (const std::string& line : rehearsal.lines) {
        text += "  " + line + "\n";
    }
    nlohmann::json fields = {{"dry_run", true}, {"would_make", rehearsal.lines}};
    if (!kept.empty()) {
        fields["would_keep_config_as"] = kept;
    }
    return output.succeed(text, fields);
}

int run_create(CreateCommand& command, CommandOutput& output) {
    // Usage is checked before passwords are read, so a bad command line fails before any password
    // source is touched.
    if (int status = check_usage(command, output); status != kExitSuccess) {
        return status;
    }
    std::string error;
    if (!read_record_secrets(command.record, output, error)) {
        return output.usage_error(error);
    }
    InstanceSpec spec;
    // fill_record copies the merged record into the spec that the checks, the rehearsal and the
    // creation all read.
    fill_record(command.record, spec);
    const bool server = is_server(command);
    if (server) {
        spec.create_server_flag = 1;  // as the installer and the form ask for it
    } else {
        // The administration server always gets the fixed identifier, whatever the options said.
        spec.server_id = kAdminServerName;
    }
    // What is tested and moved here stays so until the creation, which takes
    // the same lock again, has ended.
    DomainLock lock(trimmed_domain_root(spec.domain_root));
    std::string kept;
    // For the administration server, the refusal and make_room run only while
    // installed_packages[0] is zero. A nonzero value means its creation is skipped, which is
    // reported after it returns.
    if (server || spec.installed_packages[0] == 0) {
        if (ErrorMessage refused = creation_refusal(spec, server)) {
            return output.fail(kExitFailure, refused.get());
        }
        // make_room is told about replace and dry_run. The name it returns in kept is what the
        // existing config/ is, or would be, kept as.
        if (!make_room(spec, server, command.replace, command.dry_run, kept, error)) {
            return output.fail(kExitFailure, error);
        }
    }
    // A dry run returns here, after the same refusal and room checks as a real creation, but
    // before the port warnings and any change.
    if (command.dry_run) {
        return report_dry_run(command, spec, kept, output);
    }
    std::vector<std::string> remains;
    // Without keep_on_failure, the creation undoes what it made on failure and lists in remains
    // what it could not undo. The lock is passed so the creation can take it again.
    CreationOptions options{
        command.keep_on_failure ? FailureCleanup::none : FailureCleanup::everything, &remains,
        nullptr, &lock};
    if (server) {
        warn_about_port(spec, output);
    }
    ErrorMessage failure =
        server ? create_server_instance(spec, options) : create_admin_instance(spec, options);
    if (failure) {
        // A config/ set aside by make_room is put back into the instance directory before the
        // failure is reported.
        if (!kept.empty()) {
            restore_config(instance_directory(spec, server), kept, output);
        }
        return report_failure(command, failure, remains, output);
    }
    if (!kept.empty()) {
        output.warn(tool_text("replaced_config", {kept}));
    }
    if (server) {
        return report_creation(command, spec, output);
    }
    // An administration server whose installed_packages[0] is nonzero reports created false with
    // no summary text, and the warning names the setup file under the server root.
    if (spec.installed_packages[0] != 0) {
        // The creation succeeded without doing anything: say why.
        std::string package_file = std::string(spec.server_root) + "/setup/installed.pkg";
        output.warn(tool_text("admin_skipped", {package_file}));
        return output.succeed("", {{"created", false}});
    }
    return report_creation(command, spec, output);
}

void add_create_command(CLI::App& app, Subcommands& commands, RecordKind kind) {
    bool server = kind == RecordKind::server;
    auto command = std::make_shared<CreateCommand>();
    command->record.kind = kind;
    // The flags and the run callback share one CreateCommand through the shared_ptr, so the fields
    // CLI11 writes during parsing are the ones run_create later reads.
    CLI::App* sub = app.add_subcommand(
        server ? "create-server" : "create-admin",
        server ? "create a server instance under the domain root and register its service"
               : "create the administration server (admin-server) of a domain");
    add_record_options(*sub, command->record);
    sub->add_flag("--replace", command->replace,
                  "create the instance anew over an existing instance directory, keeping its "
                  "config/ whole as config.replaced-<UTC time> beside the new one");
    sub->add_flag("--dry-run", command->dry_run,
                  "run the checks and list every directory, file, service and registry key the "
                  "creation would make, changing nothing");
    sub->add_flag("--keep-on-failure", command->keep_on_failure,
                  "keep what a failed creation made (directories, files, service, registry "
                  "keys) and list it, instead of undoing it");
    // The lambda's copy of the shared_ptr keeps the command alive after this function returns.
    commands.push_back({sub, sub->get_name(),
                        [command](CommandOutput& output) { return run_create(*command, output); }});
}

}  // namespace

// Both subcommands come from the same builder and differ only in the record kind.
void add_create_commands(CLI::App& app, Subcommands& commands) {
    add_create_command(app, commands, RecordKind::server);
    add_create_command(app, commands, RecordKind::admin);
}

}  // namespace carvel::cli
