// create-server and create-admin: what they make, what they print, where the
// record and the passwords come from, and their warnings and failures.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "carvelctl_fixture.h"
#include "winplatform/posix/machine_state_control.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// Adds the expected standard output of a successful create-server.
class CreateCommandsTest : public CarvelctlTest {
  protected:
    // The summary of a created server instance, as printed.
    std::string server_summary(const std::string& id) const {
        std::string dir = domain_ + "/" + id;
        // Seven recorded files in a fixed order: the ACL file in config, then six copies in
        // config/backup. For id s1 the fourth is config/backup/s1-obj.conf. The service name is a
        // fixed prefix, the domain d1 and the id joined together, so the text matches only a
        // domain_ named d1.
        return "Created the server instance " + id + ".\n" + "  instance directory: " + dir + "\n" +
               "  service:            KorrinOrbital7.0-d1_" + id + "\n" +
               "  files recorded in the backup store " + dir + "/config/backup/backups.conf:\n" +
               "    " + dir + "/config/genwork." + id + ".acl\n" + "    " + dir +
               "/config/backup/init.conf\n" + "    " + dir + "/config/backup/obj.conf\n" + "    " +
               dir + "/config/backup/" + id + "-obj.conf\n" + "    " + dir +
               "/config/backup/server.xml\n" + "    " + dir + "/config/backup/korrin-acc.xml\n" +
               "    " + dir + "/config/backup/keyfile\n";
    }
};

