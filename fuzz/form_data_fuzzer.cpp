// The posted form of the new-instance page, as strangers send it: whatever
// the body, the parser either refuses it with a reason or yields fields that
// carry no NUL, and those fields, encoded again, parse back to themselves.
#include <cstdio>
#include <cstdlib>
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

// Every byte but letters and digits as %XX, so the text holds no '&', '=',
// '+' or '%' of its own.
std::string encode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The parser decodes in place, so it gets its own copy.
    std::string body(reinterpret_cast<const char*>(data), size);
    std::vector<FormField> fields;
    std::string error;
    if (!carvel::webadmin::parse_form(body, fields, error)) {
        require(!error.empty(), "a refused body without a reason");
        return 0;
    }
    std::string again;
    for (const FormField& field : fields) {
        require(field.name.find('\0') == std::string::npos, "a NUL in a field name");
        require(field.value.find('\0') == std::string::npos, "a NUL in a field value");
        if (!again.empty()) {
            again += '&';
        }
        again += encode(field.name) + "=" + encode(field.value);
    }
    std::vector<FormField> reparsed;
    require(carvel::webadmin::parse_form(again, reparsed, error), "its own encoding refused");
    require(reparsed.size() == fields.size(), "a different number of fields");
    for (size_t i = 0; i < fields.size(); ++i) {
        require(reparsed[i].name == fields[i].name && reparsed[i].value == fields[i].value,
                "a field that did not survive encoding");
    }
    return 0;
}
