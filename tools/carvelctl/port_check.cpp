/*
 * Finds which instance directories under a domain root have an http-listener on a given port, by
 * reading each one's config/server.xml through listener_ports and comparing the port texts as
 * integers.
 */
#include "tools/carvelctl/port_check.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>

#include "tools/carvelctl/listener_ports.h"

namespace carvel::cli {

namespace {

bool listens_on(const std::string& server_xml, int port) {
    for (const std::string& text : listener_ports(server_xml)) {
        int value = 0;
        auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be the number: "8080x" stops early and " 8080" fails to parse, so
        // neither matches 8080, while "08080" parses to 8080 and matches.
        if (error == std::errc() && stop == text.data() + text.size() && value == port) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string http_port_of(const std::string& server_xml) {
    std::vector<std::string> ports = listener_ports(server_xml);
    return ports.empty() ? "" : ports.front();
}

std::vector<PortUser> instances_on_port(const std::string& domain_root, int port) {
    namespace fs = std::filesystem;
    std::vector<PortUser> users;
    std::error_code error;
    // A missing domain root, or a listing error part way through, ends the loop quietly and gives
    // an empty or partial list.
    for (fs::directory_iterator it(domain_root, error), end; !error && it != end;
         it.increment(error)) {
        std::string server_xml = it->path().string() + "/config/server.xml";
        std::error_code ignored;
        if (fs::is_regular_file(server_xml, ignored) && listens_on(server_xml, port)) {
            users.push_back({it->path().filename().string(), server_xml});
        }
    }
    // Sorted by instance name, since directory order is unspecified.
    std::sort(users.begin(), users.end(),
              [](const PortUser& a, const PortUser& b) { return a.instance < b.instance; });
    return users;
}

}  // namespace carvel::cli