TEST_F(CreateCommandsTest, CreatesAServerInstanceAndSummarizesIt) {
    // create-server is run into an existing domain directory, so that directory is made first.
    fs::create_directories(domain_);
    // A free port avoids the port warnings, which is why standard error must be empty.
    ProgramRun run = run_carvelctl(server_arguments("s1", free_port()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, server_summary("s1"));
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/s1/config/server.xml"));
    // The whole listing is compared, so the new service must be the only one registered, and it
    // must be stopped and set to start on demand.
    EXPECT_EQ(services(),
              "[Service KorrinOrbital7.0-d1_s1]\n"
              "DisplayName=Korrin Orbital 7 (example.com:s1)\n"
              "ImagePath=" +
                  root_ +
                  "/bin/nimbusd-wdog.exe\n"
                  "Type=0x110 (own process, interactive)\n"
                  "Start=3 (on demand)\n"
                  "ErrorControl=1 (normal)\n"
                  "ObjectName=LocalSystem\n"
                  "State=1 (stopped)\n\n");
}

TEST_F(CreateCommandsTest, JsonResultNamesWhatWasMade) {
    fs::create_directories(domain_);
    std::vector<std::string> arguments = server_arguments("s1", free_port());
    arguments.push_back("--json");
    ProgramRun run = run_carvelctl(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // parse throws on anything but JSON, which fails the test.
    nlohmann::json result = nlohmann::json::parse(run.out);
    std::string dir = domain_ + "/s1";
    // The fixed fields come from the literal. The paths depend on the temporary directory and are
    // added afterwards.
    nlohmann::json expected = nlohmann::json::parse(R"({
        "ok": true, "command": "create-server", "created": true, "server_id": "s1",
        "service_name": "KorrinOrbital7.0-d1_s1", "warnings": []})");
    expected["instance_directory"] = dir;
    expected["backup_index"] = dir + "/config/backup/backups.conf";
    // The same seven files as the text summary. JSON arrays compare in order, and an extra key in
    // the result also fails the comparison.
    expected["recorded_files"] = {
        dir + "/config/genwork.s1.acl",    dir + "/config/backup/init.conf",
        dir + "/config/backup/obj.conf",   dir + "/config/backup/s1-obj.conf",
        dir + "/config/backup/server.xml", dir + "/config/backup/korrin-acc.xml",
        dir + "/config/backup/keyfile"};
    EXPECT_EQ(result, expected);
}

TEST_F(CreateCommandsTest, ReadsThePropertiesFileAndLetsOptionsWin) {
    fs::create_directories(domain_);
    int port = free_port();
    // The file mixes a comment line, a blank line, spaces around '=', a CRLF line end and leading
    // blanks, and every one of these must still parse. It sets server_id to from-file and carries
    // a key meant for the administration server.
    write_file(install_.path("domain.properties"),
               "# the test domain\n"
               "\n"
               "server_root = " +
                   root_ +
                   "\r\n"
                   "domain_root=" +
                   domain_ +
                   "\n"
                   "  doc_root=" +
                   docs_ +
                   "\n"
                   "server_id=from-file\n"
                   "port=" +
                   std::to_string(port) +
                   "\n"
                   "admin_user=only-for-the-administration-server\n");
    // --server-id s2 on the command line competes with server_id=from-file in the file.
    ProgramRun run = run_carvelctl(
        {"create-server", "--from", install_.path("domain.properties"), "--server-id", "s2"});
    EXPECT_EQ(run.status, 0) << run.err;
    // No directory named after the file's id shows that the option won.
    EXPECT_FALSE(fs::exists(domain_ + "/from-file"));
    std::string server_xml = read_file(domain_ + "/s2/config/server.xml");
    // The port from the file reached server.xml. The leading blank keeps the search from matching
    // attribute names that merely end in "port".
    EXPECT_NE(server_xml.find(" port=\"" + std::to_string(port) + "\""), std::string::npos);
}

// A placeholder left in the configuration because its field was not given
// is named with the option that fills it; a complete record leaves none.
TEST_F(CreateCommandsTest, NamesThePlaceholdersLeftUnfilled) {
    fs::create_directories(domain_);
    // Only the required options plus --orb-port, so every other token stays unfilled.
    ProgramRun run = run_carvelctl({"create-server", "--server-root", root_, "--domain-root",
                                    domain_, "--server-id", "s1", "--doc-root", docs_, "--port",
                                    std::to_string(free_port()), "--orb-port", "3700"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The exact text, so the order of the placeholders and the option named for each are part of
    // what is checked.
    EXPECT_EQ(run.err,
              "warning: the configuration still holds placeholders that no option filled: "
              "%%%DEFAULT_LOCALE%%% (--default-locale), %%%JAVA_HOME%%% (--java-home), "
              "%%%WEBSERVICES_LIB%%% (--webservices-lib), %%%INSTALL_CONFIG_ROOT%%% "
              "(--install-config-root), %%%JMS_SERVICE_PORT%%% (--jms-port), "
              "%%%JMS_SERVICE_USER_NAME%%% (--jms-user), %%%JMS_SERVICE_PASSWORD%%% "
              "(--jms-password-file), %%%BRK_BIN%%% (--brk-bin), %%%BRK_LIB%%% (--brk-lib).\n");
    // The token filled by --orb-port must not be listed.
    EXPECT_EQ(run.err.find("ORB_LISTENER1_PORT"), std::string::npos) << run.err;
    // The full argument list fills every token, so the same command warns of nothing.
    ProgramRun complete = run_carvelctl(server_arguments("s2", free_port()));
    EXPECT_EQ(complete.status, 0) << complete.err;
    EXPECT_EQ(complete.err, "");
}

// As Notepad saves it: a byte-order mark first, and a value in double quotes
// for a path with a blank.
TEST_F(CreateCommandsTest, PropertiesFileWithByteOrderMarkAndQuotedValues) {
    // A domain path with a blank, which the properties file gives in double quotes.
    const std::string domain = install_.path("q prod");
    fs::create_directories(domain);
    // The leading three bytes are the UTF-8 byte-order mark and every line ends in CRLF. The
    // server id comes from the file and the port from the command line.
    write_file(install_.path("notepad.properties"),
               "\xEF\xBB\xBFserver_root=" + root_ + "\r\ndomain_root=\"" + domain +
                   "\"\r\ndoc_root=\"" + docs_ + "\"\r\nserver_id=s1\r\n");
    ProgramRun run = run_carvelctl({"create-server", "--from", install_.path("notepad.properties"),
                                    "--port", std::to_string(free_port())});
    EXPECT_EQ(run.status, 0) << run.err;
    // The file lands under the path with the blank, so the quotes were removed from the value.
    EXPECT_TRUE(fs::is_regular_file(domain + "/s1/config/server.xml"));
}

TEST_F(CreateCommandsTest, WarnsWhenThePortIsTakenHereOrInTheDomain) {
    fs::create_directories(domain_);
    // Bound to port 0 and listening, so the kernel-chosen port is in use while the first creation
    // runs.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int taken = ntohs(address.sin_port);

    // A taken port only warns; the instance is still created.
    ProgramRun first = run_carvelctl(server_arguments("s1", taken));
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err,
              "warning: port " + std::to_string(taken) + " is already in use on this machine.\n");
    // Closing the socket before the second run leaves only the clash with s1's server.xml to warn
    // about.
    close(listener);

    ProgramRun second = run_carvelctl(server_arguments("s2", taken));
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.err, "warning: port " + std::to_string(taken) +
                              " is already the HTTP port of the instance s1 of this domain (" +
                              domain_ + "/s1/config/server.xml).\n");
    // Despite the warning, the summary is the normal one.
    EXPECT_EQ(second.out, server_summary("s2"));
}

TEST_F(CreateCommandsTest, AnExistingServiceFailsWithTheOperationsMessage) {
    fs::create_directories(domain_);
    ASSERT_EQ(run_carvelctl(server_arguments("s1", free_port())).status, 0);
    // Only the directory is removed; the service from the first run stays registered.
    fs::remove_all(domain_ + "/s1");
    ProgramRun again = run_carvelctl(server_arguments("s1", free_port()));
    // The failure exits with 1, prints nothing on standard output, and writes one line to standard
    // error that starts with "carvelctl: ".
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(again.err, "carvelctl: ERR_SERVICE_EXISTS|Korrin Orbital 7 (example.com:s1)\n");
}

TEST_F(CreateCommandsTest, CreatesTheAdministrationServerWithItsPasswordFile) {
    ProgramRun run = run_carvelctl(admin_arguments());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string dir = domain_ + "/admin-server";
    // The administration server records six files: userclass.obj.conf instead of the instance's
    // obj file, and no korrin-acc.xml.
    EXPECT_EQ(run.out,
              "Created the administration server.\n"
              "  instance directory: " +
                  dir +
                  "\n"
                  "  service:            KorrinOrbital7.0-d1_admin-server\n"
                  "  files recorded in the backup store " +
                  dir +
                  "/config/backup/backups.conf:\n"
                  "    " +
                  dir +
                  "/config/genwork.admin-server.acl\n"
                  "    " +
                  dir +
                  "/config/backup/init.conf\n"
                  "    " +
                  dir +
                  "/config/backup/obj.conf\n"
                  "    " +
                  dir +
                  "/config/backup/userclass.obj.conf\n"
                  "    " +
                  dir +
                  "/config/backup/server.xml\n"
                  "    " +
                  dir + "/config/backup/keyfile\n");
    // The user, a colon and a {SHA} digest, compared as the file's whole content.
    EXPECT_EQ(read_file(dir + "/config/admpw"), "admin:{SHA}3ZRwlSi7HIPQjzCI1AQ/R0KJH08=");
}

TEST_F(CreateCommandsTest, AnInstalledAdministrationServerIsLeftAlone) {
    std::vector<std::string> arguments = admin_arguments();
    // With --json added, the warning still goes to standard error and the result reports
    // "created": false.
    arguments.insert(arguments.end(), {"--installed-packages", "1:0:0:1", "--json"});
    ProgramRun run = run_carvelctl(arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "warning: nothing created: the package file " + root_ +
                           "/setup/installed.pkg marks the administration server as installed.\n");
    EXPECT_EQ(nlohmann::json::parse(run.out)["created"], false);
    // Not even the domain directory is made.
    EXPECT_FALSE(fs::exists(domain_));
}

// Every source gives the same password file, and the password shows nowhere.
TEST_F(CreateCommandsTest, ReadsTheAdministratorPasswordFromEachSource) {
    // One way of giving the password: its options, the settings that supply it, the mode of the
    // password file and the exact standard error expected.
    struct Source {
        std::vector<std::string> options;
        RunSettings settings;
        int file_mode;
        std::string warning;
    };
    std::string pw = install_.path("pw");
    // Mode 0644 only warns. The env and stdin rows still write the file but never name it on the
    // command line.
    const Source sources[] = {
        {{"--password-file", pw}, {}, 0600, ""},
        {{"--password-file", pw},
         {},
         0644,
         "warning: the password file " + pw +
             " can be read by other users (mode 0644); make it readable by its owner only "
             "(chmod 600).\n"},
        {{"--password-env", "ADMIN_PW"}, with_env("ADMIN_PW", "Geheim-1"), 0600, ""},
        {{"--password-stdin"}, with_input("Geheim-1\r\nsecond line\n"), 0600, ""},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.options.front() + " " + std::to_string(source.file_mode));
        // Each round clears the domain and the machine state, so the previous round's service
        // cannot clash.
        fs::remove_all(domain_);
        run_carvelctl({"remove-all"});
        // The first line is the password; the second line must be ignored.
        write_secret(pw, "Geheim-1\nnot the password\n", source.file_mode);
        std::vector<std::string> arguments = {"create-admin",  "--server-root", root_,
                                              "--domain-root", domain_,         "--doc-root",
                                              docs_,           "--admin-user",  "admin"};
        arguments.insert(arguments.end(), source.options.begin(), source.options.end());
        std::vector<std::string> tokens = token_arguments();
        arguments.insert(arguments.end(), tokens.begin(), tokens.end());
        // Unlike admin_arguments, no --port or --domain-name is given.
        arguments.insert(arguments.end(), {"--icu-lib", "/usr/lib/icu", "--perl-home", "/p"});
        ProgramRun run = run_carvelctl(arguments, source.settings);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, source.warning);
        EXPECT_EQ(run.out.find("Geheim"), std::string::npos);
        // All four sources yield this one file text, so only the first line, without its CR or LF,
        // becomes the password.
        EXPECT_EQ(read_file(domain_ + "/admin-server/config/admpw"),
                  "admin:{SHA}/1z0qviRleetA+wKGv+4qH2Os1w=");
    }
}

