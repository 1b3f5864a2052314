// The state in which the administration writers run: a private installation,
// the administration server's config and config/backup directories below a
// domain root, an empty backup index opened as a writable store, and a record
// filled as the creation sequence fills it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "fixtures/temp_install.h"
#include "provisioning/instance_spec.h"
#include "support/backup_store.h"

namespace carvel::testing {

class AdminDomainTest : public ::testing::Test {
  protected:
    AdminDomainTest()
        : catalog_(install_.server_root()),
          domain_root_(install_.path("domain")),
          admin_dir_(domain_root_ + "/admin-server") {
        std::filesystem::create_directories(admin_dir_ + "/config/backup");
        write_file(index_path(), "");
        store_ = open_backup_store(install_.server_root().c_str(), index_path().c_str(), false);
        spec_.server_root = install_.server_root().c_str();
        spec_.domain_root = domain_root_.c_str();
        spec_.server_id = "admin-server";
        spec_.server_name = "admin.example.com";
        spec_.domain_name = "example.com";
        spec_.admin_user = "admin";
        spec_.dns_mode = "off";
        spec_.security = "off";
    }

    void SetUp() override { ASSERT_NE(store_, nullptr); }

    std::string index_path() const { return admin_dir_ + "/config/backup/backups.conf"; }
    // <domain>/admin-server/config/<name>
    std::string config(std::string_view name) const {
        return admin_dir_ + "/config/" + std::string(name);
    }
    std::string backup(std::string_view name) const {
        return config("backup/" + std::string(name));
    }
    std::string templates(std::string_view name) const {
        return install_.server_root() + "/lib/install/templates/" + std::string(name);
    }

    TempInstall install_;
    ProvisioningCatalogScope catalog_;
    std::string domain_root_;
    std::string admin_dir_;
    std::unique_ptr<BackupStore> store_;
    InstanceSpec spec_;
};

}  // namespace carvel::testing
