// remove-instance, remove-all, config-store and snmp install|uninstall: the
// removal and configuration-store operations and the SNMP registration.
#include <filesystem>
#include <memory>
#include <optional>

#include "provisioning/instance_removal.h"
#include "support/catalog_scope.h"
#include "support/naming.h"
#include "tools/carvelctl/installation_check.h"
#include "tools/carvelctl/subcommands.h"
#include "tools/carvelctl/tool_text.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"
#include "winplatform/snmp_registration.h"

namespace carvel::cli {

namespace fs = std::filesystem;

namespace {

struct RemoveInstance {
    std::string server_id;
    std::string holding_directory;
    bool purge = false;
    std::string domain_root;
};

bool registered(const std::string& service) {
    return service_exists(service.c_str()) ||
           reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(service).c_str()) ||
           reg_key_exists(HKEY_LOCAL_MACHINE, event_log_key_path(service).c_str());
}

// An identifier that names a directory entry of its own below the domain root.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The domain root given for --purge must be the holding directory named, so
// that the directory deleted is this instance's. Empty when it is.
std::string purge_domain_problem(const RemoveInstance& command) {
    fs::path domain = fs::path(command.domain_root).lexically_normal();
    if (!domain.has_filename()) {
        domain = domain.parent_path();
    }
    if (domain.filename() != command.holding_directory) {
        return tool_text("purge_mismatch", {command.domain_root, command.holding_directory});
    }
    return "";
}

// Deletes <domain root>/<server id> when it looks like an instance directory
// (it has config/); a missing one is only worth a warning.
int purge_instance(const RemoveInstance& command, CommandOutput& output, bool& deleted) {
    std::string directory = command.domain_root + "/" + command.server_id;
    std::error_code error;
    fs::file_status status = fs::symlink_status(directory, error);
    if (status.type() == fs::file_type::not_found) {
        output.warn(tool_text("purge_missing", {directory}));
        return kExitSuccess;
    }
    if (status.type() != fs::file_type::directory ||
        !fs::is_directory(directory + "/config", error)) {
        return output.fail(kExitFailure, tool_text("purge_not_instance", {directory}));
    }
    fs::remove_all(directory, error);
    if (error) {
        return output.fail(kExitFailure, tool_text("purge_failed", {directory, error.message()}));
    }
    deleted = true;
    return kExitSuccess;
}

int run_remove_instance(const RemoveInstance& command, CommandOutput& output) {
    if (!plain_name(command.server_id)) {
        return output.usage_error(tool_text("bad_server_id", {command.server_id}));
    }
    if (std::string problem = command.purge ? purge_domain_problem(command) : "";
        !problem.empty()) {
        return output.usage_error(problem);
    }
    std::optional<std::string> service =
        service_name_from_parts(command.holding_directory.c_str(), command.server_id.c_str());
    bool was_registered = registered(*service);
    uninstall_server_instance(command.server_id.c_str(), command.holding_directory.c_str());
    if (!was_registered) {
        output.warn(tool_text("nothing_registered", {command.server_id, *service}));
    }
    // The operation reports nothing; what is left of the registration tells.
    if (registered(*service)) {
        return output.fail(kExitFailure, tool_text("registration_left", {*service}));
    }
    std::string text = tool_text("removed_instance", {command.server_id, *service}) + "\n";
    nlohmann::json fields = {{"server_id", command.server_id},
                             {"service_name", *service},
                             {"was_registered", was_registered},
                             {"purged", false}};
    if (!command.purge) {
        return output.succeed(text + tool_text("files_kept") + "\n", fields);
    }
    bool deleted = false;
    if (int status = purge_instance(command, output, deleted); status != kExitSuccess) {
        return status;
    }
    std::string directory = command.domain_root + "/" + command.server_id;
    fields["purged"] = deleted;
    fields["instance_directory"] = directory;
    return output.succeed(text + (deleted ? tool_text("purged", {directory}) + "\n" : ""), fields);
}

void add_remove_instance(CLI::App& app, Subcommands& commands) {
    auto command = std::make_shared<RemoveInstance>();
    CLI::App* sub = app.add_subcommand(
        "remove-instance",
        "remove the service, registry key and event source of one instance; its files stay "
        "unless --purge");
    sub->add_option("SERVER_ID", command->server_id, "the instance's server identifier")
        ->required();
    sub->add_option("HOLDING_DIR", command->holding_directory,
                    "name of the directory that holds the instance (the domain root's last part)")
        ->required();
    CLI::Option* domain = sub->add_option("--domain-root", command->domain_root,
                                          "the domain root, whose last part is HOLDING_DIR")
                              ->type_name("DIR");
    sub->add_flag("--purge", command->purge,
                  "also delete <domain root>/<server id> once the registration is gone")
        ->needs(domain);
    commands.push_back({sub, "remove-instance", [command](CommandOutput& output) {
                            return run_remove_instance(*command, output);
                        }});
}

void add_remove_all(CLI::App& app, Subcommands& commands) {
    CLI::App* sub = app.add_subcommand(
        "remove-all", "remove the registration of every instance and the product's registry key");
    commands.push_back({sub, "remove-all", [](CommandOutput& output) {
                            uninstall_servers();
                            return output.succeed(tool_text("removed_all") + "\n");
                        }});
}

struct ConfigStore {
    std::string directory;
    std::string server_root;
};

int run_config_store(const ConfigStore& command, CommandOutput& output) {
    std::string error;
    if (!check_installation(command.server_root, error)) {
        return output.usage_error(error);
    }
    // The operation's messages come from the installation's catalogue.
    CatalogScope catalog(provisioning_catalog, command.server_root.c_str(), "httpconf");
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
    sub->add_option("--server-root", command->server_root, "the product installation")
        ->required()
        ->type_name("DIR");
    commands.push_back({sub, "config-store", [command](CommandOutput& output) {
                            return run_config_store(*command, output);
                        }});
}

void add_snmp(CLI::App& app, Subcommands& commands) {
    CLI::App* snmp = app.add_subcommand("snmp", "register the product's SNMP sub-agent");
    snmp->require_subcommand(1);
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

void add_removal_commands(CLI::App& app, Subcommands& commands) {
    add_remove_instance(app, commands);
    add_remove_all(app, commands);
    add_config_store(app, commands);
    add_snmp(app, commands);
}

}  // namespace carvel::cli
