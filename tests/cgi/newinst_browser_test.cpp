// The new-instance form end to end: lighttpd on a loopback port runs newinst,
// headless Chromium fills in and submits the form, and the instance is then
// checked on disk and in the machine state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "fixtures/temp_install.h"
#include "loopback_server.h"
#include "support/naming.h"
#include "winplatform/service_control.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

constexpr int kBrowserLimitSeconds = 180;

TEST(NewinstBrowser, FormCreatesAnInstanceAndRefusesWrongFieldsAndDuplicates) {
    TempInstall install;
    std::string output_dir = CARVEL_BROWSER_OUTPUT_DIR;
    fs::remove_all(output_dir);
    fs::create_directories(output_dir);
    // A document root beyond ASCII: shown right only on a UTF-8 page.
    std::string doc_root = install.path("docs-\xC3\xBC");

    std::map<std::string, std::string> cgi_environment = {
        {"WENDREL_ROOT", install.server_root()},
        {"KORRIN_MACHINE_STATE", install.path("machine-state.db")},
    };
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            cgi_environment[name] = value;
        }
    }
    std::string log = output_dir + "/browser.log";
    int browser_exit = -1;
    {
        LoopbackServer server(install.dir(), CARVEL_NEWINST, cgi_environment);
        browser_exit = run_bounded({CARVEL_SYSTEM_PYTHON, CARVEL_BROWSER_SCRIPT,
                                    server.base_url() + "/bin/newinst", doc_root, output_dir},
                                   log, kBrowserLimitSeconds);
        fs::copy_file(server.error_log(), output_dir + "/lighttpd-error.log",
                      fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(browser_exit, 0) << read_file(log) << read_file(output_dir + "/lighttpd-error.log");

    std::string instance = install.server_root() + "/web1";
    for (const char* file :
         {"config/init.conf", "config/obj.conf", "config/server.xml", "config/korrin-acc.xml",
          "config/dbswitch.conf", "config/keyfile", "bin/startserv.bat", "bin/stopserv.bat"}) {
        EXPECT_TRUE(fs::is_regular_file(instance + "/" + file)) << file;
    }
    EXPECT_NE(read_file(instance + "/config/backup/backups.conf").find("server.xml:"),
              std::string::npos);
    EXPECT_NE(read_file(instance + "/config/server.xml").find("port=\"8080\""), std::string::npos);
    EXPECT_TRUE(fs::is_directory(doc_root));
    EXPECT_TRUE(service_exists(service_name_from_parts("install", "web1")->c_str()));
    EXPECT_FALSE(fs::exists(install.server_root() + "/9lives"));
    for (const char* screenshot : {"form.png", "result.png", "field-error.png", "duplicate.png"}) {
        EXPECT_GT(fs::file_size(output_dir + "/" + screenshot), 1000u) << screenshot;
    }
}

}  // namespace
}  // namespace carvel::testing
