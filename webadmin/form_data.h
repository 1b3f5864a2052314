// The posted form: its body read up to a fixed bound, and decoded in place
// from application/x-www-form-urlencoded into name/value pairs, so a request
// costs at most the bound and its field list whatever a client sends.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace carvel::webadmin {

// The largest body a form may post: far above any real submission of the
// administration's forms.
inline constexpr size_t kMaxFormBodySize = 64 * 1024;

// A field of a decoded body: both views point into the body, and each is
// followed there by a NUL, so data() is C text.
struct FormField {
    std::string_view name;
    std::string_view value;
};

// Decodes "a=1&b=x+y%21" inside `body` itself: '+' is a blank, %XX a byte.
// Empty pieces between '&' are skipped; a piece without '=' is a field with an
// empty value. Fails with a reason on a '%' not followed by two hex digits and
// on a NUL, raw or as %00, which no C text can carry. The body's text is used
// up either way; the fields stay valid while the body is neither changed nor
// destroyed.
bool parse_form(std::string& body, std::vector<FormField>& fields, std::string& error);

enum class BodyRead {
    complete,
    ended_early,  // the stream ended before the declared length
    too_large,    // declared or found longer than the limit; not read further
};

// Reads the body into `body`: with a declared length exactly that many bytes
// (nothing at all when it exceeds `limit`), without one up to the end of the
// stream. Never holds more than `limit` + 1 bytes.
BodyRead read_body(std::FILE* in, std::optional<size_t> declared, size_t limit, std::string& body);

// CONTENT_LENGTH as a byte count: decimal digits only, else false.
bool parse_content_length(const char* text, size_t& length);

// True for an absent type and for application/x-www-form-urlencoded, with or
// without parameters, in any letter case.
bool is_urlencoded_type(const char* content_type);

}  // namespace carvel::webadmin
