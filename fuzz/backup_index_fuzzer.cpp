// backups.conf as people may leave it: whatever the reader makes of the text,
// writing it back and reading that again gives the same store and the same
// text, so a creation that reopens a damaged index does not drift further.
// From the same bytes the target also builds a well-formed index (settings in
// any letter case and spacing, unknown settings, entries named after their
// paths or not, paths and descriptions holding ':', tags), writes it itself
// and compares what the reader makes of it field by field with what it built
// and with a model of the entry grammar written here.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"

#include "support/backup_index.h"
#include "support/backup_store.h"

namespace {

using carvel::BackupStore;

// The reader's own text form, which its stream form reads through.
std::unique_ptr<BackupStore> read_index(std::string_view text) {
    auto store = std::make_unique<BackupStore>();
    carvel::read_backup_index(text, *store);
    return store;
}

bool same_entries(const BackupStore& a, const BackupStore& b) {
    if (a.entries.size() != b.entries.size()) {
        return false;
    }
    for (size_t i = 0; i < a.entries.size(); ++i) {
        const auto& x = a.entries[i];
        const auto& y = b.entries[i];
        if (x.name != y.name || x.path != y.path || x.version != y.version ||
            x.modified != y.modified || x.description != y.description) {
            return false;
        }
    }
    return true;
}

bool same_tags(const BackupStore& a, const BackupStore& b) {
    if (a.tags.size() != b.tags.size()) {
        return false;
    }
    for (size_t i = 0; i < a.tags.size(); ++i) {
        const auto& x = a.tags[i];
        const auto& y = b.tags[i];
        if (x.time != y.time || x.description != y.description ||
            x.items.size() != y.items.size()) {
            return false;
        }
        for (size_t k = 0; k < x.items.size(); ++k) {
            if (x.items[k].entry_index != y.items[k].entry_index ||
                x.items[k].version != y.items[k].version) {
                return false;
            }
        }
    }
    return true;
}

void require(bool holds, const char* what, const std::string& text) {
    if (!holds) {
        std::fprintf(stderr, "%s:\n%s", what, text.c_str());
        std::abort();
    }
}

using carvel::fuzzing::FuzzInput;

template <typename Number>
Number number_from(FuzzInput& input) {
    unsigned long long bits = 0;
    for (size_t i = 0; i < sizeof(Number); ++i) {
        bits = bits << 8 | input.byte();
    }
    return static_cast<Number>(bits);
}

// A text that fits in one line: line ends dropped.
std::string line_text(FuzzInput& input) {
    std::string text = input.text();
    std::erase(text, '\n');
    return text;
}

std::string spelled(std::string_view key, uint8_t how) {
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if ((how >> (i % 8) & 1) && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if ((how >> (i % 8) & 1) && c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        out += c;
    }
    return out;
}

std::string blanks(uint8_t how) {
    static const char* const kBlanks[] = {"", " ", "\t", " \t "};
    return kBlanks[how % 4];
}

struct Generated {
    std::string text;
    long disk_quota = 0;
    int max_tags = 0;
    std::vector<carvel::BackupEntry> entries;
    std::vector<carvel::BackupTag> tags;
};

std::string base_name(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (char& c : base) {
        c = c == ':' ? '_' : c;
    }
    return base;
}

Generated generate(FuzzInput& input) {
    Generated g;
    g.text = "backups.conf:Version 4.0\n";
    uint8_t settings = input.byte();
    if (settings & 1) {
        g.disk_quota = number_from<long>(input);
        g.text += spelled("DiskQuota", input.byte()) + blanks(input.byte()) + "=" +
                  blanks(input.byte()) + std::to_string(g.disk_quota) + "\n";
    }
    if (settings & 2) {
        g.text += "X-" + line_text(input) + "=" + line_text(input) + "\n";  // not ours: ignored
    }
    if (settings & 4) {
        g.max_tags = number_from<int>(input);
        g.text += spelled("MaxTags", input.byte()) + blanks(input.byte()) + "=" +
                  blanks(input.byte()) + std::to_string(g.max_tags) + "\n";
    }
    g.text += "\n";
    for (int count = input.byte() % 6; count > 0; --count) {
        carvel::BackupEntry entry;
        entry.path = line_text(input);
        uint8_t naming = input.byte();
        if (naming % 3 == 0) {
            entry.name = base_name(entry.path);
        } else if (naming % 3 == 1) {
            entry.name = base_name(entry.path) + "." + std::to_string(naming / 3 + 1);
        } else {
            entry.name = line_text(input);
            std::erase(entry.name, ':');
        }
        entry.version = number_from<int>(input);
        entry.modified = number_from<long>(input);
        entry.description = line_text(input) + "\n";
        g.text += entry.name + ":" + entry.path + ":" + std::to_string(entry.version) + ":" +
                  std::to_string(entry.modified) + ":" + *entry.description;
        g.entries.push_back(std::move(entry));
    }
    g.text += "\n";
    for (int count = g.entries.empty() ? 0 : input.byte() % 4; count > 0; --count) {
        carvel::BackupTag tag;
        tag.time = number_from<long>(input);
        tag.time = tag.time < 0 ? -(tag.time + 1) : tag.time;
        g.text += std::to_string(tag.time) + ":";
        for (int items = input.byte() % 4; items > 0; --items) {
            size_t index = input.byte() % g.entries.size();
            int version = number_from<int>(input);
            g.text += g.entries[index].name + "/" + std::to_string(version) + ":";
            // An item names an entry; of entries sharing a name, the first.
            size_t first = 0;
            while (g.entries[first].name != g.entries[index].name) {
                ++first;
            }
            tag.items.push_back({first, version});
        }
        tag.description = line_text(input) + "\n";
        g.text += ":" + tag.description;
        g.tags.push_back(std::move(tag));
    }
    g.text += "--EOF--\n";
    return g;
}

bool is_written_number(const std::string& text, bool is_int) {
    if (text.empty() || text.size() > 20) {
        return false;
    }
    try {
        size_t used = 0;
        long long value = std::stoll(text, &used);
        if (used != text.size() || (is_int && static_cast<int>(value) != value)) {
            return false;
        }
        return std::to_string(value) == text;
    } catch (const std::exception&) {
        return false;
    }
}

// The name a file recorded from this path gets: its base name with ':' as
// '_', alone or followed by ".<k>".
bool name_fits(const std::string& name, const std::string& path) {
    const std::string base = base_name(path);
    if (name == base) {
        return true;
    }
    if (name.size() > base.size() + 1 && name.compare(0, base.size(), base) == 0 &&
        name[base.size()] == '.') {
        return name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
    }
    return false;
}

// The entry grammar: the line's ':'-separated fields; the path is made of the
// fields from the second on, followed by two numbers as written; the first
// such path that gives the name (its base name with ':' as '_', alone or with
// ".<k>") wins, else the first such path.
std::optional<carvel::BackupEntry> model_entry(const std::string& line) {
    std::vector<std::string> fields{""};
    for (char c : line) {
        if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    std::optional<carvel::BackupEntry> first;
    for (size_t last = 1; last + 3 < fields.size(); ++last) {
        if (!is_written_number(fields[last + 1], true) ||
            !is_written_number(fields[last + 2], false)) {
            continue;
        }
        carvel::BackupEntry entry;
        entry.name = fields[0];
        for (size_t k = 1; k <= last; ++k) {
            entry.path += (k > 1 ? ":" : "") + fields[k];
        }
        entry.version = std::stoi(fields[last + 1]);
        entry.modified = std::stol(fields[last + 2]);
        std::string description;
        for (size_t k = last + 3; k < fields.size(); ++k) {
            description += (k > last + 3 ? ":" : "") + fields[k];
        }
        entry.description = description + "\n";
        if (name_fits(entry.name, entry.path)) {
            return entry;
        }
        if (!first) {
            first = std::move(entry);
        }
    }
    return first;
}

bool same_entry(const carvel::BackupEntry& x, const carvel::BackupEntry& y) {
    return x.name == y.name && x.path == y.path && x.version == y.version &&
           x.modified == y.modified && x.description == y.description;
}

// The reader on a well-formed index: settings and tags as built, each entry
// as the model reads its line, and as built when its path holds no ':' and
// gives its name.
void check_generated(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const Generated g = generate(input);
    auto store = read_index(g.text);
    require(store->disk_quota == g.disk_quota, "DiskQuota read wrong", g.text);
    require(store->max_tags == g.max_tags, "MaxTags read wrong", g.text);
    require(store->entries.size() == g.entries.size(), "entries lost or added", g.text);
    for (size_t i = 0; i < g.entries.size(); ++i) {
        const carvel::BackupEntry& built = g.entries[i];
        const std::string line = built.name + ":" + built.path + ":" +
                                 std::to_string(built.version) + ":" +
                                 std::to_string(built.modified) + ":" +
                                 built.description->substr(0, built.description->size() - 1);
        auto expected = model_entry(line);
        require(expected.has_value(), "the model reads no entry", line);
        require(same_entry(store->entries[i], *expected), "an entry read unlike the model", line);
        // A path without ':' that gives the name is the first split that
        // fits; with any other name a later split may fit it instead.
        if (built.path.find(':') == std::string::npos && name_fits(built.name, built.path)) {
            require(same_entry(*expected, built), "the model misreads a plain entry", line);
        }
    }
    require(store->tags.size() == g.tags.size(), "tags lost or added", g.text);
    for (size_t i = 0; i < g.tags.size(); ++i) {
        const carvel::BackupTag& read = store->tags[i];
        const carvel::BackupTag& built = g.tags[i];
        require(read.time == built.time && read.description == built.description,
                "a tag's time or description read wrong", g.text);
        require(read.items.size() == built.items.size(), "tag items lost or added", g.text);
        for (size_t k = 0; k < built.items.size(); ++k) {
            require(read.items[k].entry_index == built.items[k].entry_index &&
                        read.items[k].version == built.items[k].version,
                    "a tag item read wrong", g.text);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_generated(data, size);
    auto first = read_index(std::string_view(reinterpret_cast<const char*>(data), size));
    std::string written = carvel::format_backup_index(*first);
    auto second = read_index(written);
    if (first->disk_quota != second->disk_quota || first->max_tags != second->max_tags ||
        !same_entries(*first, *second) || !same_tags(*first, *second)) {
        std::fprintf(stderr, "the written index reads back differently:\n%s", written.c_str());
        std::abort();
    }
    if (carvel::format_backup_index(*second) != written) {
        std::fprintf(stderr, "the index is not written back the same:\n%s", written.c_str());
        std::abort();
    }
    return 0;
}
