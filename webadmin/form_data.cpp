#include "webadmin/form_data.h"

#include <strings.h>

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

// Decodes data[from, to) to data[out...]: the text only ever shrinks, so the
// write position never passes the read position.
bool decode_into(char* data, size_t from, size_t to, size_t& out, std::string& error) {
    for (size_t i = from; i < to; ++i) {
        char c = data[i];
        if (c == '+') {
            data[out++] = ' ';
        } else if (c == '\0') {
            // A raw NUL would cut the value short wherever it is used as C text.
            error = "The form data holds a NUL character.";
            return false;
        } else if (c != '%') {
            data[out++] = c;
        } else {
            int high = i + 2 < to ? hex_value(data[i + 1]) : -1;
            int low = high >= 0 ? hex_value(data[i + 2]) : -1;
            if (low < 0) {
                error = "The form data holds a '%' that is not followed by two hexadecimal digits.";
                return false;
            }
            if (high == 0 && low == 0) {
                error = "The form data holds a NUL character (%00).";
                return false;
            }
            data[out++] = static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return true;
}

}  // namespace

bool parse_form(std::string& body, std::vector<FormField>& fields, std::string& error) {
    fields.clear();
    // Each decoded text and its NUL end no later than where its encoded piece
    // ends; the last one's NUL may take the string's own terminator slot.
    char* data = body.data();
    const size_t size = body.size();
    size_t out = 0;
    for (size_t start = 0; start < size;) {
        size_t end = body.find('&', start);
        if (end == std::string::npos) {
            end = size;
        }
        if (end > start) {
            // Looked for inside the piece only, so the whole body is scanned once.
            const void* mark = std::memchr(data + start, '=', end - start);
            bool has_value = mark != nullptr;
            size_t equals =
                has_value ? static_cast<size_t>(static_cast<const char*>(mark) - data) : end;
            FormField field;
            size_t name_at = out;
            if (!decode_into(data, start, equals, out, error)) {
                fields.clear();
                return false;
            }
            field.name = std::string_view(data + name_at, out - name_at);
            data[out++] = '\0';
            if (has_value) {
                size_t value_at = out;
                if (!decode_into(data, equals + 1, end, out, error)) {
                    fields.clear();
                    return false;
                }
                field.value = std::string_view(data + value_at, out - value_at);
                data[out++] = '\0';
            } else {
                field.value = std::string_view("", 0);
            }
            fields.push_back(field);
        }
        start = end + 1;
    }
    return true;
}

BodyRead read_body(std::FILE* in, std::optional<size_t> declared, size_t limit, std::string& body) {
    body.clear();
    if (declared && *declared > limit) {
        return BodyRead::too_large;
    }
    // One allocation of the most that is ever kept; one byte beyond the limit
    // tells an overlong undeclared body.
    size_t wanted = declared ? *declared : limit + 1;
    body.resize(wanted);
    size_t got = 0;
    while (got < wanted) {
        size_t n = std::fread(body.data() + got, 1, wanted - got, in);
        if (n == 0) {
            break;
        }
        got += n;
    }
    body.resize(got);
    if (!declared) {
        return got > limit ? BodyRead::too_large : BodyRead::complete;
    }
    return got < wanted ? BodyRead::ended_early : BodyRead::complete;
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
