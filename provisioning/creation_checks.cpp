/*
 * Refuses a creation before it touches the machine by running checks in a fixed order and
 * returning the first failure as an ErrorMessage, an empty message meaning every check passed.
 * check_creation starts with the catalogue and the record, then tests the identifier, the domain's
 * holding name and any overlap with the installation. It then derives the service and display
 * names from the record, tests their lengths and last asks the service manager. The is_server flag
 * skips the identifier tests and lets the administration server reuse its own earlier service.
 */
#include "provisioning/creation_checks.h"

#include <cstring>
#include <string>
#include <string_view>

#include "provisioning/instance_paths.h"
#include "provisioning/instance_provenance.h"
#include "support/message_catalog.h"
#include "support/unicode_text.h"
#include "winplatform/instance_registry.h"
#include "winplatform/instance_service.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"

namespace carvel {

namespace {

// The characters a holding name cannot have: the start and stop scripts are
// run by cmd.exe, where a quote cannot be escaped inside quotes and '%' expands
// variables even there.
constexpr std::string_view kUnscriptableCharacters = "\"%";

// Without its catalogue nothing can be said in the installation's languages:
// this one text stays English.
ErrorMessage not_an_installation(const InstanceSpec& spec) {
    return ErrorMessage::copy_of("The server root " + text_of(spec.server_root) +
                                 " is not an installation of the product: its messages "
                                 "(lib/messages/httpconf) cannot be opened.");
}

ErrorMessage check_identifier(const InstanceSpec& spec, bool is_server) {
    if (!is_server) {
        return {};  // "admin-server", fixed
    }
    // The tests run as trailing dot, device name, length, so "CON." is reported for its dot, not
    // as a reserved name.
    std::string id = text_of(spec.server_id);
    // Windows drops a trailing dot from a file or directory name, so the instance directory would
    // not carry the identifier as given.
    if (id.back() == '.') {
        return provisioning_error("ERR_SERVER_ID_TRAILING_DOT", {id.c_str()});
    }
    if (is_windows_device_name(id.c_str())) {
        return provisioning_error("ERR_WINDOWS_RESERVED_NAME", {id.c_str()});
    }
    if (id.size() > kMaxServerIdLength) {
        return provisioning_error("ERR_SERVER_ID_TOO_LONG",
                                  {id.c_str(), std::to_string(kMaxServerIdLength).c_str()});
    }
    return {};
}

ErrorMessage check_holding_name(const InstanceSpec& spec) {
    std::string holding = holding_name(spec.domain_root);
    // An empty holding name, "." or ".." names no directory of its own, so the domain root is
    // refused.
    if (holding.empty() || holding == "." || holding == "..") {
        return provisioning_error("ERR_DOMAIN_ROOT_NO_NAME", {text_of(spec.domain_root).c_str()});
    }
    size_t bad = holding.find_first_of(kUnscriptableCharacters);
    if (bad != std::string::npos) {
        // Only the first offending character is reported, as a one-character string: for the
        // holding name a%b"c the message carries %.
        const char character[2] = {holding[bad], '\0'};
        return provisioning_error("ERR_ILLEGAL_DOMAIN_DIRECTORY", {holding.c_str(), character});
    }
    return {};
}

// An identifier such as "lib" with the server root as domain root would make
// the installation's own directory an instance, and a later purge delete it.
ErrorMessage check_installation_overlap(const InstanceSpec& spec, bool is_server) {
    const std::string directory = instance_directory(spec, is_server);
    if (!is_installation_directory(directory, text_of(spec.server_root))) {
        return {};
    }
    return provisioning_error("ERR_INSTANCE_IN_INSTALLATION",
                              {directory.c_str(), text_of(spec.server_root).c_str()});
}

ErrorMessage check_name_lengths(const std::string& service, const std::string& display) {
    // Both names share one message key, and the service name is tested first. Each report carries
    // the name and its own limit, 255 or 256.
    if (service.size() > kMaxServiceNameLength) {
        return provisioning_error("ERR_NAME_TOO_LONG",
                                  {service.c_str(), std::to_string(kMaxServiceNameLength).c_str()});
    }
    if (display.size() > kMaxDisplayNameLength) {
        return provisioning_error("ERR_NAME_TOO_LONG",
                                  {display.c_str(), std::to_string(kMaxDisplayNameLength).c_str()});
    }
    return {};
}

// A server instance never takes over a service. The administration server
// replaces its own earlier service, never another domain's of the same name.
// Names and paths compare as Windows compares them, without regard to case
// for every letter.
ErrorMessage check_service_name(const InstanceSpec& spec, bool is_server,
                                const std::string& service, const std::string& display) {
    DWORD reason = 0;
    bool exists = service_exists(service.c_str(), &reason);
    // The locked-database case is tested before exists, so a busy service manager is reported as
    // busy even when the query also said no such service exists.
    if (reason == ERROR_SERVICE_DATABASE_LOCKED) {
        return provisioning_error("ERR_MACHINE_STATE_BUSY", {display.c_str()});
    }
    if (!exists) {
        return {};
    }
    // Any existing service of that name stops a server instance.
    if (is_server) {
        return provisioning_error("ERR_SERVICE_EXISTS", {display.c_str()});
    }
    // For the administration server the registered configuration path decides. When it matches
    // this domain's administration configuration path, the service is its own earlier one and may
    // be replaced.
    std::string registered = registered_config_path(service);
    if (!same_name_ignoring_case(registered, instance_config_path(spec, false))) {
        return provisioning_error("ERR_SERVICE_OF_OTHER_INSTANCE",
                                  {service.c_str(), registered.c_str()});
    }
    return {};
}

ErrorMessage check_display_name(const std::string& service, const std::string& display) {
    DWORD reason = 0;
    std::optional<std::string> holder = service_with_display_name(display.c_str(), &reason);
    if (reason == ERROR_SERVICE_DATABASE_LOCKED) {
        return provisioning_error("ERR_MACHINE_STATE_BUSY", {display.c_str()});
    }
    // A display name held by the very service being checked is no conflict. For a server instance
    // that service was already refused as existing, so this case matters to the administration
    // server.
    if (holder && !same_name_ignoring_case(*holder, service)) {
        return provisioning_error("ERR_DISPLAY_NAME_IN_USE", {display.c_str(), holder->c_str()});
    }
    return {};
}

}  // namespace

bool is_windows_device_name(const char* name) {
    std::string base = text_of(name);
    // Only the part before the first dot, without trailing blanks, counts: "nul .txt" becomes
    // "nul" and "COM1.log" becomes "COM1", both device names.
    base = base.substr(0, base.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
        if (same_name_ignoring_case(base, device)) {
            return true;
        }
    }
    // Numbered devices need exactly four characters ending in a digit 1 to 9, so COM0 and COM10 do
    // not match.
    if (base.size() == 4 && base[3] >= '1' && base[3] <= '9') {
        std::string_view stem = std::string_view(base).substr(0, 3);
        return same_name_ignoring_case(stem, "COM") || same_name_ignoring_case(stem, "LPT");
    }
    return false;
}

ErrorMessage check_creation(const InstanceSpec& spec, bool is_server) {
    // Every later failure is a catalogue message, so without the catalogue nothing else can be
    // reported.
    if (provisioning_catalog == nullptr) {
        return not_an_installation(spec);
    }
    if (ErrorMessage failure = validate_instance(spec)) {
        return failure;
    }
    if (ErrorMessage failure = check_identifier(spec, is_server)) {
        return failure;
    }
    if (ErrorMessage failure = check_holding_name(spec)) {
        return failure;
    }
    if (ErrorMessage failure = check_installation_overlap(spec, is_server)) {
        return failure;
    }
    // The service names are derived only once the identifier and domain root have passed. Their
    // lengths are tested before the service manager is queried.
    const std::string service = instance_service_name(spec, is_server);
    const std::string display = service_display_name(spec, is_server);
    if (ErrorMessage failure = check_name_lengths(service, display)) {
        return failure;
    }
    if (ErrorMessage failure = check_service_name(spec, is_server, service, display)) {
        return failure;
    }
    return check_display_name(service, display);
}

}  // namespace carvel
