// The posted form of the new-instance page, as strangers send it: the parser
// must agree with a decoder written here from the form-encoding rules alone
// ('&' separates pieces, empty pieces are skipped, the first '=' splits a
// piece, '+' is a blank, %XX is a byte, a NUL or a bad escape refuses the
// body), field by field, and give a reason whenever it refuses.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webadmin/form_data.h"

namespace {

using carvel::webadmin::FormField;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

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

// One name or value; nullopt when it cannot be a C text or has a bad escape.
std::optional<std::string> decode(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            int high = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
            int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+') {
            c = ' ';
        }
        if (c == '\0') {
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

// A decoded field of the model; it owns its texts.
struct ModelField {
    std::string name;
    std::string value;
};

std::optional<std::vector<ModelField>> model(std::string_view body) {
    std::vector<ModelField> fields;
    while (true) {
        size_t amp = body.find('&');
        std::string_view piece = body.substr(0, amp);
        if (!piece.empty()) {
            size_t equals = piece.find('=');
            auto name = decode(piece.substr(0, equals));
            auto value = decode(equals == std::string_view::npos ? std::string_view()
                                                                 : piece.substr(equals + 1));
            if (!name || !value) {
                return std::nullopt;
            }
            fields.push_back({std::move(*name), std::move(*value)});
        }
        if (amp == std::string_view::npos) {
            return fields;
        }
        body.remove_prefix(amp + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    // The parser decodes in place, so it gets a copy of its own.
    std::string body(input);
    std::vector<FormField> fields;
    std::string error;
    const bool accepted = carvel::webadmin::parse_form(body, fields, error);
    const auto expected = model(input);
    require(accepted == expected.has_value(), accepted ? "a body accepted that must be refused"
                                                       : "a body refused that must be accepted");
    if (!accepted) {
        require(!error.empty(), "a refused body without a reason");
        return 0;
    }
    require(fields.size() == expected->size(), "a different number of fields");
    for (size_t i = 0; i < fields.size(); ++i) {
        require(fields[i].name == (*expected)[i].name, "a field name differs from the decoding");
        require(fields[i].value == (*expected)[i].value, "a field value differs from the decoding");
    }
    return 0;
}
