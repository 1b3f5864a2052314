// The posted form: its body read whole, and decoded from
// application/x-www-form-urlencoded into name/value pairs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace carvel::webadmin {

struct FormField {
    std::string name;
    std::string value;
};

// Decodes "a=1&b=x+y%21": '+' is a blank, %XX a byte. Empty pieces between
// '&' are skipped; a piece without '=' is a field with an empty value. Fails
// with a reason on a '%' not followed by two hex digits and on a NUL, raw or
// as %00, which no C text can carry.
bool parse_form(std::string_view body, std::vector<FormField>& fields, std::string& error);

// Reads exactly `length` bytes; false when the stream ends or fails before.
bool read_body(std::FILE* in, size_t length, std::string& body);

// CONTENT_LENGTH as a byte count: decimal digits only, else false.
bool parse_content_length(const char* text, size_t& length);

// True for an absent type and for application/x-www-form-urlencoded, with or
// without parameters, in any letter case.
bool is_urlencoded_type(const char* content_type);

}  // namespace carvel::webadmin
