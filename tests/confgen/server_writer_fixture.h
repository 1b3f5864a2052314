// A server instance as the creation sequence has it when the writers run: the
// instance's config and config/backup directories under a domain root of a
// private installation, an empty backups.conf, an open backup store and the
// provisioning catalogue of the test bundle.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"
#include "provisioning/instance_spec.h"
#include "support/backup_store.h"

namespace carvel::testing {

// One entry of the index as read back after the store was closed.
struct RecordedEntry {
    std::string name;
    std::string path;
    std::string description;
    bool operator==(const RecordedEntry&) const = default;
};
void PrintTo(const RecordedEntry& entry, std::ostream* out);

class ServerWriterTest : public ::testing::Test {
  protected:
    ServerWriterTest();

    // <domain root>/<server id>/relative.
    std::string instance(const std::string& relative = "") const;
    std::string config(const std::string& relative) const { return instance("config/" + relative); }
    std::string admin_init_conf() const { return domain_root_ + "/admin-server/config/init.conf"; }

    // Opens the instance's store, writable (read_only false) as the creation
    // sequence opens it.
    BackupStore& open_store(bool read_only = false);
    // Closes the store and reads the entries of the written index back.
    std::vector<RecordedEntry> close_store_and_read_entries();

    TempInstall install_;
    ProvisioningCatalogScope catalog_{install_.server_root()};
    std::string domain_root_;
    std::string doc_root_;
    InstanceSpec spec_;
    std::unique_ptr<BackupStore> store_;
};

}  // namespace carvel::testing
