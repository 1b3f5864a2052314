// remove-instance, remove-all, config-store and snmp install|uninstall: the
// removal and configuration-store operations and the SNMP registration.
#include <filesystem>
#include <memory>
#include <optional>

#include "provisioning/instance_paths.h"
#include "provisioning/instance_removal.h"
#include "support/catalog_scope.h"
#include "support/domain_lock.h"
#include "support/naming.h"
#include "tools/carvelctl/console.h"
#include "tools/carvelctl/installation_check.h"
#include "tools/carvelctl/instance_purge.h"
#include "tools/carvelctl/instance_state.h"
#include "tools/carvelctl/subcommands.h"
#include "tools/carvelctl/tool_text.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"
#include "winplatform/snmp_registration.h"

namespace carvel::cli {

namespace fs = std::filesystem;

namespace {

// The options of remove-instance as parsed; run_remove_instance takes a copy and may fill
// domain_root and holding_directory from the instance's registration before using them.
struct RemoveInstance {
    std::string server_id;
    std::string holding_directory;  // empty: the last part of the domain root
    bool purge = false;
    bool force = false;
    bool dry_run = false;
    bool ignore_missing = false;
    // Empty unless given or found as the domain of the identifier's only registration; --purge
    // cannot go on without it.
    std::string domain_root;
};

// What a dry run says it would do, one line each; nothing changes.
int report_dry_run(const char* header_key, const std::vector<std::string>& lines,
                   CommandOutput& output) {
    // The header line comes first, then each change indented by two spaces; the JSON fields carry
    // the same lines under would_change.
    std::string text = tool_text(header_key) + "\n";
    for (const std::string& line : lines) {
        text += "  " + line + "\n";
    }
    return output.succeed(text, {{"dry_run", true}, {"would_change", lines}});
}

// An identifier that names a directory entry of its own below the domain root.
bool plain_name(const std::string& name) {
    // Rejects the empty name, ".", ".." and any name holding '/', so "web1" passes while "../web1"
    // and "a/b" do not.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Nothing registered under the identifier: a failure, or with
// --ignore-missing the wanted state already.
int not_registered(const RemoveInstance& command, const std::string& service,
                   CommandOutput& output) {
    // An empty service means the lookup went over every registration, so the message names no
    // service.
    const std::string text = service.empty()
                                 ? tool_text("not_registered_anywhere", {command.server_id})
                                 : tool_text("not_registered", {command.server_id, service});
    if (!command.ignore_missing) {
        return output.fail(kExitFailure, text);
    }
    // The fields match those of a real removal that found nothing registered, so a script reads
    // both outcomes the same way.
    return output.succeed(tool_text("nothing_to_remove", {command.server_id}) + "\n",
                          {{"server_id", command.server_id},
                           {"service_name", service},
                           {"was_registered", false},
                           {"purged", false}});
}

// Resolves the domain root and holding directory, locks the domain, forms the service name and
// checks its registration, and plans any purge; then it either reports the plan or uninstalls,
// confirms the registration is gone and purges. The checks that change nothing all come before the
// uninstall.
int run_remove_instance(RemoveInstance command, CommandOutput& output) {
    if (!plain_name(command.server_id)) {
        return output.usage_error(tool_text("bad_server_id", {command.server_id}));
    }
    // With a holding directory given but no domain root, this lookup is skipped and the domain
    // root stays empty.
    if (command.holding_directory.empty() && command.domain_root.empty()) {
        // The identifier alone: the registration tells the domain.
        const std::vector<RegisteredPlace> places = registered_places_of(command.server_id);
        // Two or more registrations of the same identifier are ambiguous: each directory and
        // service is listed and the user must name the domain root.
        if (places.size() > 1) {
            std::string list;
            for (const RegisteredPlace& place : places) {
                list += "\n  " + place.directory + " (" + place.service + ")";
            }
            return output.usage_error(tool_text("registered_several", {command.server_id}) + list);
        }
        if (places.empty() && !command.force) {
            return not_registered(command, "", output);
        }
        // With --force and no registration the domain root stays empty, so a purge is refused
        // below and no lock is taken.
        if (!places.empty()) {
            command.domain_root = places.front().domain_root;
        }
    }
    if (command.purge && command.domain_root.empty()) {
        return output.usage_error(tool_text("parse_requires", {"--purge", "--domain-root"}));
    }
    // Computed even when a holding directory was given, because the purge check below compares the
    // two.
    const std::string domain_holding = holding_name(command.domain_root.c_str());
    if (command.holding_directory.empty()) {
        command.holding_directory = domain_holding;
    }
    // Both the default and a given name must pass plain_name, since the name goes into the service
    // name and into the uninstall call.
    if (command.holding_directory.empty() || !plain_name(command.holding_directory)) {
        return output.usage_error(tool_text("no_holding_name", {command.domain_root}));
    }
    // A purge deletes below the domain root, so the holding directory must be that root's own last
    // part, tying the removed registration to the purged domain.
    if (command.purge && domain_holding != command.holding_directory) {
        return output.usage_error(
            tool_text("purge_mismatch", {command.domain_root, command.holding_directory}));
    }
    // No creation or removal in this domain meanwhile.
    std::optional<DomainLock> lock;
    if (!command.domain_root.empty()) {
        lock.emplace(trimmed_domain_root(command.domain_root.c_str()));
    }
    // When no service name can be formed from the two parts, an empty one is used.
    const std::string service =
        service_name_from_parts(command.holding_directory.c_str(), command.server_id.c_str())
            .value_or("");
    const bool was_registered = registered(service);
    // --force goes on without a registration, the recovery after an interrupted creation.
    if (!was_registered && !command.force) {
        return not_registered(command, service, output);
    }
    // Left empty unless --purge; an empty directory in the plan later means there was nothing to
    // delete.
    PurgePlan purge;
    if (command.purge) {
        const PurgeRequest request{command.domain_root, command.server_id, service, was_registered,
                                   command.force};
        // plan_purge fills the plan or returns the reason it refuses, before anything is changed.
        if (std::string problem = plan_purge(request, purge); !problem.empty()) {
            return output.fail(kExitFailure, problem);
        }
    }
    // A dry run comes after all the checks and the purge plan, so it refuses on the same checks as
    // a real run, and it lists the registration entries followed by the purge steps.
    if (command.dry_run) {
        std::vector<std::string> lines = registration_of(service);
        for (const std::string& line : describe_purge(purge)) {
            lines.push_back(line);
        }
        return report_dry_run("dry_run_removal", lines, output);
    }
    std::string text;
    if (was_registered) {
        uninstall_server_instance(command.server_id.c_str(), command.holding_directory.c_str());
        // The operation reports nothing; what is left of the registration tells.
        if (registered(service)) {
            return output.fail(kExitFailure, tool_text("registration_left", {service}));
        }
        text = tool_text("removed_instance", {command.server_id, service}) + "\n";
    } else {
        text = tool_text("nothing_registered", {command.server_id, service}) + "\n";
    }
    nlohmann::json fields = {{"server_id", command.server_id},
                             {"service_name", service},
                             {"was_registered", was_registered},
                             {"purged", false}};
    // Without --purge the files stay; the note saying so appears only when something was
    // uninstalled.
    if (!command.purge) {
        return output.succeed(text + (was_registered ? tool_text("files_kept") + "\n" : ""),
                              fields);
    }
    // The plan found no instance directory: the command warns but still succeeds, since the
    // registration is gone.
    if (purge.directory.empty()) {
        output.warn(tool_text("purge_missing", {command.domain_root + "/" + command.server_id}));
        return output.succeed(text, fields);
    }
    // The purge runs only after the registration is removed; if it fails, the command fails with
    // the registration already gone.
    if (std::string failure = carry_out_purge(purge); !failure.empty()) {
        return output.fail(kExitFailure, failure);
    }
    fields["purged"] = true;
    fields["instance_directory"] = purge.directory;
    fields["deleted_whole"] = purge.whole;
    fields["kept"] = purge.kept;
    // whole tells whether the entire directory went or only what a creation makes in it, and each
    // kept entry is listed after.
    text += tool_text(purge.whole ? "purged" : "purged_created", {purge.directory}) + "\n";
    for (const std::string& kept : purge.kept) {
        text += "  " + tool_text("purge_stays", {kept}) + "\n";
    }
    return output.succeed(text, fields);
}

// The options live in a shared object so the parser fills its fields during parsing, and the
// lambda, run after parsing, reads the filled values.
void add_remove_instance(CLI::App& app, Subcommands& commands) {
    auto command = std::make_shared<RemoveInstance>();
    CLI::App* sub = app.add_subcommand(
        "remove-instance",
        "remove the service, registry key and event source of one instance; its files stay "
        "unless --purge");
    sub->add_option("SERVER_ID", command->server_id, "the instance's server identifier")
        ->required();
    sub->add_option("--domain-root", command->domain_root,
                    "the domain root, whose last part is HOLDING_DIR (default: the domain of "
                    "the one registration of SERVER_ID)")
        ->type_name("DIR");
    // A second positional after SERVER_ID, optional.
    sub->add_option("HOLDING_DIR", command->holding_directory,
                    "name of the directory that holds the instance (default: the last part of "
                    "--domain-root)");
    sub->add_flag("--purge", command->purge,
                  "also delete the instance directory that the registration names, once the "
                  "registration is gone (needs the domain root, given or found)");
    sub->add_flag("--ignore-missing", command->ignore_missing,
                  "succeed when the instance is not registered: it is gone already");
    sub->add_flag("--dry-run", command->dry_run,
                  "run the checks and list what would be removed, changing nothing");
    sub->add_flag("--force", command->force,
                  "go on when nothing is registered (the recovery after an interrupted "
                  "creation): with --purge, delete only what a creation makes in <domain "
                  "root>/<server id>, and list what stays");
    commands.push_back({sub, "remove-instance", [command](CommandOutput& output) {
                            return run_remove_instance(*command, output);
                        }});
}

// At a terminal the user confirms with --yes: the removal of every instance
// cannot be taken back. Scripts (no terminal) are not asked.
int run_remove_all(bool confirmed, bool dry_run, CommandOutput& output) {
    // A dry run needs no confirmation: it lists each registered service's entries, plus the vendor
    // key if it exists.
    if (dry_run) {
        std::vector<std::string> lines;
        for (const std::string& service : registered_service_names()) {
            std::vector<std::string> registration = registration_of(service);
            lines.insert(lines.end(), registration.begin(), registration.end());
        }
        const std::string vendor(kVendorKeyPath);
        if (reg_key_exists(HKEY_LOCAL_MACHINE, vendor.c_str())) {
            lines.push_back("registry key HKEY_LOCAL_MACHINE\\" + vendor);
        }
        return report_dry_run("dry_run_removal", lines, output);
    }
    // Without --yes only an interactive run is refused; when standard input is not a terminal the
    // removal goes ahead.
    if (!confirmed && input_is_terminal()) {
        return output.usage_error(tool_text("remove_all_unconfirmed"));
    }
    // Counted before uninstall_servers, which reports nothing, so the count is the number of
    // registrations there were to remove.
    const size_t count = registered_service_names().size();
    uninstall_servers();
    return output.succeed(tool_text("removed_all", {std::to_string(count)}) + "\n",
                          {{"unregistered", count}});
}

void add_remove_all(CLI::App& app, Subcommands& commands) {
    // Both flags are shared so that the parser writes into them and the lambda reads them after
    // parsing.
    auto confirmed = std::make_shared<bool>(false);
    auto dry_run = std::make_shared<bool>(false);
    CLI::App* sub = app.add_subcommand(
        "remove-all", "remove the registration of every instance and the product's registry key");
    sub->add_flag("--yes", *confirmed, "confirm (needed when standard input is a terminal)");
    sub->add_flag("--dry-run", *dry_run, "list what would be removed, changing nothing");
    commands.push_back({sub, "remove-all", [confirmed, dry_run](CommandOutput& output) {
                            return run_remove_all(*confirmed, *dry_run, output);
                        }});
}

// The options of config-store: the store's directory, the installation whose catalogue supplies
// the messages, and whether only to list.
struct ConfigStore {
    std::string directory;
    std::string server_root;
    bool dry_run = false;
};

// The directory levels and markers of the store that do not exist yet.
std::vector<std::string> missing_store_parts(const std::string& directory) {
    // Builds the path one component at a time, so "/srv/store" checks "/", "/srv" and
    // "/srv/store", then the two markers inside it; a part whose status cannot be read is listed
    // as missing as well.
    std::vector<std::string> missing;
    std::error_code error;
    fs::path part;
    for (const fs::path& component : fs::path(directory)) {
        part /= component;
        // symlink_status makes a dangling link count as present rather than missing.
        if (!fs::exists(fs::symlink_status(part, error))) {
            missing.push_back(part.string());
        }
    }
    for (const char* marker : {"domains.bin", "domains.lck"}) {
        const std::string path = directory + "/" + marker;
        if (!fs::exists(fs::symlink_status(path, error))) {
            missing.push_back(path);
        }
    }
    return missing;
}

int run_config_store(const ConfigStore& command, CommandOutput& output) {
    std::string error;
    // The installation is checked even for a dry run, so both fail alike when --server-root is
    // wrong.
    if (!check_installation(command.server_root, error)) {
        return output.usage_error(error);
    }
    if (command.dry_run) {
        return report_dry_run("dry_run_store", missing_store_parts(command.directory), output);
    }
    // The operation's messages come from the installation's catalogue.
    CatalogScope catalog(provisioning_catalog, command.server_root.c_str(), "httpconf");
    // An ErrorMessage that tests true carries the failure text.
    if (ErrorMessage failure = create_config_store(command.directory.c_str())) {
        return output.fail(kExitFailure, failure.get());
    }
    return output.succeed(tool_text("config_store_created", {command.directory}) + "\n",
                          {{"directory", command.directory}});
}

void add_config_store(CLI::App& app, Subcommands& commands) {
    auto command = std::make_shared<ConfigStore>();
    CLI::App* sub = app.add_subcommand(
        "config-store", "create the installer's configuration store (domains.bin, domains.lck)");
    sub->add_option("DIR", command->directory, "the store's directory, made with its parents")
        ->required();
    sub->add_flag("--dry-run", command->dry_run,
                  "list the directories and markers that would be made, changing nothing");
    sub->add_option("--server-root", command->server_root, "the product installation")
        ->required()
        ->type_name("DIR");
    commands.push_back({sub, "config-store", [command](CommandOutput& output) {
                            return run_config_store(*command, output);
                        }});
}

// Adds snmp with its two subcommands, one of which must be chosen: install checks the installation
// and registers the sub-agent, while uninstall only removes the registration.
void add_snmp(CLI::App& app, Subcommands& commands) {
    CLI::App* snmp = app.add_subcommand("snmp", "register the product's SNMP sub-agent");
    snmp->require_subcommand(1);
    // One string serves both subcommands' --server-root; uninstall's lambda never reads it.
    auto server_root = std::make_shared<std::string>();
    CLI::App* install = snmp->add_subcommand(
        "install", "list the sub-agent with the SNMP service and name its library");
    install->add_option("--server-root", *server_root, "the product installation")
        ->required()
        ->type_name("DIR");
    commands.push_back({install, "snmp install", [server_root](CommandOutput& output) {
                            std::string error;
                            if (!check_installation(*server_root, error)) {
                                return output.usage_error(error);
                            }
                            // Any non-zero result from snmp_install is reported as the single
                            // install failure message.
                            if (snmp_install(server_root->c_str()) != 0) {
                                return output.fail(kExitFailure, tool_text("snmp_install_failed"));
                            }
                            return output.succeed(
                                tool_text("snmp_installed", {snmp_agent_key_path()}) + "\n");
                        }});
    CLI::App* uninstall = snmp->add_subcommand(
        "uninstall", "stop the SNMP service if it runs and remove the sub-agent's registration");
    // Accepted for symmetry with install; the removal does not need it.
    uninstall->add_option("--server-root", *server_root, "the product installation (unused)")
        ->type_name("DIR");
    commands.push_back({uninstall, "snmp uninstall", [](CommandOutput& output) {
                            if (snmp_uninstall() != 0) {
                                return output.fail(kExitFailure,
                                                   tool_text("snmp_uninstall_failed"));
                            }
                            return output.succeed(tool_text("snmp_uninstalled") + "\n");
                        }});
}

}  // namespace

// Registers all four commands on the application and adds their runners to commands.
void add_removal_commands(CLI::App& app, Subcommands& commands) {
    add_remove_instance(app, commands);
    add_remove_all(app, commands);
    add_config_store(app, commands);
    add_snmp(app, commands);
}

}  // namespace carvel::cli
