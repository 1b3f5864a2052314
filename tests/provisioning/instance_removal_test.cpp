// The configuration store and the removal of registered instances: removal
// takes the registration away and leaves every file on disk.
#include "provisioning/instance_removal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "creation_fixture.h"
#include "provisioning/admin_creation.h"
#include "provisioning/server_creation.h"
#include "support/file_faults.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"
#include "winplatform/snmp_registration.h"

namespace fs = std::filesystem;

namespace carvel {
namespace {

using testing::CreationTest;
using testing::ProvisioningCatalogScope;
using testing::read_file;
using testing::write_file;

// This is true if any one of the three traces remains (the service, the instance key or the
// event-log key). Removal is expected to leave none of them.
bool registered(const std::string& service) {
    return service_exists(service.c_str()) ||
           reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(service).c_str()) ||
           reg_key_exists(HKEY_LOCAL_MACHINE, event_log_key_path(service).c_str());
}

// All three traces are required here. This checks that instances other than the removed one are
// left intact.
bool fully_registered(const std::string& service) {
    return service_exists(service.c_str()) &&
           reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(service).c_str()) &&
           reg_key_exists(HKEY_LOCAL_MACHINE, event_log_key_path(service).c_str());
}

// The fixture keeps a provisioning catalog scope on the install's server root for the length of
// each test.
class ConfigStore : public CreationTest {
  protected:
    ProvisioningCatalogScope catalog_{install_.server_root()};
};

TEST_F(ConfigStore, MakesTheDirectoryWithItsParentsAndBothMarkers) {
    // None of the parents exist, so creation has to make setup/a/b as well. The marker domains.bin
    // is left empty.
    const std::string store = install_.path("setup/a/b/config-store");
    ASSERT_FALSE(create_config_store(store.c_str()));
    EXPECT_EQ(tree(store), (std::vector<std::string>{"domains.bin", "domains.lck"}));
    EXPECT_EQ(read_file(store + "/domains.bin"), "");
}

// Existing markers keep their content, so a second store creation never wipes known domains or a
// held lock.
TEST_F(ConfigStore, LeavesExistingMarkersUntouched) {
    const std::string store = install_.path("store");
    fs::create_directories(store);
    write_file(store + "/domains.bin", "known domains");
    write_file(store + "/domains.lck", "held");
    ASSERT_FALSE(create_config_store(store.c_str()));
    EXPECT_EQ(read_file(store + "/domains.bin"), "known domains");
    EXPECT_EQ(read_file(store + "/domains.lck"), "held");
}

// The failure names the full store path rather than the component "plain" that is a file. The
// system error text is appended after it.
TEST_F(ConfigStore, PathBelowAPlainFileNamesTheWholeDirectory) {
    write_file(install_.path("plain"), "x");
    const std::string store = install_.path("plain/store");
    EXPECT_EQ(create_config_store(store.c_str()).text(),
              "ERR_MKDIR_FAILURE|" + store + "|Not a directory");
}

TEST_F(ConfigStore, MarkerThatCannotBeCreatedFails) {
    const std::string store = install_.path("store");
    fs::create_directories(store);
    // Only the first create of domains.lck fails, with ENOENT. domains.bin is made before that and
    // is not taken back afterwards.
    ScopedFileFault refused(FileCall::create, 1, ENOENT, store + "/domains.lck");
    EXPECT_EQ(create_config_store(store.c_str()).text(),
              "ERR_FILE_OPEN_WRITE|" + store + "/domains.lck|No such file or directory");
    EXPECT_TRUE(fs::exists(store + "/domains.bin"));
}

// Each test starts with servers s1 and s2 and the administration instance, all created in domain
// d1.
class Removal : public CreationTest {
  protected:
    void SetUp() override {
        for (const char* id : {"s1", "s2"}) {
            InstanceSpec spec = server_spec(id);
            ErrorMessage failure = create_server_instance(spec);
            ASSERT_FALSE(failure) << failure.get();
        }
        InstanceSpec admin = admin_spec();
        ErrorMessage failure = create_admin_instance(admin);
        ASSERT_FALSE(failure) << failure.get();
    }
    // The service names follow the pattern prefix, then domain, then "_", then the instance id,
    // for example "KorrinOrbital7.0-d1_s1".
    const std::string s1_ = "KorrinOrbital7.0-d1_s1";
    const std::string s2_ = "KorrinOrbital7.0-d1_s2";
    const std::string admin_ = "KorrinOrbital7.0-d1_admin-server";
};