// A failing creation step of create-server: how it is provoked.
struct FailingStep {
    // Used as the test name suffix, so it must be a valid gtest name.
    const char* name;
    // Called with the server root and the instance path before the command runs.
    std::function<void(const std::string& root, const std::string& instance)> provoke;
    bool injected;  // a failure of the emulated machine (the child looks for it)
};

// Six steps: two fail inside the emulated machine and four change files of the test's install
// copy.
const FailingStep kFailingSteps[] = {
    {"ServiceCannotBeCreated",
     [](const std::string&, const std::string&) {
         // The emulated service creation call fails with the given code.
         machine_control::inject_failure({"CreateServiceA", 5});
     },
     true},
    {"RegistryValueCannotBeStored",
     [](const std::string&, const std::string&) {
         // The injected registry failure names the value InstanceName.
         machine_control::inject_failure({"RegSetValueExA", 5, "InstanceName"});
     },
     true},
    {"DocumentCannotBeWritten",
     [](const std::string&, const std::string& instance) {
         // A plain file where the document root goes.
         fs::path test_dir = fs::path(instance).parent_path().parent_path().parent_path();
         // Three steps up from domains/d1/s1 reach the install root, so this file takes the place
         // of docs_.
         write_file(test_dir.string() + "/docs", "not a directory\n");
     },
     false},
    {"MissingCertmap",
     [](const std::string& root, const std::string&) {
         // The templates are removed from the copy's server root, never from the sample
         // installation.
         fs::remove(root + "/lib/install/templates/certmap.conf");
     },
     false},
    {"MissingKeyfile",
     [](const std::string& root, const std::string&) {
         fs::remove(root + "/lib/install/templates/keyfile");
     },
     false},
    {"MissingDocumentList",
     [](const std::string& root, const std::string&) {
         fs::remove(root + "/lib/install/templates/docs.lst");
     },
     false},
};

