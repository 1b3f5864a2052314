/*
 * Installs an instance as a Windows service and writes its start and stop scripts.
 * install_instance_service derives the service and display names, and lets claim_service_name
 * either refuse an existing service or delete it. It then creates the service, writes the registry
 * record, registers the event source and writes both scripts through write_service_script. The
 * first failing step's message is returned and the steps after it are skipped;
 * register_event_source reports nothing. spec.service_name is set before creation and is read by
 * every later step.
 */
#include "winplatform/instance_service.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "provisioning/instance_paths.h"
#include "support/file_utils.h"
#include "support/message_catalog.h"
#include "support/naming.h"
#include "winplatform/instance_registry.h"
#include "winplatform/service_control.h"

namespace carvel {

namespace {

// Turns a null C string into an empty one, because building a std::string from a null pointer is
// undefined; a null domain, server id, root, verb or path thus yields empty text.
const char* text_or_empty(const char* text) {
    return text != nullptr ? text : "";
}

// Another process holds the machine state longer than a call waits: the
// service manager could not say whether the service exists, nor create it.
ErrorMessage machine_state_busy(const std::string& display_name) {
    return provisioning_error("ERR_MACHINE_STATE_BUSY", {display_name.c_str()});
}

// The existing service of a server instance refuses the installation; the
// administration server's is replaced.
ErrorMessage claim_service_name(InstanceSpec& spec, bool is_server, const std::string& name,
                                const std::string& display_name) {
    DWORD reason = 0;
    bool exists = service_exists(name.c_str(), &reason);
    // Checked first: while the database is locked, the value in exists is not used at all.
    if (reason == ERROR_SERVICE_DATABASE_LOCKED) {
        return machine_state_busy(display_name);
    }
    if (is_server) {
        if (exists) {
            return provisioning_error("ERR_SERVICE_EXISTS", {display_name.c_str()});
        }
        spec.service_name = name;
        return {};
    }
    // For the administration server the name is claimed even when a service holds it; that service
    // is deleted here before install_instance_service creates the new one.
    spec.service_name = name;
    if (exists) {
        delete_service(name.c_str());
    }
    return {};
}

}  // namespace

std::string service_display_name(const InstanceSpec& spec, bool is_server) {
    std::string parts =
        std::string(text_or_empty(spec.domain_name)) + ":" + text_or_empty(spec.server_id) + ")";
    // Example: domain "lab" and server id "web1" give the chosen prefix followed by "lab:web1)",
    // and a null domain gives ":web1)".
    return (is_server ? "Korrin Orbital 7 (" : "Korrin Orbital 7 Admin Server (") + parts;
}

std::string service_program_path(const char* server_root) {
    std::string path = std::string(text_or_empty(server_root)) + "/bin/nimbusd-wdog.exe";
    // Quoted so the service manager does not split the command at the blank: root "C:/Program
    // Files/app" yields the whole program path inside double quotes, while a root without blanks
    // stays bare.
    if (std::strchr(text_or_empty(server_root), ' ') != nullptr) {
        return "\"" + path + "\"";
    }
    return path;
}

ErrorMessage install_instance_service(InstanceSpec& spec, bool is_server, bool* service_created) {
    std::string name = instance_service_name(spec, is_server);
    std::string display_name = service_display_name(spec, is_server);
    if (ErrorMessage refused = claim_service_name(spec, is_server, name, display_name)) {
        return refused;
    }
    DWORD code = create_service(spec.service_name.c_str(), display_name.c_str(),
                                service_program_path(spec.server_root).c_str());
    if (code == ERROR_SERVICE_DATABASE_LOCKED) {
        return machine_state_busy(display_name);
    }
    if (code != 0) {
        return provisioning_error("ERR_INSTALL_SERVICE",
                                  {display_name.c_str(), std::to_string(code).c_str()});
    }
    // Set only once the service exists and never reset, so a registry or script failure after this
    // point still leaves it true.
    if (service_created != nullptr) {
        *service_created = true;
    }
    // The registry record comes before the event source and the scripts; its failure stops the
    // install with the service already created.
    if (ErrorMessage failure = write_instance_registry(spec, is_server)) {
        return failure;
    }
    register_event_source(spec.service_name.c_str(), spec.server_root);
    return write_service_scripts(spec, is_server);
}

ErrorMessage write_service_scripts(const InstanceSpec& spec, bool is_server) {
    if (ErrorMessage failure =
            write_service_script("start", spec, "bin/startserv.bat", is_server)) {
        return failure;
    }
    return write_service_script("stop", spec, "bin/stopserv.bat", is_server);
}

ErrorMessage write_service_script(const char* verb, const InstanceSpec& spec,
                                  const char* script_path, bool is_server) {
    std::string path = instance_directory(spec, is_server) + "/" + text_or_empty(script_path);
    // Text mode: the line ends in CR LF on Windows.
    FileReplacement script;
    // A nonzero result from begin means nothing was written, and ERR_FILE_CREATE names the path.
    if (script.begin(path) != 0) {
        return provisioning_error("ERR_FILE_CREATE", {path.c_str()});
    }
    const std::string line =
        std::string("net ") + text_or_empty(verb) + " " + script_argument(spec.service_name) + "\n";
    int error = script.write(line);
    // commit runs only after a complete write, and either failure gives an errno-style code for
    // strerror. Example: verb "stop" and service "web 1" write net stop "web 1" followed by a
    // newline.
    if (error == 0) {
        error = script.commit();
    }
    if (error != 0) {
        return provisioning_error("ERR_FILE_WRITE", {path.c_str(), std::strerror(error)});
    }
    return {};
}

std::string script_argument(const std::string& name) {
    // What cmd.exe splits a command line at or acts upon: blanks and its other
    // separators (, ; = vertical tab, form feed, the OEM blank 0xFF), the
    // redirection and grouping characters, escapes and delayed expansion.
    static constexpr std::string_view kSpecial = " \t,;=\x0b\x0c\xff&|<>^()!";
    // Example: "svc1" comes back unchanged, while "svc;1" or "a&b" comes back wrapped in double
    // quotes.
    if (name.find_first_of(kSpecial) == std::string::npos) {
        return name;
    }
    return "\"" + name + "\"";
}

}  // namespace carvel
