// The domain file: one TOML file that describes the wanted state of a domain
// (its installation, its administration server and its server instances), the
// input of `carvelctl plan` and `carvelctl apply`. Passwords are named by a
// file or an environment variable, never written in it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace carvel::cli {

// Where one password of an instance comes from: exactly one of the two.
struct SecretSource {
    std::string file;
    std::string env;
};

struct WantedInstance {
    bool server = true;     // false: the administration server
    std::string server_id;  // "admin-server" for the administration server
    bool present = true;
    bool purge = false;  // an absent instance's files go too
    int line = 0;        // where its table starts, for messages
    // Its record by field name: the domain's roots, the file's defaults and
    // its own values; numbers as decimal text.
    std::map<std::string, std::string> values;
    std::map<std::string, SecretSource> secrets;  // by field name
};

struct DomainFile {
    std::string path;  // as given, for messages
    std::string server_root;
    std::string domain_root;  // the server root when the file names none
    // The administration server first, then the server instances in the
    // file's order.
    std::vector<WantedInstance> instances;
};

// Reads the text of a domain file. False with "<name>:<line>:<column>: <what>"
// in `error` for a TOML syntax error, an unknown key, a value of the wrong
// type, a password written in the file, a duplicate or missing identifier, or
// one that is no name of a directory of its own (present or absent alike).
bool parse_domain_file(std::string_view text, const std::string& name, DomainFile& domain,
                       std::string& error);

// The largest domain file read: many times any real domain's.
inline constexpr std::uintmax_t kMaxDomainFileBytes = 1 << 20;

// Reads and parses the file at `path`; a file larger than
// kMaxDomainFileBytes is refused, with its size, before it is parsed.
bool read_domain_file(const std::string& path, DomainFile& domain, std::string& error);

}  // namespace carvel::cli
