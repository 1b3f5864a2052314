// The new-instance form end to end: lighttpd on a loopback port runs newinst,
// headless Chromium fills in and submits the form, and the instance is then
// checked on disk and in the machine state. A page of another origin (the same
// server by another name) that submits the form on its own creates nothing.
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

// A page of another site that makes its visitor's browser post the form.
std::string auto_submitting_page(const std::string& form_url, const std::string& doc_root) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Prize</title></head>\n"
           "<body>\n<form id=\"f\" method=\"post\" action=\"" +
           form_url +
           "\">\n"
           "<input type=\"hidden\" name=\"servname\" value=\"evil.example\">\n"
           "<input type=\"hidden\" name=\"servport\" value=\"8081\">\n"
           "<input type=\"hidden\" name=\"servid\" value=\"planted\">\n"
           "<input type=\"hidden\" name=\"dns\" value=\"off\">\n"
           "<input type=\"hidden\" name=\"docroot\" value=\"" +
           doc_root +
           "\">\n"
           "</form>\n<script>document.getElementById('f').submit();</script>\n</body></html>\n";
}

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
        std::string form_url = server.base_url() + "/bin/newinst";
        // "localhost" is another origin than "127.0.0.1", though the same server.
        write_file(server.document_root() + "/prize.html",
                   auto_submitting_page(form_url, install.path("planted-docs")));
        std::string foreign_page =
            "http://localhost:" + std::to_string(server.port()) + "/prize.html";
        browser_exit = run_bounded({CARVEL_SYSTEM_PYTHON, CARVEL_BROWSER_SCRIPT, form_url, doc_root,
                                    output_dir, foreign_page},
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
    EXPECT_FALSE(fs::exists(install.server_root() + "/planted"));
    EXPECT_FALSE(fs::exists(install.path("planted-docs")));
    EXPECT_FALSE(service_exists(service_name_from_parts("install", "planted")->c_str()));
    for (const char* screenshot :
         {"form.png", "result.png", "field-error.png", "duplicate.png", "foreign-post.png"}) {
        EXPECT_GT(fs::file_size(output_dir + "/" + screenshot), 1000u) << screenshot;
    }
}

}  // namespace
}  // namespace carvel::testing