class FailedCreateServer : public CreateCommandsTest,
                           public ::testing::WithParamInterface<FailingStep> {
  protected:
    // A machine state in use already, as on a machine with the product.
    void SetUp() override { ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0); }

    // Every entry below the domain and the document root, the services and
    // the registry, as one text.
    std::string picture() const {
        // The error_code form lists nothing for a missing tree or a file in a directory's place,
        // instead of throwing, as in DocumentCannotBeWritten.
        std::string text;
        for (const std::string& top : {domain_, docs_}) {
            std::error_code error;
            for (auto it = fs::recursive_directory_iterator(top, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                text += it->path().string() + "\n";
            }
        }
        return text + services() + run_carvelctl({"state", "registry"}).out;
    }

    RunSettings settings() const {
        // Only injected steps set the variable that makes the child look for injected failures.
        return GetParam().injected ? with_env("KORRIN_MACHINE_INJECTION", "1") : RunSettings{};
    }
};

TEST_P(FailedCreateServer, IsUndoneCompletely) {
    fs::create_directories(domain_);
    GetParam().provoke(root_, domain_ + "/s1");
    // Taken after provoking, so the provoked change is part of the picture the failed run must
    // restore.
    const std::string before = picture();
    ProgramRun run = run_carvelctl(server_arguments("s1", free_port()), settings());
    // Cleared before picture() runs carvelctl again, so those runs are not failed by the same
    // injection.
    machine_control::clear_injected_failures();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.find("warning:"), std::string::npos) << run.err;
    // The trees, the services and the registry must match exactly.
    EXPECT_EQ(picture(), before);
}

