// What the files of an existing instance say of its record, so that a domain
// file can be compared with it: the directives of init.conf, and the values in
// server.xml that stand where its template has the placeholder of a field.
// Read line by line against the template the instance was made from, so any
// template of the installation reads right without knowing its layout.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace carvel::cli {

struct ShownField {
    std::string field;  // the record's field name
    std::string token;  // the placeholder's name in server.xml; "" in init.conf
    std::string value;  // as the file holds it, XML entities decoded
    std::string file;   // "init.conf" or "server.xml"
};

struct ShownFields {
    std::vector<ShownField> fields;          // in the files' order; a field may show more than once
    std::vector<std::string> missing_files;  // unreadable or absent
    // Lines of server.xml (from 1) that hold a field's placeholder in the
    // template but no longer read like its template line.
    std::vector<int> edited_lines;
};

// `config` is the instance's config directory. `wanted` holds, by placeholder
// name, the value each would have now: where a line can be read more than one
// way (a path between two separators), the reading that gives it wins.
ShownFields shown_fields(const std::string& config, const std::string& server_xml_template,
                         const std::map<std::string, std::string>& wanted);

// The text of a placeholder as the template engine leaves it when the record
// has no value for it: "%%%NAME%%%".
std::string unfilled_placeholder(const std::string& token);

}  // namespace carvel::cli
