// A test domain on a private copy of the sample installation: records for a
// server instance and the administration server, and views of what a
// creation left on disk and in the machine state.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/temp_install.h"
#include "provisioning/instance_spec.h"

namespace carvel::testing {

class CreationTest : public ::testing::Test {
  protected:
    CreationTest();

    // A server instance "s1" of domain "d1" as the installer fills it.
    InstanceSpec server_spec(const char* server_id = "s1");
    // The administration server of domain "d1".
    InstanceSpec admin_spec();

    std::string instance_dir(const std::string& id = "s1") const { return domain_ + "/" + id; }
    std::string template_file(const std::string& name) const {
        return install_.server_root() + "/lib/install/templates/" + name;
    }
    bool exists(const std::string& path) const;
    // Every entry below a directory, relative and sorted; directories end in '/'.
    std::vector<std::string> tree(const std::string& dir) const;
    // backups.conf with its times replaced by "T", so it compares whole.
    std::string backup_index(const std::string& instance) const;
    // Everything a creation could change, as one text to compare whole: every
    // entry of the test directory (the machine state's own files aside) with
    // its kind, permissions, link target or contents, and every registry key
    // with its values and every service of the emulated machine.
    std::string machine_picture() const;

    TempInstall install_;
    std::string domain_ = install_.path("domains/d1");
    std::string doc_root_ = install_.path("docs");
};

// Names of the entries recorded in a backup index, in order.
std::vector<std::string> recorded_names(const std::string& index_path);

}  // namespace carvel::testing
