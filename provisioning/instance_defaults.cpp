#include "provisioning/instance_spec.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "provisioning/instance_fields.h"

// The defaults of a record and the package flags: plain file reading, kept
// apart from validation and its messages, so that a program that only shows
// the defaults (the form page) carries nothing else.
namespace carvel {

namespace {

std::string read_small_text_file(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return text;
    }
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, count);
    }
    std::fclose(file);
    return text;
}

// Reads one decimal integer as "%d" does: leading white space, an optional
// sign, digits. Fails on no digits and on values outside int.
bool parse_int(std::string_view text, size_t& pos, int& value) {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    size_t digits_start = pos;
    long long magnitude = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        magnitude = magnitude * 10 + (text[pos] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
        ++pos;
    }
    if (pos == digits_start) {
        return false;
    }
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT_MAX) {
        return false;
    }
    value = static_cast<int>(signed_value);
    return true;
}

void set_default(const InstanceField& field, InstanceSpec& spec) {
    if (field.text != nullptr) {
        spec.*field.text = field.default_text;
    } else if (field.number != nullptr) {
        spec.*field.number = field.default_number;
    } else {
        (spec.*field.flags).fill(0);
    }
}

}  // namespace

std::array<int, kPackageFlagCount> read_package_flags(const char* server_root) {
    std::array<int, kPackageFlagCount> flags{};
    if (server_root == nullptr) {
        return flags;
    }
    return parse_package_flags(
        read_small_text_file(std::string(server_root) + "/setup/installed.pkg"));
}

std::array<int, kPackageFlagCount> parse_package_flags(std::string_view text) {
    std::array<int, kPackageFlagCount> flags{};
    size_t pos = 0;
    for (int& flag : flags) {
        if (!parse_int(text, pos, flag)) {
            break;
        }
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
        }
    }
    return flags;
}

void apply_instance_defaults(const char* server_root, const char* host_name, InstanceSpec& spec) {
    for (const InstanceField& field : kInstanceFields) {
        if (field.defaults == FieldDefault::value) {
            set_default(field, spec);
        }
    }
    // The derived fields. A defaulted domain root keeps the server root's
    // leading blanks.
    spec.server_root = server_root;
    if (spec.domain_root == nullptr) {
        spec.domain_root = server_root;
    }
    while (spec.server_root != nullptr && *spec.server_root == ' ') {
        ++spec.server_root;
    }
    spec.server_name = host_name;
    spec.service_name.clear();
    spec.installed_packages = read_package_flags(spec.server_root);
}

}  // namespace carvel
