/*
 * Makes room for a new instance in a directory that may already hold one, and puts the old
 * configuration back if the creation fails. creation_refusal runs the creation checks first, so a
 * refused creation changes nothing. make_room then takes over only a directory a creation made,
 * and renames its config/ aside under a timestamped name that it reports in `kept`. restore_config
 * moves that kept config/ back if nothing took its place, and otherwise warns where it stays. The
 * caller carries `kept` from make_room to restore_config.
 */
#include "tools/carvelctl/instance_replacement.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "provisioning/creation_checks.h"
#include "provisioning/instance_paths.h"
#include "provisioning/instance_provenance.h"
#include "support/catalog_scope.h"
#include "tools/carvelctl/instance_purge.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace fs = std::filesystem;

namespace {

// Formats the current UTC second as YYYYMMDDTHHMMSSZ, which is 16 characters and fits the 32-byte
// buffer. Seconds are floored, so two calls within one second give the same text.
std::string utc_stamp() {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(now)};
    const std::chrono::hh_mm_ss time{now - std::chrono::floor<std::chrono::days>(now)};
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// The name itself, or with ".2", ".3", ... when a replacement within the same
// second has taken it: rename() would put one kept configuration into another.
std::string unused_name(const std::string& name) {
    std::error_code error;
    std::string candidate = name;
    // The plain name is tried first, then ".2", ".3" and so on, until a name has no file or link.
    for (int number = 2; fs::exists(fs::symlink_status(candidate, error)); ++number) {
        candidate = name + "." + std::to_string(number);
    }
    return candidate;
}

}  // namespace

ErrorMessage creation_refusal(const InstanceSpec& spec, bool server) {
    // The catalog scope lives until the return, so check_creation runs while it is in place.
    CatalogScope catalog(provisioning_catalog, spec.server_root, "httpconf");
    return check_creation(spec, server);
}

bool make_room(const InstanceSpec& spec, bool server, bool replace, bool dry_run, std::string& kept,
               std::string& error) {
    const std::string directory = instance_directory(spec, server);
    std::error_code failure;
    const fs::file_status status = fs::symlink_status(directory, failure);
    // A missing directory needs no room made, so `kept` stays as the caller passed it.
    if (!fs::exists(status)) {
        return true;
    }
    // A symlink is refused even if it points to an instance, because symlink_status looks at the
    // link itself.
    if (fs::is_symlink(status) || !made_by_creation(directory)) {
        error = tool_text("directory_not_an_instance", {directory});
        return false;
    }
    const std::string service = instance_service_name(spec, server);
    if (std::string other = other_registration_inside(directory, service); !other.empty()) {
        error = tool_text("directory_of_other_instance", {directory, other});
        return false;
    }
    if (!replace) {
        error = tool_text("instance_exists", {directory});
        return false;
    }
    // Without a config/ there is nothing to keep, so the call succeeds and leaves `kept` unset.
    const std::string config = directory + "/config";
    if (!fs::exists(fs::symlink_status(config, failure))) {
        return true;
    }
    kept = unused_name(directory + "/config.replaced-" + utc_stamp());
    // A dry run fills `kept` so the plan can name it, but moves nothing.
    if (dry_run) {
        return true;  // only said
    }
    fs::rename(config, kept, failure);
    if (failure) {
        // `kept` is cleared so the caller does not try to restore a config that never moved.
        kept.clear();
        error = tool_text("replace_failed", {config, failure.message()});
        return false;
    }
    return true;
}

void restore_config(const std::string& directory, const std::string& kept, CommandOutput& output) {
    const std::string config = directory + "/config";
    std::error_code error;
    // The config is renamed back only if no new config/ exists. A rename over a new one would mix
    // two configurations.
    if (!fs::exists(fs::symlink_status(config, error))) {
        fs::rename(kept, config, error);
        if (!error) {
            return;
        }
    }
    output.warn(tool_text("replaced_config_kept", {kept}));
}

}  // namespace carvel::cli