TEST_F(Removal, OfOneInstanceTakesExactlyItsRegistration) {
    ASSERT_TRUE(fully_registered(s1_));
    // The file is read before removal so the test can prove that removal leaves it byte for byte.
    const std::string init_conf = read_file(instance_dir("s1") + "/config/init.conf");

    EXPECT_EQ(uninstall_server_instance("s1", "d1"), 0);
    EXPECT_FALSE(registered(s1_));
    EXPECT_TRUE(fully_registered(s2_));
    EXPECT_TRUE(fully_registered(admin_));
    EXPECT_EQ(read_file(instance_dir("s1") + "/config/init.conf"), init_conf);

    // A second run finds nothing and changes nothing.
    EXPECT_EQ(uninstall_server_instance("s1", "d1"), 0);
    // The repeat must not touch neighbours either.
    EXPECT_TRUE(fully_registered(s2_));
}

TEST_F(Removal, OfAnInstanceNeverRegisteredChangesNothing) {
    // An unknown id and a null id both return 0 and remove nothing.
    EXPECT_EQ(uninstall_server_instance("s9", "d1"), 0);
    EXPECT_EQ(uninstall_server_instance(nullptr, "d1"), 0);
    EXPECT_TRUE(fully_registered(s1_));
    EXPECT_TRUE(fully_registered(s2_));
}

TEST_F(Removal, UsesTheEscapedNameOfTheHoldingDirectory) {
    const std::string domain = install_.path("E_x");
    fs::create_directories(domain);
    InstanceSpec spec = server_spec("s1");
    spec.domain_root = domain.c_str();
    // A new domain_name is given because the default one is already used by the s1 in d1.
    spec.domain_name = "x.example.com";  // display names are unique on a machine
    ErrorMessage failure = create_server_instance(spec);
    ASSERT_FALSE(failure) << failure.get();
    // The domain directory "E_x" yields the service name "KorrinOrbital7.0-EEE_x_s1". Removal with
    // "E_x" must produce the same name and must leave the s1 of d1 alone.
    ASSERT_TRUE(fully_registered("KorrinOrbital7.0-EEE_x_s1"));
    EXPECT_EQ(uninstall_server_instance("s1", "E_x"), 0);
    EXPECT_FALSE(registered("KorrinOrbital7.0-EEE_x_s1"));
    EXPECT_TRUE(fully_registered(s1_));
}

TEST_F(Removal, OfAllServersLeavesNoRegistrationButEveryFile) {
    // The Windows SNMP service's list of extension agents, as it installs it.
    HKEY list = nullptr;
    ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, std::string(kSnmpAgentListPath).c_str(), &list),
              ERROR_SUCCESS);
    RegCloseKey(list);
    // snmp_install runs only after the list key exists, and it must return 0 before removal is
    // tried.
    ASSERT_EQ(snmp_install(install_.server_root().c_str()), 0);
    EXPECT_EQ(uninstall_servers(), 0);
    for (const std::string& service : {s1_, s2_, admin_}) {
        EXPECT_FALSE(registered(service)) << service;
    }
    // Removing every server takes away the vendor key as a whole, not just each instance's subkey.
    EXPECT_FALSE(reg_key_exists(HKEY_LOCAL_MACHINE, std::string(kVendorKeyPath).c_str()));
    // The Windows SNMP service's own list lies outside the vendor key.
    EXPECT_TRUE(reg_key_exists(HKEY_LOCAL_MACHINE, std::string(kSnmpAgentListPath).c_str()));
    for (const char* id : {"s1", "s2", "admin-server"}) {
        // Files stay behind for the servers and the administration instance alike.
        EXPECT_TRUE(exists(instance_dir(id) + "/config/server.xml")) << id;
    }
    // A run with nothing left still returns 0.
    EXPECT_EQ(uninstall_servers(), 0);
}

}  // namespace
}  // namespace carvel
