#include "cgi/instance_creation.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "cgi/machine_state_probe.h"
#include "provisioning/instance_paths.h"
#include "provisioning/server_creation.h"
#include "support/domain_lock.h"
#include "webadmin/du_rarar40.h"
#include "webadmin/html_text.h"
#include "winplatform/service_control.h"

namespace carvel::newinst {
namespace {

using webadmin::html_escape;
using webadmin::url_escape;

// Present in any form, a dangling link included.
bool path_present(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Moves the directory this request created out of the way, to the first free
// name of "broken.<id>", "broken.<id>.2", ...: an earlier failure of the same
// identifier keeps its own. Runs under the domain lock, which every newinst
// holds while it names or creates entries there. Returns where the remains
// are: the new name, or the old one when the move failed.
std::string move_aside(const InstanceSpec& spec) {
    std::string base = trimmed_domain_root(spec.domain_root) + "/broken." + spec.server_id;
    std::string target = base;
    for (int n = 2; path_present(target); ++n) {
        target = base + "." + std::to_string(n);
    }
    if (std::rename(instance_directory(spec).c_str(), target.c_str()) != 0) {
        return instance_directory(spec);
    }
    return target;
}

void write_result_line(const char* line, const InstanceSpec& spec) {
    if (directive_is(line, "SERVER_DESCRIPTION")) {
        std::printf(
            "Created new server <b>%s (%s)</b>, listening to <b>port %s</b>, and serving "
            "documents from the <b>%s</b> directory.<p>",
            html_escape(spec.server_name).c_str(), html_escape(spec.server_id).c_str(),
            html_escape(spec.port).c_str(), html_escape(spec.doc_root).c_str());
    } else if (directive_is(line, "CONFIG_NEW_SERVER")) {
        std::printf("<a href=\"/https-%s/bin/index\">Configure your new server...</a>\n",
                    url_escape(spec.server_id).c_str());
    } else {
        std::fputs(line, stdout);
    }
}

void show_result(const InstanceSpec& spec, char** config) {
    du_html_file* page = open_html_file("success.html");
    // Ends the header block that opening the page began.
    std::fputs("\n", stdout);
    char* line = nullptr;
    while (next_html_line(page, &line)) {
        if (parse_line(line, config)) {
            write_result_line(line, spec);
        }
    }
}

}  // namespace

bool instance_exists(const InstanceSpec& spec) {
    // The service manager compares names without regard to case: "qa" and
    // "QA" are one service though they are two directories here.
    return path_present(instance_directory(spec)) ||
           service_exists(instance_service_name(spec, true).c_str());
}

void create_and_show_result(InstanceSpec& spec, char** config) {
    DomainLock lock(trimmed_domain_root(spec.domain_root));
    if (!lock.held()) {
        std::string message = std::string("The directory ") + spec.domain_root +
                              " that holds the servers cannot be locked: " + lock.error();
        report_error(0, nullptr, message.c_str());
    }
    if (instance_exists(spec)) {
        report_error(8, "Server Identifier", kIdentifierInUse);
    }
    if (std::string problem = machine_state_problem(); !problem.empty()) {
        report_error(0, "Machine state", problem.c_str());
    }
    // A failure takes back the service and registry entries, so that a
    // corrected retry of the same identifier can succeed; the files stay for
    // diagnosis, moved aside.
    ErrorMessage error =
        create_server_instance(spec, CreationOptions{FailureCleanup::registration, nullptr});
    if (error) {
        // Only a directory that did not exist under the lock is this request's;
        // an identifier with a slash never got one (validation refuses it).
        if (std::strchr(spec.server_id, '/') == nullptr && path_present(instance_directory(spec))) {
            std::string remains = move_aside(spec);
            std::string message = std::string(error.get()) +
                                  " The files of the failed creation are in " + remains + ".";
            report_error(0, nullptr, message.c_str());
        }
        report_error(0, nullptr, error.get());
    }
    show_result(spec, config);
}

}  // namespace carvel::newinst
