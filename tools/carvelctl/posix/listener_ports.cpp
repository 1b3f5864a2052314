#include "tools/carvelctl/listener_ports.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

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

}  // namespace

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

}  // namespace carvel::cli