TEST_P(FailedCreateServer, KeepsAndListsItsRemainsWhenAsked) {
    fs::create_directories(domain_);
    GetParam().provoke(root_, domain_ + "/s1");
    std::vector<std::string> arguments = server_arguments("s1", free_port());
    // The exit status stays 1; the option only keeps the remains and lists them in a warning.
    arguments.push_back("--keep-on-failure");
    ProgramRun run = run_carvelctl(arguments, settings());
    machine_control::clear_injected_failures();
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(
        run.err.find("warning: left behind by the failed creation: " + domain_ + "/s1/logs\n"),
        std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_directory(domain_ + "/s1/logs"));
}

// One instance per step, each named by the step, for example
// Steps/FailedCreateServer.IsUndoneCompletely/MissingKeyfile.
INSTANTIATE_TEST_SUITE_P(Steps, FailedCreateServer, ::testing::ValuesIn(kFailingSteps),
                         [](const ::testing::TestParamInfo<FailingStep>& info) {
                             return std::string(info.param.name);
                         });

// --replace keeps the present configuration whole beside the new one, under
// a name no earlier replacement took, also within the same second.
TEST_F(CreateCommandsTest, ReplaceKeepsTheConfigurationUnderANameOfItsOwn) {
    fs::create_directories(domain_);
    const std::vector<std::string> arguments = server_arguments("s1", free_port());
    ASSERT_EQ(run_carvelctl(arguments).status, 0);
    ASSERT_EQ(run_carvelctl({"remove-instance", "s1", "d1"}).status, 0);  // its files stay
    // A marker that must show up in the kept copy and not in the new configuration.
    write_file(domain_ + "/s1/config/init.conf", "RqThrottle 512\n");
    // The names of this second and the next ones are taken already.
    const auto now = std::chrono::system_clock::now();
    std::vector<std::string> taken;
    // Creates config.replaced-<stamp> for this second and the two after it, each holding
    // "earlier". The stamp is UTC year, month, day, 'T', hours, minutes, seconds and 'Z'.
    for (int second = 0; second < 3; ++second) {
        const std::time_t time = std::chrono::system_clock::to_time_t(now) + second;
        char stamp[32] = {};
        // gmtime returns a shared buffer, which strftime uses at once.
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", std::gmtime(&time));
        taken.push_back(domain_ + "/s1/config.replaced-" + stamp);
        fs::create_directories(taken.back());
        write_file(taken.back() + "/init.conf", "earlier\n");
    }
    std::vector<std::string> replace = arguments;
    replace.push_back("--replace");
    ProgramRun run = run_carvelctl(replace);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string prefix = "warning: the previous configuration is kept whole in ";
    // rfind with position 0 returns 0 only when standard error starts with the prefix.
    ASSERT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    // The kept path runs from the end of the prefix up to the first ".\n".
    const std::string kept = run.err.substr(prefix.size(), run.err.find(".\n") - prefix.size());
    // The kept directory must have a name that none of the three pre-made directories took.
    EXPECT_EQ(std::count(taken.begin(), taken.end(), kept), 0) << kept;
    EXPECT_EQ(read_file(kept + "/init.conf"), "RqThrottle 512\n");
    for (const std::string& earlier : taken) {
        EXPECT_EQ(read_file(earlier + "/init.conf"), "earlier\n");
    }
    // The new configuration is made afresh, so the marker line is gone from it.
    EXPECT_NE(read_file(domain_ + "/s1/config/init.conf"), "RqThrottle 512\n");
}

}  // namespace
}  // namespace carvel::testing
