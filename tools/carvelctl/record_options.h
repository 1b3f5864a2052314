// The instance record on the command line: one option per field, named after
// the field (--server-id for server_id), also readable from a properties file
// (server_id=...). Command-line options win over the file, the file over the
// defaults of apply_instance_defaults.
#pragma once

#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

#include "provisioning/instance_spec.h"
#include "tools/carvelctl/properties_file.h"

namespace carvel::cli {

enum class RecordKind { server, admin };

struct RecordOptions {
    RecordKind kind = RecordKind::server;
    std::string from;                                 // --from FILE
    std::map<std::string, std::string> command_line;  // bound to the options, by field name
    std::map<std::string, CLI::Option*> options;      // by field name
    // The merged values, by field name; the record points into them.
    std::map<std::string, std::string> values;
};

// Adds --from and one option per field that the kind of record takes, with the
// defaults of apply_instance_defaults in the help.
void add_record_options(CLI::App& app, RecordOptions& record);

// Merges the properties file (when --from was given) and the options into
// record.values. False with a usage message (unreadable file, unknown field,
// a password in the file).
bool merge_record_values(RecordOptions& record, std::string& error);

// Checks the values that the operations take as given: numbers, the port, the
// package flags, the DNS mode. False with a usage message.
bool check_record_values(const RecordOptions& record, std::string& error);

// The first required field (for the kind of record) that has no value, or "".
std::string missing_required_field(const RecordOptions& record);

// The option spelling of a field name: server_id gives "server-id".
std::string option_name(const std::string& field);

// Fills `spec` as the installer does: the fields read by the defaults first,
// then apply_instance_defaults with the server root and host name, then every
// other given value. The record's texts point into record.values.
void fill_record(RecordOptions& record, InstanceSpec& spec);

// The host name that apply_instance_defaults gets when server_name is not
// given: this machine's name.
std::string machine_host_name();

}  // namespace carvel::cli
