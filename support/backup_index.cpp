#include "support/backup_index.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "support/text_line.h"

namespace carvel {

namespace {

constexpr std::string_view kVersionLine = "backups.conf:Version 4.0\n";
constexpr std::string_view kEndLine = "--EOF--";

enum class Section { kSettings, kEntries, kTags };

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number as strtol reads it: leading blanks, a sign, the digits up
// to the first other character; none gives 0. Out of range saturates.
template <typename Number>
Number parse_number(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && is_blank(text[at])) {
        ++at;
    }
    bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        ++at;
    }
    constexpr auto kMax = static_cast<int64_t>(std::numeric_limits<Number>::max());
    constexpr auto kMin = static_cast<int64_t>(std::numeric_limits<Number>::min());
    int64_t value = 0;
    for (; at < text.size() && is_digit(text[at]); ++at) {
        int digit = text[at] - '0';
        if (negative) {
            value = value < (kMin + digit) / 10 ? kMin : value * 10 - digit;
        } else {
            value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
        }
    }
    return static_cast<Number>(value);
}

// A whole field that is a number exactly as the writer puts it: what
// std::to_string gives for the value it reads as. "007", "+7", "-0" and
// values out of range are damage, not numbers of this index.
template <typename Number>
bool is_written_number(std::string_view text) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    return std::to_string(parse_number<Number>(text)) == text;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower[i]) {
            return false;
        }
    }
    return true;
}

bool is_end_line(std::string_view line) {
    return line == kEndLine || (line.size() == kEndLine.size() + 1 &&
                                line.substr(0, kEndLine.size()) == kEndLine && line.back() == '\n');
}

void read_setting(std::string_view line, BackupStore& store) {
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
        return;
    }
    std::string_view key = line.substr(0, equals);
    while (!key.empty() && is_blank(key.back())) {
        key.remove_suffix(1);
    }
    std::string_view value = line.substr(equals + 1);
    if (equals_ignoring_case(key, "diskquota")) {
        store.disk_quota = parse_number<long>(value);
    } else if (equals_ignoring_case(key, "maxtags")) {
        store.max_tags = parse_number<int>(value);
    }
}

// A tag line that began with '-' would read as the end of the index and hide
// every later tag: a time before 1970 (a damaged line such as " -7:") is kept
// as 0.
long tag_time(long time) {
    return time < 0 ? 0 : time;
}

// Free text keeps its own line end; a last line cut short gets the one it
// lacks, so the text reads the same after it has been written back.
std::string with_line_end(std::string_view text) {
    std::string out(text);
    if (out.empty() || out.back() != '\n') {
        out += '\n';
    }
    return out;
}

BackupEntry make_entry(std::string_view name, std::string_view path, std::string_view version,
                       std::string_view modified, std::string_view description) {
    BackupEntry entry;
    entry.name = name;
    entry.path = path;
    entry.version = parse_number<int>(version);
    entry.modified = parse_number<long>(modified);
    entry.description = with_line_end(description);
    return entry;
}

