// backups.conf as people may leave it: whatever the reader makes of the text,
// writing it back and reading that again gives the same store and the same
// text, so a creation that reopens a damaged index does not drift further.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/backup_index.h"
#include "support/backup_store.h"

namespace {

using carvel::BackupStore;

std::unique_ptr<BackupStore> read_index(const std::string& text) {
    auto store = std::make_unique<BackupStore>();
    if (text.empty()) {
        return store;  // fmemopen refuses an empty buffer; nothing to read
    }
    std::string buffer = text;
    std::FILE* stream = fmemopen(buffer.data(), buffer.size(), "r");
    if (stream == nullptr) {
        std::abort();
    }
    bool read = carvel::read_backup_index(stream, *store);
    std::fclose(stream);
    if (!read) {
        std::abort();  // a memory stream cannot fail to read
    }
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    auto first = read_index(input);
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
