/*
 * Implements the ServerWriterTest fixture shared by the writer tests, along with how GoogleTest
 * prints a RecordedEntry. The constructor fills spec_ with fixed instance values, some pointing
 * into the fixture's own strings, and creates config/backup with an empty backups.conf. open_store
 * keeps the store in store_. close_store_and_read_entries closes it and reopens the index
 * read-only, so tests see what was written to disk rather than what was held in memory.
 */
#include "confgen/server_writer_fixture.h"

#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace carvel::testing {

namespace fs = std::filesystem;

// GoogleTest finds this by argument-dependent lookup when an entry comparison fails; PrintToString
// quotes the description so its trailing newline shows.
void PrintTo(const RecordedEntry& entry, std::ostream* out) {
    *out << "{" << entry.name << ", " << entry.path << ", "
         << ::testing::PrintToString(entry.description) << "}";
}

// spec_ holds c_str() pointers into domain_root_ and doc_root_, so those strings must not be
// reassigned while spec_ is used.
ServerWriterTest::ServerWriterTest()
    : domain_root_(install_.path("domain")), doc_root_(install_.path("domain/docs")) {
    spec_.server_root = install_.server_root().c_str();
    spec_.domain_root = domain_root_.c_str();
    spec_.server_id = "inst1";
    spec_.server_name = "www.example.com";
    spec_.port = "8080";
    spec_.dns_mode = "off";
    spec_.security = "off";
    spec_.doc_root = doc_root_.c_str();
    fs::create_directories(instance("config/backup"));
    write_file(instance("config/backup/backups.conf"), "");
}

std::string ServerWriterTest::instance(const std::string& relative) const {
    // Built from spec_.server_id, so changing the id moves every instance path.
    std::string dir = domain_root_ + "/" + spec_.server_id;
    return relative.empty() ? dir : dir + "/" + relative;
}

BackupStore& ServerWriterTest::open_store(bool read_only) {
    // Assigning replaces and destroys any store still held from an earlier call.
    store_ = open_backup_store(spec_.server_root, config("backup/backups.conf").c_str(), read_only);
    // Throws so a test stops rather than dereferencing a null store.
    if (store_ == nullptr) {
        throw std::runtime_error("cannot open the backup store");
    }
    return *store_;
}

std::vector<RecordedEntry> ServerWriterTest::close_store_and_read_entries() {
    // Moving store_ out leaves it empty, so a later open_store starts fresh.
    EXPECT_EQ(close_backup_store(std::move(store_)), 0);
    auto store = open_backup_store(spec_.server_root, config("backup/backups.conf").c_str(), true);
    std::vector<RecordedEntry> entries;
    if (store == nullptr) {
        ADD_FAILURE() << "the written index does not open";
        return entries;
    }
    for (const BackupEntry& entry : store->entries) {
        // A missing description reads as (none), which no written description matches.
        entries.push_back({entry.name, entry.path, entry.description.value_or("(none)")});
    }
    return entries;
}

}  // namespace carvel::testing
