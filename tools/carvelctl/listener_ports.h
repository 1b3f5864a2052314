// The port attributes of the http-listener elements of a server.xml, read
// with an XML parser (libxml2 here, XmlLite on Windows) so that any layout or
// quoting of the file reads the same. One implementation per platform
// (posix/, windows/).
#pragma once

#include <string>
#include <vector>

namespace carvel::cli {

// In document order; empty when the file does not parse or names none.
std::vector<std::string> listener_ports(const std::string& server_xml);

}  // namespace carvel::cli
