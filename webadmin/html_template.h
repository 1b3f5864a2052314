// HTML templates of the administration: read line by line, whole, with
// directive lines ("<!-- @NAME -->") and lines marked for one documentation
// mode ("<!-- @full -->" or "<!-- @express -->" in front of the line).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace carvel::webadmin {

// Where the templates live under the server root.
inline constexpr const char* kHtmlTemplateDir = "lib/webadmin/html";
// The directive that makes a template open the response with its header.
inline constexpr const char* kResponseHeaderDirective = "RESPONSE_HEADER";

class HtmlTemplate {
  public:
    explicit HtmlTemplate(std::FILE* file) : file_(file) {}
    ~HtmlTemplate();
    HtmlTemplate(const HtmlTemplate&) = delete;
    HtmlTemplate& operator=(const HtmlTemplate&) = delete;

    // Reads the next line whole; its end is "\n" whether the file has LF or
    // CR LF, and a last line without an end gets one. False at the end.
    bool next_line();
    // The line last read; writable, as parse_line edits it in place.
    std::string& line() { return line_; }
    // Keeps the line read so that the next call delivers it again.
    void push_back() { pushed_back_ = true; }

  private:
    std::FILE* file_;
    std::string line_;
    bool pushed_back_ = false;
};

// True when the line, without blanks and its end around it, is the directive.
bool is_directive(std::string_view line, std::string_view name);

// Applies a documentation-mode mark: returns false when the line belongs to
// the other mode; otherwise removes the mark (and one blank after it).
bool keep_line(std::string& line, bool full_docs);

}  // namespace carvel::webadmin
