/*
 * Reads templates line by line and classifies their lines. HtmlTemplate owns its FILE and closes
 * it when destroyed. next_line refills one reused buffer that line() exposes and that keep_line
 * may edit in place, and push_back makes the next call hand back that same buffer unread.
 */
#include "webadmin/html_template.h"

namespace carvel::webadmin {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Gives an empty view for a line of blanks only; "  x \r\n" gives "x".
std::string_view trimmed(std::string_view line) {
    size_t first = line.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    size_t last = line.find_last_not_of(kBlanks);
    return line.substr(first, last - first + 1);
}

}  // namespace

HtmlTemplate::~HtmlTemplate() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool HtmlTemplate::next_line() {
    // The buffer still holds the pushed-back line, so nothing is read.
    if (pushed_back_) {
        pushed_back_ = false;
        return true;
    }
    line_.clear();
    int c;
    while ((c = std::getc(file_)) != EOF) {
        if (c == '\n') {
            break;
        }
        line_ += static_cast<char>(c);
    }
    // EOF with text pending still yields that final line; only EOF on an empty buffer ends the
    // template.
    if (c == EOF && line_.empty()) {
        return false;
    }
    if (!line_.empty() && line_.back() == '\r') {
        line_.pop_back();
    }
    line_ += '\n';
    return true;
}

bool is_directive(std::string_view line, std::string_view name) {
    std::string_view body = trimmed(line);
    // Nine is the shortest match: "<!--", '@', one name character and "-->".
    if (body.size() < 9 || body.substr(0, 4) != "<!--" || body.substr(body.size() - 3) != "-->") {
        return false;
    }
    body = trimmed(body.substr(4, body.size() - 7));
    return !name.empty() && body.size() == name.size() + 1 && body[0] == '@' &&
           body.substr(1) == name;
}

bool keep_line(std::string& line, bool full_docs) {
    static constexpr std::string_view kFull = "<!-- @full -->";
    static constexpr std::string_view kExpress = "<!-- @express -->";
    std::string_view view = line;
    size_t start = view.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return true;
    }
    view.remove_prefix(start);
    size_t mark = 0;
    bool for_full = false;
    if (view.substr(0, kFull.size()) == kFull) {
        mark = kFull.size();
        for_full = true;
    } else if (view.substr(0, kExpress.size()) == kExpress) {
        mark = kExpress.size();
    } else {
        return true;
    }
    if (for_full != full_docs) {
        return false;
    }
    // The mark is cut from where it starts, so indentation before it stays: "  <!-- @full -->
    // <p>\n" in full mode becomes "  <p>\n".
    if (start + mark < line.size() && line[start + mark] == ' ') {
        ++mark;
    }
    line.erase(start, mark);
    return true;
}

}  // namespace carvel::webadmin
