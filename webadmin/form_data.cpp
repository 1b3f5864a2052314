#include "webadmin/form_data.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace carvel::webadmin {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

bool decode(std::string_view text, std::string& out, std::string& error) {
    out.clear();
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '\0') {
            // A raw NUL would cut the value short wherever it is used as C text.
            error = "The form data holds a NUL character.";
            return false;
        } else if (c != '%') {
            out += c;
        } else {
            int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
            int low = high >= 0 ? hex_value(text[i + 2]) : -1;
            if (low < 0) {
                error = "The form data holds a '%' that is not followed by two hexadecimal digits.";
                return false;
            }
            if (high == 0 && low == 0) {
                error = "The form data holds a NUL character (%00).";
                return false;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return true;
}

}  // namespace

bool parse_form(std::string_view body, std::vector<FormField>& fields, std::string& error) {
    fields.clear();
    size_t start = 0;
    while (start <= body.size()) {
        size_t end = body.find('&', start);
        if (end == std::string_view::npos) {
            end = body.size();
        }
        std::string_view piece = body.substr(start, end - start);
        if (!piece.empty()) {
            size_t equals = piece.find('=');
            FormField field;
            if (!decode(piece.substr(0, equals), field.name, error) ||
                (equals != std::string_view::npos &&
                 !decode(piece.substr(equals + 1), field.value, error))) {
                fields.clear();
                return false;
            }
            fields.push_back(std::move(field));
        }
        start = end + 1;
    }
    return true;
}

bool read_body(std::FILE* in, size_t length, std::string& body) {
    body.clear();
    // Grows with what actually arrives, so a false length reserves nothing.
    char chunk[65536];
    while (body.size() < length) {
        size_t wanted = std::min(sizeof chunk, length - body.size());
        size_t got = std::fread(chunk, 1, wanted, in);
        if (got == 0) {
            return false;
        }
        body.append(chunk, got);
    }
    return true;
}

bool parse_content_length(const char* text, size_t& length) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    size_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        size_t digit = static_cast<size_t>(*p - '0');
        if (value > (std::numeric_limits<size_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    length = value;
    return true;
}

bool is_urlencoded_type(const char* content_type) {
    if (content_type == nullptr || *content_type == '\0') {
        return true;
    }
    static constexpr std::string_view kType = "application/x-www-form-urlencoded";
    if (strncasecmp(content_type, kType.data(), kType.size()) != 0) {
        return false;
    }
    char next = content_type[kType.size()];
    return next == '\0' || next == ';' || next == ' ' || next == '\t';
}

}  // namespace carvel::webadmin