bool is_counter(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

// True when an entry of this name can have been recorded from this path: its
// base name with ':' as '_', alone or followed by ".<k>" (see backup_file).
bool name_fits_path(std::string_view name, std::string_view path) {
    size_t slash = path.rfind('/');
    std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
    std::replace(base.begin(), base.end(), ':', '_');
    if (name.substr(0, base.size()) != base) {
        return false;
    }
    std::string_view rest = name.substr(base.size());
    return rest.empty() || (rest.size() > 1 && rest[0] == '.' && is_counter(rest.substr(1)));
}

// The entry line as the index is written, without its line end when the
// description lacks one.
std::string entry_line(const BackupEntry& entry) {
    return entry.name + ':' + entry.path + ':' + std::to_string(entry.version) + ':' +
           std::to_string(entry.modified) + ':' + entry.description.value_or("");
}

// "name:path:version:modified:description". The path may hold ':' itself (a
// drive letter, or ":12:34:" inside a directory name), and so may the
// description, so a split is a place where two numbers, written as the
// writer writes them, follow the path. Of these the first whose path gives
// the entry's name wins (the name of a file recorded without one comes from
// its path), else the first of all.
std::optional<BackupEntry> parse_written_entry(std::string_view line) {
    constexpr auto npos = std::string_view::npos;
    size_t name_end = line.find(':');
    if (name_end == npos) {
        return std::nullopt;
    }
    std::string_view name = line.substr(0, name_end);
    std::optional<BackupEntry> first;
    for (size_t path_end = line.find(':', name_end + 1); path_end != npos;
         path_end = line.find(':', path_end + 1)) {
        size_t version_end = line.find(':', path_end + 1);
        size_t modified_end = version_end == npos ? npos : line.find(':', version_end + 1);
        if (modified_end == npos) {
            break;
        }
        std::string_view version = line.substr(path_end + 1, version_end - path_end - 1);
        std::string_view modified = line.substr(version_end + 1, modified_end - version_end - 1);
        if (!is_written_number<int>(version) || !is_written_number<long>(modified)) {
            continue;
        }
        std::string_view path = line.substr(name_end + 1, path_end - name_end - 1);
        BackupEntry entry =
            make_entry(name, path, version, modified, line.substr(modified_end + 1));
        if (name_fits_path(name, path)) {
            return entry;
        }
        if (!first) {
            first = std::move(entry);
        }
    }
    return first;
}

// A line without such a split is damaged: it is split at its first four ':',
// its numbers read as far as they go, and it then reads as the line that
// would be written for that. Reading the damaged text directly could give an
// entry whose written line reads as another one (the path "C" of
// "C_0:C:x:(:2:d" would be written "C_0:C:0:0:2:d", the line of the file
// "C:0"), so the store would change with every rewrite; this way a read, a
// write and a second read agree. A line with fewer than four ':' is no entry.
std::optional<BackupEntry> parse_entry(std::string_view line) {
    if (auto entry = parse_written_entry(line)) {
        return entry;
    }
    constexpr auto npos = std::string_view::npos;
    size_t cuts[4];
    size_t from = 0;
    for (size_t& cut : cuts) {
        cut = line.find(':', from);
        if (cut == npos) {
            return std::nullopt;
        }
        from = cut + 1;
    }
    BackupEntry damaged =
        make_entry(line.substr(0, cuts[0]), line.substr(cuts[0] + 1, cuts[1] - cuts[0] - 1),
                   line.substr(cuts[1] + 1, cuts[2] - cuts[1] - 1),
                   line.substr(cuts[2] + 1, cuts[3] - cuts[2] - 1), line.substr(cuts[3] + 1));
    return parse_written_entry(entry_line(damaged));
}

std::optional<size_t> find_entry(const BackupStore& store, std::string_view name) {
    for (size_t index = 0; index < store.entries.size(); ++index) {
        if (store.entries[index].name == name) {
            return index;
        }
    }
    return std::nullopt;
}

// "time:" then items "name/version:", then ":" and the description. Items
// that name no entry are dropped; a line cut short keeps the items before the
// cut and the default description.
std::optional<BackupTag> parse_tag(std::string_view line, const BackupStore& store) {
    size_t time_end = line.find(':');
    if (time_end == std::string_view::npos) {
        return std::nullopt;
    }
    BackupTag tag;
    tag.time = tag_time(parse_number<long>(line.substr(0, time_end)));
    size_t at = time_end + 1;
    while (at < line.size()) {
        if (line[at] == ':') {
            tag.description = with_line_end(line.substr(at + 1));
            break;
        }
        size_t item_end = line.find(':', at);
        if (item_end == std::string_view::npos) {
            break;
        }
        std::string_view item = line.substr(at, item_end - at);
        size_t slash = item.rfind('/');
        if (slash != std::string_view::npos) {
            if (auto index = find_entry(store, item.substr(0, slash))) {
                tag.items.push_back({*index, parse_number<int>(item.substr(slash + 1))});
            }
        }
        at = item_end + 1;
    }
    return tag;
}

// Free text is written with its own line end; one is added when it lacks it,
// so a record can never run into the next.
void append_text_line(std::string& out, std::string_view text) {
    out += text;
    if (text.empty() || text.back() != '\n') {
        out += '\n';
    }
}

}  // namespace

void read_backup_index(std::string_view text, BackupStore& store) {
    take_text_line(text);  // the version line is not tested
    Section section = Section::kSettings;
    while (auto line = take_text_line(text)) {
        if (*line == "\n") {
            section = section == Section::kSettings ? Section::kEntries : Section::kTags;
            continue;
        }
        if (section == Section::kTags) {
            if (line->front() == '-') {
                break;
            }
            if (auto tag = parse_tag(*line, store)) {
                store.tags.push_back(std::move(*tag));
            }
            continue;
        }
        if (is_end_line(*line)) {
            break;  // an index cut short after its settings or entries
        }
        if (section == Section::kSettings) {
            read_setting(*line, store);
        } else if (auto entry = parse_entry(*line)) {
            store.entries.push_back(std::move(*entry));
        }
    }
}

bool read_backup_index(std::FILE* stream, BackupStore& store) {
    std::string text;
    const bool read = read_whole_stream(stream, text);
    read_backup_index(text, store);  // what was read before a failure, as before
    return read;
}

std::string format_backup_index(const BackupStore& store) {
    std::string out(kVersionLine);
    if (store.disk_quota != 0) {
        out += "DiskQuota=" + std::to_string(store.disk_quota) + "\n";
    }
    if (store.max_tags != 0) {
        out += "MaxTags=" + std::to_string(store.max_tags) + "\n";
    }
    out += '\n';
    for (const BackupEntry& entry : store.entries) {
        append_text_line(out, entry_line(entry));
    }
    out += '\n';
    for (const BackupTag& tag : store.tags) {
        out += std::to_string(tag_time(tag.time)) + ':';
        for (const BackupTagItem& item : tag.items) {
            if (item.entry_index < store.entries.size()) {
                out +=
                    store.entries[item.entry_index].name + '/' + std::to_string(item.version) + ':';
            }
        }
        out += ':';
        append_text_line(out, tag.description);
    }
    out += kEndLine;
    out += '\n';
    return out;
}

}  // namespace carvel
