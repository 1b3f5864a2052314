// The checks behind create-server's port warnings: is the port taken on this
// machine, or is it the HTTP port of another instance of the same domain?
#pragma once

#include <string>
#include <vector>

namespace carvel::cli {

// True when binding 0.0.0.0:port fails because the address is in use. Other
// failures (no permission for a low port) say nothing about the port.
bool port_in_use_here(int port);

struct PortUser {
    std::string instance;     // the instance directory's name
    std::string config_file;  // its server.xml
};

// The instances under `domain_root` whose config/server.xml has an
// http-listener on `port` (compared as numbers). Files that do not parse are
// skipped.
std::vector<PortUser> instances_on_port(const std::string& domain_root, int port);

// The port of the first http-listener in a server.xml; empty when the file
// does not parse or names none.
std::string http_port_of(const std::string& server_xml);

}  // namespace carvel::cli
