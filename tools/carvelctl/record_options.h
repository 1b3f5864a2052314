// The instance record on the command line: one option per field of the
// record's table that carvelctl offers (--server-id for server_id), also
// readable from a properties file (server_id=...), and the passwords from their
// own sources. Command-line options win over the file, the file over the
// defaults of apply_instance_defaults.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "provisioning/instance_fields.h"
#include "tools/carvelctl/command_output.h"
#include "tools/carvelctl/password_source.h"
#include "tools/carvelctl/properties_file.h"

namespace carvel::cli {

enum class RecordKind { server, admin };

// A password field of the record and where its text comes from.
struct RecordSecret {
    explicit RecordSecret(const InstanceField& secret)
        : field(secret), source(secret.option, secret.help) {}

    const InstanceField& field;
    PasswordSource source;
    std::optional<std::string> text;  // read by read_record_secrets
};

struct RecordOptions {
    RecordKind kind = RecordKind::server;
    std::string from;                                 // --from FILE
    std::map<std::string, std::string> command_line;  // bound to the options, by field name
    std::map<std::string, CLI::Option*> options;      // by field name
    // The merged values, by field name; the record points into them.
    std::map<std::string, std::string> values;
    // One per password the kind of record takes; a list, since the parser
    // holds on to their sources.
    std::list<RecordSecret> secrets;
};

// Adds --from and one option per field that the kind of record takes, with the
// defaults of apply_instance_defaults in the help, and the password options
// (password_source.h) of its secret fields.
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

// The option of a field name: server_id gives "server-id".
std::string option_name(const std::string& field);

// The secret of the password field `text` (&InstanceSpec::admin_password), or
// null when the kind of record does not take it.
const RecordSecret* record_secret(const RecordOptions& record, const char* InstanceSpec::*text);

// Reads each password whose source was given. False with a usage message when
// a source cannot be read.
bool read_record_secrets(RecordOptions& record, CommandOutput& output, std::string& error,
                         const std::function<bool(const RecordSecret&)>& wanted = nullptr);

// Fills `spec` as the installer does (fill_instance): the fields the defaults
// keep first, then apply_instance_defaults with the server root and host name,
// then every other given value and the passwords read. The record's texts
// point into record.values and record.secrets.
void fill_record(RecordOptions& record, InstanceSpec& spec);

// The host name that apply_instance_defaults gets when server_name is not
// given: this machine's name.
std::string machine_host_name();

}  // namespace carvel::cli
