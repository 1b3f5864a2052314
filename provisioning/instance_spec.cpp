#include "provisioning/instance_spec.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "provisioning/instance_fields.h"
#include "support/message_catalog.h"

namespace carvel {

namespace {

constexpr std::string_view kForbiddenServerIdChars = "/ &;`'\"|*!?~<>^()[]{}$\\";

bool is_absolute_doc_root(const char* doc_root) {
    if (doc_root == nullptr) {
        return false;
    }
    auto is_separator = [](char c) { return c == '/' || c == '\\'; };
    if (is_separator(doc_root[0])) {
        return true;
    }
    return std::strlen(doc_root) >= 3 && is_separator(doc_root[2]);
}

bool has_control_character(const char* text) {
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text);
         c != nullptr && *c != '\0'; ++c) {
        if (*c < 0x20 || *c == 0x7f) {
            return true;
        }
    }
    return false;
}

// A control character in a checked field would break the line-based file it
// lands in (a line feed in the host name would add a directive to init.conf).
const char* field_with_control_character(const InstanceSpec& spec) {
    for (const InstanceField& field : kInstanceFields) {
        if (field.checked && has_control_character(spec.*field.text)) {
            return field.name;
        }
    }
    return nullptr;
}

}  // namespace

bool is_reserved_server_id(const char* id) {
    return id == nullptr || *id == '\0' || std::strcmp(id, ".") == 0 || std::strcmp(id, "..") == 0;
}

char forbidden_server_id_character(const char* id) {
    for (const char* c = id; c != nullptr && *c != '\0'; ++c) {
        if (kForbiddenServerIdChars.find(*c) != std::string_view::npos) {
            return *c;
        }
    }
    return '\0';
}

ErrorMessage validate_instance(const InstanceSpec& spec) {
    if (char bad = forbidden_server_id_character(spec.server_id)) {
        const char offending[2] = {bad, '\0'};
        return provisioning_error("ERR_ILLEGAL_SERVER_ID", {offending});
    }
    // An empty identifier, "." or ".." would put the instance's files into the
    // domain root itself or above it.
    if (is_reserved_server_id(spec.server_id)) {
        return provisioning_error("ERR_RESERVED_SERVER_ID", {spec.server_id ? spec.server_id : ""});
    }
    if (!is_absolute_doc_root(spec.doc_root)) {
        return provisioning_error("ERR_DOC_ROOT");
    }
    if (const char* field = field_with_control_character(spec)) {
        return provisioning_error("ERR_CONTROL_CHARACTER", {field});
    }
    return ErrorMessage();
}

}  // namespace carvel
