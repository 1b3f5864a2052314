#include "tools/carvelctl/port_check.h"

#include <arpa/inet.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>

namespace carvel::cli {

namespace {

struct DocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// The server.xml that the creation writes names the HTTP port in the port
// attribute of its http-listener elements; an XML parser reads it whatever
// the layout or quoting of the file.
std::vector<std::string> listener_ports(const std::string& server_xml) {
    std::vector<std::string> found;
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadFile(
        server_xml.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!doc) {
        return found;
    }
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc.get()));
    if (!context) {
        return found;
    }
    std::unique_ptr<xmlXPathObject, ObjectFree> ports(xmlXPathEvalExpression(
        reinterpret_cast<const xmlChar*>("//http-listener/@port"), context.get()));
    if (!ports || ports->nodesetval == nullptr) {
        return found;
    }
    for (int i = 0; i < ports->nodesetval->nodeNr; ++i) {
        xmlChar* value = xmlNodeGetContent(ports->nodesetval->nodeTab[i]);
        if (value != nullptr) {
            found.emplace_back(reinterpret_cast<const char*>(value));
        }
        xmlFree(value);
    }
    return found;
}

bool listens_on(const std::string& server_xml, int port) {
    for (const std::string& text : listener_ports(server_xml)) {
        int value = 0;
        auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && stop == text.data() + text.size() && value == port) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool port_in_use_here(int port) {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) {
        return false;
    }
    // A port left in TIME_WAIT by a closed connection is free for a server.
    int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool in_use = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                  errno == EADDRINUSE;
    close(probe);
    return in_use;
}

std::string http_port_of(const std::string& server_xml) {
    std::vector<std::string> ports = listener_ports(server_xml);
    return ports.empty() ? "" : ports.front();
}

std::vector<PortUser> instances_on_port(const std::string& domain_root, int port) {
    namespace fs = std::filesystem;
    std::vector<PortUser> users;
    std::error_code error;
    for (fs::directory_iterator it(domain_root, error), end; !error && it != end;
         it.increment(error)) {
        std::string server_xml = it->path().string() + "/config/server.xml";
        std::error_code ignored;
        if (fs::is_regular_file(server_xml, ignored) && listens_on(server_xml, port)) {
            users.push_back({it->path().filename().string(), server_xml});
        }
    }
    std::sort(users.begin(), users.end(),
              [](const PortUser& a, const PortUser& b) { return a.instance < b.instance; });
    return users;
}

}  // namespace carvel::cli
