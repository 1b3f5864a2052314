#include "tools/carvelctl/shown_fields.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

#include "tools/carvelctl/template_tokens.h"

namespace carvel::cli {

namespace {

constexpr std::string_view kDelimiter = "%%%";

// The directives of init.conf that carry a field of the record.
constexpr TokenField kInitConfDirectives[] = {
    {"WendrelRoot", "server_root"},
    {"ServerName", "server_name"},
    {"DNS", "dns_mode"},
    {"Security", "security"},
};

// Placeholders that the writers always fill with the same text.
constexpr TokenField kFixedTokens[] = {{"JAVA_SEP", ";"}, {"FILE_PREFIX", "file:/"}};

// The lines of a text file without their line ends (LF, or CR LF as a file
// from Windows has them); nothing when it cannot be read.
std::optional<std::vector<std::string>> read_lines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return lines;
}

void append_utf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// An attribute or text value with its entity and character references
// decoded; anything that is no reference stays as it is.
std::string decode_xml(std::string_view text) {
    static constexpr TokenField kEntities[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}};
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        const size_t end = text[at] == '&' ? text.find(';', at) : std::string_view::npos;
        if (end == std::string_view::npos) {
            out += text[at];
            continue;
        }
        const std::string_view name = text.substr(at + 1, end - at - 1);
        bool decoded = false;
        for (const TokenField& entity : kEntities) {
            if (name == entity.token) {
                out += entity.field;
                decoded = true;
            }
        }
        if (!decoded && name.size() > 1 && name[0] == '#') {
            const bool hex = name[1] == 'x';
            const std::string digits(name.substr(hex ? 2 : 1));
            char* stop = nullptr;
            const unsigned long code = std::strtoul(digits.c_str(), &stop, hex ? 16 : 10);
            if (!digits.empty() && *stop == '\0' && code > 0 && code <= 0x10FFFF) {
                append_utf8(out, code);
                decoded = true;
            }
        }
        if (!decoded) {
            out += text[at];
            continue;
        }
        at = end;
    }
    return out;
}

// A template line cut at its placeholders: literal, token, literal, ...,
// literal; placeholders with fixed values are part of the literals.
struct TemplateLine {
    std::vector<std::string> literals;
    std::vector<std::string> tokens;
};

TemplateLine cut_template_line(const std::string& line) {
    TemplateLine cut;
    cut.literals.emplace_back();
    size_t at = 0;
    while (at < line.size()) {
        const size_t open = line.find(kDelimiter, at);
        const size_t close =
            open == std::string::npos ? open : line.find(kDelimiter, open + kDelimiter.size());
        if (close == std::string::npos) {
            cut.literals.back() += line.substr(at);
            break;
        }
        cut.literals.back() += line.substr(at, open - at);
        const std::string name =
            line.substr(open + kDelimiter.size(), close - open - kDelimiter.size());
        std::string_view fixed;
        for (const TokenField& token : kFixedTokens) {
            if (token.token == name) {
                fixed = token.field;
            }
        }
        if (!fixed.empty()) {
            cut.literals.back() += fixed;
        } else {
            cut.tokens.push_back(name);
            cut.literals.emplace_back();
        }
        at = close + kDelimiter.size();
    }
    return cut;
}

bool has_field_token(const TemplateLine& cut) {
    for (const std::string& token : cut.tokens) {
        if (!field_of_token(token).empty()) {
            return true;
        }
    }
    return false;
}

// Where the value of a placeholder ends, given the literal that follows it:
// the first place that gives the value the record wants (a path holds the
// separators the template puts around it), else the first place at all.
size_t value_end(const std::string& line, size_t at, const std::string& after,
                 const std::string* wanted) {
    const size_t first = line.find(after, at);
    if (wanted == nullptr) {
        return first;
    }
    for (size_t end = first; end != std::string::npos; end = line.find(after, end + 1)) {
        if (decode_xml(std::string_view(line).substr(at, end - at)) == *wanted) {
            return end;
        }
    }
    return first;
}

// The values of a line that reads like its template line, in the template's
// order; values after two placeholders with nothing between them cannot be
// told apart and are left out. False when the line does not read like it.
bool read_template_line(const TemplateLine& cut, const std::string& line,
                        const std::map<std::string, std::string>& wanted,
                        std::vector<std::pair<std::string, std::string>>& values) {
    const std::string& first = cut.literals.front();
    if (line.compare(0, first.size(), first) != 0) {
        return false;
    }
    size_t at = first.size();
    const size_t count = cut.tokens.size();
    for (size_t k = 0; k < count; ++k) {
        const std::string& after = cut.literals[k + 1];
        size_t end;
        if (k + 1 == count) {
            if (line.size() < at + after.size() ||
                line.compare(line.size() - after.size(), after.size(), after) != 0) {
                return false;
            }
            end = line.size() - after.size();
        } else if (after.empty()) {
            return true;
        } else {
            auto found = wanted.find(cut.tokens[k]);
            end = value_end(line, at, after, found == wanted.end() ? nullptr : &found->second);
            if (end == std::string::npos) {
                return false;
            }
        }
        values.emplace_back(cut.tokens[k], decode_xml(std::string_view(line).substr(at, end - at)));
        at = end + after.size();
    }
    return count > 0 || line == first;
}

void read_init_conf(const std::string& path, ShownFields& shown) {
    std::optional<std::vector<std::string>> lines = read_lines(path);
    if (!lines) {
        shown.missing_files.push_back("init.conf");
        return;
    }
    for (const TokenField& directive : kInitConfDirectives) {
        const std::string start = std::string(directive.token) + " ";
        for (const std::string& line : *lines) {
            if (line.compare(0, start.size(), start) == 0) {
                shown.fields.push_back(
                    {std::string(directive.field), "", line.substr(start.size()), "init.conf"});
                break;
            }
        }
    }
}

void read_server_xml(const std::string& path, const std::string& template_path,
                     const std::map<std::string, std::string>& wanted, ShownFields& shown) {
    std::optional<std::vector<std::string>> lines = read_lines(path);
    std::optional<std::vector<std::string>> template_lines = read_lines(template_path);
    if (!lines) {
        shown.missing_files.push_back("server.xml");
        return;
    }
    if (!template_lines) {
        return;  // nothing to read it against: the installation check said why
    }
    for (size_t index = 0; index < template_lines->size(); ++index) {
        const TemplateLine cut = cut_template_line((*template_lines)[index]);
        if (!has_field_token(cut)) {
            continue;
        }
        std::vector<std::pair<std::string, std::string>> values;
        if (index >= lines->size() || !read_template_line(cut, (*lines)[index], wanted, values)) {
            shown.edited_lines.push_back(static_cast<int>(index + 1));
            continue;
        }
        for (auto& [token, value] : values) {
            const std::string_view field = field_of_token(token);
            if (!field.empty()) {
                shown.fields.push_back({std::string(field), token, std::move(value), "server.xml"});
            }
        }
    }
}

}  // namespace

ShownFields shown_fields(const std::string& config, const std::string& server_xml_template,
                         const std::map<std::string, std::string>& wanted) {
    ShownFields shown;
    read_init_conf(config + "/init.conf", shown);
    read_server_xml(config + "/server.xml", server_xml_template, wanted, shown);
    return shown;
}

std::string unfilled_placeholder(const std::string& token) {
    return std::string(kDelimiter) + token + std::string(kDelimiter);
}

}  // namespace carvel::cli
