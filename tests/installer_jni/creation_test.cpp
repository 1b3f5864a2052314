// Both creation natives from a real JVM, against whole files: the instance a
// JVM call creates must equal, file for file and byte for byte, the instance
// that create_server_instance / create_admin_instance make from a record a
// C++ caller fills with the same values. A swapped or dropped argument shows
// as a differing file. Also a document root beyond the BMP, two creations on
// two threads, and the administration files against their expected texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/expected_admin_files.h"
#include "installer_arguments.h"
#include "jvm_runner.h"
#include "platform_test_support.h"
#include "provisioning/admin_creation.h"
#include "provisioning/instance_removal.h"
#include "provisioning/server_creation.h"

namespace carvel::testing {
namespace {

namespace fs = std::filesystem;

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600

// Every entry below dir, relative and sorted; directories end in '/'.
std::vector<std::string> tree(const std::string& dir) {
    std::vector<std::string> entries;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        const std::string relative = fs::relative(entry.path(), dir).string();
        entries.push_back(entry.is_directory() ? relative + "/" : relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// backups.conf records the time of each copy (a run of nine or more digits);
// everything else must match.
std::string without_times(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = at;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
            ++end;
        }
        if (end - at >= 9) {
            out += "T";
            at = end;
        } else if (end > at) {
            out.append(text, at, end - at);
            at = end;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// The two trees hold the same entries and the same bytes in every file.
void expect_same_tree(const std::string& direct, const std::string& from_jvm) {
    const std::vector<std::string> entries = tree(direct);
    ASSERT_EQ(tree(from_jvm), entries);
    for (const std::string& entry : entries) {
        if (entry.ends_with("/")) {
            continue;
        }
        const std::string a = read_file(direct + "/" + entry);
        const std::string b = read_file(from_jvm + "/" + entry);
        if (entry.ends_with("backups.conf")) {
            EXPECT_EQ(without_times(b), without_times(a)) << entry;
        } else {
            EXPECT_EQ(b, a) << entry;
        }
    }
}

// The text with every "server1" as "server2".
std::string with_server2(std::string text) {
    for (size_t at = text.find("server1"); at != std::string::npos; at = text.find("server1", at)) {
        text.replace(at, 7, "server2");
    }
    return text;
}

// A server instance goes into an existing domain (the administration server's
// creation makes it).
void make_domain(const TempInstall& install) {
    fs::create_directories(install.path("domains/domain1"));
}

// Moves what the JVM created aside, so the direct creation can use the very
// same paths (the files name them).
void move_aside(const TempInstall& install, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        fs::rename(install.path(name), install.path(name + "-jvm"));
    }
}

TEST(InstallerCreation, ServerInstanceEqualsTheDirectCreation) {
    TempInstall install;
    make_domain(install);
    std::vector<std::string> arguments = server_arguments(install);
    arguments[12] = install.path("docs-" + kEmoji);  // document root beyond the BMP
    JvmRun run = run_jvm(install, {call_line("CreateSvrInstance", arguments)});
    expect_clean(run);
    ASSERT_EQ(run.results, std::vector<std::string>{"null"});
    EXPECT_TRUE(fs::exists(install.path("docs-" + kEmoji + "/home.html")));
    EXPECT_NE(services_text().find("KorrinOrbital7.0-domain1_server1"), std::string::npos);

    move_aside(install, {"domains", "docs-" + kEmoji});
    uninstall_server_instance("server1", "domain1");
    make_domain(install);
    const std::string server_root = install.server_root();
    const std::string domain_root = install.path("domains/domain1");
    const std::string doc_root = install.path("docs-" + kEmoji);
    InstanceSpec spec;
    spec.icu_lib = "/opt/icu/lib";
    spec.default_locale = "en_US";
    spec.webservices_lib = "/opt/webservices/lib";
    spec.domain_root = domain_root.c_str();
    spec.server_name = "host1";
    spec.domain_name = "example.com";
    apply_instance_defaults(server_root.c_str(), "host1", spec);
    spec.create_server_flag = 1;
    spec.perl_home = "/opt/perl";
    spec.server_id = "server1";
    spec.port = "8080";
    spec.jms_port = "7676";
    spec.doc_root = doc_root.c_str();
    spec.jms_user = "mqadmin";
    spec.jms_password = "mqsecret";
    spec.mail_host = "mail.example.com";
    spec.brk_bin = "/opt/mq/bin";
    spec.brk_lib = "/opt/mq/lib";
    spec.java_home = "/opt/java";
    spec.orb_port = "3700";
    const std::string config_root = install.path("installer-config");
    spec.install_config_root = config_root.c_str();
    const ErrorMessage direct = create_server_instance(spec);
    ASSERT_FALSE(direct) << direct.get();

    expect_same_tree(install.path("domains"), install.path("domains-jvm"));
    expect_same_tree(doc_root, doc_root + "-jvm");
}

TEST(InstallerCreation, AdminServerEqualsTheDirectCreationAndItsExpectedFiles) {
    TempInstall install;
    std::vector<std::string> arguments = admin_arguments(install);
    arguments[13] = "ldap://ds.example.com:389/";  // 14 to 17: the directory server
    arguments[14] = "cn=Directory Manager";
    arguments[15] = "dspass";
    arguments[16] = "o=example";
    JvmRun run = run_jvm(install, {call_line("CreateAdmInstance", arguments)});
    expect_clean(run);
    ASSERT_EQ(run.results, std::vector<std::string>{"null"});

    const std::string domain_root = install.path("domains/domain1");
    const std::string instance = domain_root + "/admin-server";
    EXPECT_EQ(read_file(instance + "/config/init.conf"),
              expected_admin_init_conf(domain_root, install.server_root(), "host1", "off", "off"));
    EXPECT_EQ(read_file(instance + "/config/generated.admin-server.acl"),
              expected_admin_acl(domain_root, "admin"));
    EXPECT_EQ(read_file(instance + "/config/admin-denymsg.html"), expected_admin_deny_page());

    move_aside(install, {"domains", "admin-docs"});
    const std::string server_root = install.server_root();
    const std::string doc_root = install.path("admin-docs");
    const std::string config_root = install.path("installer-config");
    InstanceSpec spec;
    spec.admin_flag = 1;
    spec.icu_lib = "/opt/icu/lib";
    spec.default_locale = "en_US";
    spec.webservices_lib = "/opt/webservices/lib";
    spec.perl_home = "/opt/perl";
    spec.domain_root = domain_root.c_str();
    spec.server_name = "host1";
    spec.domain_name = "example.com";
    apply_instance_defaults(server_root.c_str(), "host1", spec);
    spec.server_id = "admin-server";
    spec.port = "8888";
    spec.admin_user = "admin";
    spec.admin_password = "adminpass";
    spec.jms_port = "7676";
    spec.doc_root = doc_root.c_str();
    spec.jms_user = "mqadmin";
    spec.jms_password = "mqsecret";
    spec.brk_bin = "/opt/mq/bin";
    spec.brk_lib = "/opt/mq/lib";
    spec.directory_url = "ldap://ds.example.com:389/";
    spec.directory_bind_dn = "cn=Directory Manager";
    spec.directory_bind_password = "dspass";
    spec.directory_base_dn = "o=example";
    spec.java_home = "/opt/java";
    spec.orb_port = "3700";
    spec.install_config_root = config_root.c_str();
    const ErrorMessage direct = create_admin_instance(spec);
    ASSERT_FALSE(direct) << direct.get();

    expect_same_tree(install.path("domains"), install.path("domains-jvm"));
    // Both creations populate the document root.
    ASSERT_TRUE(fs::exists(doc_root + "-jvm"));
    expect_same_tree(doc_root, doc_root + "-jvm");
}

TEST(InstallerCreation, AdminServerWithoutDirectorySettingsNamesNoDirectory) {
    TempInstall install;
    JvmRun run = run_jvm(install, {call_line("CreateAdmInstance", admin_arguments(install))});
    expect_clean(run);
    ASSERT_EQ(run.results, std::vector<std::string>{"null"});
    EXPECT_EQ(read_file(install.path("domains/domain1/admin-server/config/dbswitch.conf")),
              "directory default null:///none\n");
}

TEST(InstallerCreation, TwoThreadsCreateTwoCompleteInstances) {
    TempInstall install;
    make_domain(install);
    std::vector<std::string> second = server_arguments(install, "server2");
    second[8] = kNullArgument;  // argument 9 is never read
    JvmRun run =
        run_jvm(install, {"parallel", call_line("CreateSvrInstance", server_arguments(install)),
                          call_line("CreateSvrInstance", second), "end"});
    expect_clean(run);
    EXPECT_EQ(run.results, (std::vector<std::string>{"null", "null"}));
    const std::string domain = install.path("domains/domain1");
    const std::vector<std::string> first = tree(domain + "/server1");
    ASSERT_FALSE(first.empty());
    std::vector<std::string> expected = first;
    for (std::string& entry : expected) {
        entry = with_server2(entry);
    }
    ASSERT_EQ(tree(domain + "/server2"), expected);
    // Every file of server2 holds server1's text with the other identifier:
    // neither thread wrote the other's values into its files.
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i].ends_with("/")) {
            continue;
        }
        std::string from_first = with_server2(read_file(domain + "/server1/" + first[i]));
        std::string second_text = read_file(domain + "/server2/" + expected[i]);
        if (first[i].ends_with("backups.conf")) {
            from_first = without_times(from_first);
            second_text = without_times(second_text);
        }
        EXPECT_EQ(second_text, from_first) << expected[i];
    }
    EXPECT_NE(services_text().find("KorrinOrbital7.0-domain1_server2"), std::string::npos);
}

// Creations that fail late format their message from the provisioning
// catalogue after most of their work: unserialized, one thread would close the
// catalogue under another and its message would come from no bundle at all.
TEST(InstallerCreation, CreationsFailingOnManyThreadsEachReportTheirOwnFailure) {
    TempInstall install;
    make_domain(install);
    write_file(install.path("plain-file"), "x");
    std::vector<std::string> lines;
    std::vector<std::string> expected;
    for (int round = 0; round < 4; ++round) {
        lines.push_back("parallel");
        for (int thread = 0; thread < 6; ++thread) {
            const std::string id = "s" + std::to_string(round) + "-" + std::to_string(thread);
            std::vector<std::string> arguments = server_arguments(install, id);
            arguments[12] = install.path("plain-file/docs-" + id);
            lines.push_back(call_line("CreateSvrInstance", arguments));
            expected.push_back("text:ERR_MKDIR_FAILURE|" + arguments[12] + "|Not a directory");
        }
        lines.push_back("end");
    }
    JvmRun run = run_jvm(install, lines);
    expect_clean(run);
    EXPECT_EQ(run.results, expected);
}

TEST(InstallerCreation, AFailingCreationPassesItsMessageThrough) {
    TempInstall install;
    make_domain(install);
    std::vector<std::string> arguments = server_arguments(install, "bad id");
    JvmRun run = run_jvm(install, {call_line("CreateSvrInstance", arguments)});
    expect_clean(run);
    EXPECT_EQ(run.results, std::vector<std::string>{"text:ERR_ILLEGAL_SERVER_ID| "});
}

}  // namespace
}  // namespace carvel::testing
