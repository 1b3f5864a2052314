// carvelctl.exe as an administrator runs it on Windows: a program of its own
// on the real registry and service manager. It makes a whole domain under
// "C:\Korrin Root" (the administration server and two server instances),
// lists it, removes one instance with its files, applies a domain file twice,
// and speaks the messages of the installation's real bundles in the locale of
// its environment.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "creation/instance_checks.h"
#include "fixtures/expected_server_files.h"
#include "fixtures/sample_specs.h"
#include "harness/check.h"
#include "semantics/win32_fixtures.h"
#include "winplatform/instance_registry.h"

namespace carvel::semantics {
namespace {

namespace fs = std::filesystem;

// The program under test, as a Windows path (scripts/test-wine.sh sets it).
constexpr const char* kCarvelctlVariable = "CARVELCTL_EXE";

struct Run {
    DWORD status = 0xFFFFFFFF;
    std::string output;  // standard output and standard error, as written
};

struct HandleClose {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// Runs carvelctl.exe with `arguments`, waits for it and collects what it
// wrote.
Run carvelctl(const std::string& arguments) {
    Run run;
    const char* program = std::getenv(kCarvelctlVariable);
    if (program == nullptr || *program == '\0') {
        run.output = std::string(kCarvelctlVariable) + " is not set";
        return run;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        return run;
    }
    std::unique_ptr<void, HandleClose> reader(read_end);
    std::unique_ptr<void, HandleClose> writer(write_end);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::string command = "\"" + std::string(program) + "\" " + arguments;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    if (!started) {
        run.output = "cannot start " + command;
        return run;
    }
    writer.reset();  // the child holds the only write end now
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        run.output.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &run.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return run;
}

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// The sample record of the native tests as a properties file, so that the
// files carvelctl.exe makes compare with the same expected texts.
constexpr const char* kSampleProperties =
    "icu_lib=/opt/icu/lib\n"
    "default_locale=en_US\n"
    "webservices_lib=/opt/ws/lib\n"
    "server_name=www.example.com\n"
    "domain_name=example.com\n"
    "java_home=/usr/lib/jvm/java\n"
    "mail_host=mail.example.com\n"
    "jms_port=7676\n"
    "jms_user=admin\n"
    "brk_bin=/opt/mq/bin\n"
    "brk_lib=/opt/mq/lib\n"
    "orb_port=3700\n"
    "install_config_root=/opt/korrin/setup\n";

// Paths as a Windows administrator types them, with backslashes: carvelctl
// makes every path absolute, which on Windows writes its separators so.
CHECK_CASE(CarvelctlExe, CreatesListsAndPurgesADomain) {
    REQUIRE(prepare_machine(Bundles::real));
    const std::string domains = "C:\\Korrin Domains";
    const std::string domain = domains + "\\d1";
    const std::string docs = domains + "\\docs";
    const std::string properties = std::string(kDomainsDir) + "/sample.properties";
    const std::string admin_password = std::string(kDomainsDir) + "/admin.pw";
    const std::string jms_password = std::string(kDomainsDir) + "/jms.pw";
    REQUIRE(fs::create_directories(kDomainsDir));
    REQUIRE(write_file(properties, kSampleProperties));
    REQUIRE(write_file(admin_password, "adminadmin\n"));
    REQUIRE(write_file(jms_password, "jms-secret\n"));
    const std::string common = "--from \"" + properties + "\" --server-root \"" + kServerRoot +
                               "\" --domain-root \"" + domain + "\" --jms-password-file \"" +
                               jms_password + "\" ";

    Run admin = carvelctl("create-admin " + common + "--perl-home /usr/lib/perl --port 8888 " +
                          "--doc-root \"" + docs + "\" --admin-user admin --password-file \"" +
                          admin_password + "\"");
    CHECK_EQ(admin.output.find("carvelctl:"), std::string::npos);
    REQUIRE(admin.status == 0);
    Run first = carvelctl("create-server " + common + "--server-id s1 --port 8080 --doc-root \"" +
                          docs + "\"");
    REQUIRE(first.status == 0);
    Run second = carvelctl("create-server " + common + "--server-id s2 --port 8081 --doc-root \"" +
                           domains + "\\docs2\"");
    REQUIRE(second.status == 0);

    const InstanceSpec spec =
        testing::sample_server_spec(kServerRoot, domain.c_str(), docs.c_str());
    check_sample_server(domain + "/s1", docs, spec);
    check_sample_admin(domain + "/admin-server", domain);

    Run list = carvelctl("list --json --domain-root \"" + domain + "\"");
    REQUIRE(list.status == 0);
    const nlohmann::json answer = nlohmann::json::parse(list.output, nullptr, false);
    REQUIRE(answer.is_object() && answer.contains("instances"));
    const nlohmann::json& listed = answer["instances"];
    std::vector<std::string> rows;
    for (const nlohmann::json& instance : listed) {
        rows.push_back(instance.value("server_id", "") + " " + instance.value("http_port", "") +
                       " " + instance.value("service_name", ""));
    }
    std::sort(rows.begin(), rows.end());
    CHECK_EQ(rows, (std::vector<std::string>{
                       std::string("admin-server 8888 ") + kAdminService,
                       std::string("s1 8080 ") + kServerService,
                       std::string("s2 8081 ") + kSecondService,
                   }));

    Run removal = carvelctl("remove-instance s2 --domain-root \"" + domain + "\" --purge");
    CHECK_EQ(removal.status, static_cast<DWORD>(0));
    CHECK(uninstalled_soon(kSecondService));
    CHECK(!key_present(instance_key_path(kSecondService)));
    CHECK(!fs::exists(domain + "/s2"));
    // The others stay as they were.
    CHECK(installed(kServerService));
    CHECK(installed(kAdminService));
    CHECK_EQ(tree(domain + "/s1"), testing::expected_server_tree());
}

// A domain file with Windows paths (TOML literal strings keep backslashes as
// written): apply makes the domain, a second apply and a plan find the files
// that Windows wrote (CR LF line ends) just as the file describes them.
CHECK_CASE(CarvelctlExe, AppliesADomainFileOnceAndThenFindsNothingToDo) {
    REQUIRE(prepare_machine(Bundles::real));
    const std::string domain = "C:\\Korrin Domains\\d1";
    const std::string file = std::string(kDomainsDir) + "/domain.toml";
    const std::string admin_password = std::string(kDomainsDir) + "/admin.pw";
    const std::string jms_password = std::string(kDomainsDir) + "/jms.pw";
    REQUIRE(fs::create_directories(kDomainsDir));
    REQUIRE(write_file(admin_password, "adminadmin\n"));
    REQUIRE(write_file(jms_password, "jms-secret\n"));
    REQUIRE(write_file(file, std::string("server_root = '") + kServerRoot + "'\n" +
                                 "domain_root = '" + domain +
                                 "'\n"
                                 "[defaults]\n"
                                 "server_name = \"www.example.com\"\n"
                                 "java_home = 'C:\\Java\\jdk17'\n"
                                 "jms_port = 7676\n"
                                 "jms_user = \"admin\"\n"
                                 "jms_password_file = '" +
                                 jms_password +
                                 "'\n"
                                 "[admin]\n"
                                 "admin_user = \"admin\"\n"
                                 "admin_password_file = '" +
                                 admin_password +
                                 "'\n"
                                 "port = 8888\n"
                                 "doc_root = 'C:\\Korrin Domains\\docs'\n"
                                 "[[instance]]\n"
                                 "server_id = \"s1\"\n"
                                 "port = 8080\n"
                                 "doc_root = 'C:\\Korrin Domains\\docs'\n"));

    Run applied = carvelctl("apply --json \"" + file + "\"");
    REQUIRE(applied.status == 0);
    CHECK(installed(kAdminService));
    CHECK(installed(kServerService));
    CHECK(fs::is_regular_file(domain + "\\s1\\config\\server.xml"));

    const fs::file_time_type written = fs::last_write_time(domain + "\\s1\\config\\server.xml");
    Run again = carvelctl("apply --json \"" + file + "\"");
    CHECK_EQ(again.status, static_cast<DWORD>(0));
    const nlohmann::json answer = nlohmann::json::parse(again.output, nullptr, false);
    REQUIRE(answer.is_object() && answer.contains("changed"));
    CHECK_EQ(answer["changed"].get<bool>(), false);
    CHECK(fs::last_write_time(domain + "\\s1\\config\\server.xml") == written);
    Run plan = carvelctl("plan \"" + file + "\"");
    CHECK_EQ(plan.status, static_cast<DWORD>(0));
    CHECK_EQ(plan.output.find("differs"), std::string::npos);
}

// A refusal reads in the language of the machine's locale, from the real
// bundles of the installation. The locale of a Windows user cannot be changed
// for one program: scripts/test-wine.sh runs this case once in an English and
// once in a German Wine session (LANG=de_DE.UTF-8) and names the language it
// expects in CARVEL_EXPECTED_LANGUAGE.
CHECK_CASE(CarvelctlExe, SpeaksTheLanguageOfTheMachine) {
    REQUIRE(prepare_machine(Bundles::real));
    const char* expected = std::getenv("CARVEL_EXPECTED_LANGUAGE");
    const std::string language = expected != nullptr && *expected != '\0' ? expected : "en";
    const std::map<std::string, std::string> texts = {
        {"en",
         "carvelctl: The server identifier contains the character \";\", which is not allowed. "
         "Slashes, blanks, quotes and shell special characters cannot be part of a directory "
         "name here."},
        {"de",
         "carvelctl: Die Serverkennung enth\xC3\xA4lt das unzul\xC3\xA4ssige Zeichen \";\". "
         "Schr\xC3\xA4gstriche, Leerzeichen, Anf\xC3\xBChrungszeichen und Shell-Sonderzeichen "
         "sind in diesem Verzeichnisnamen nicht erlaubt."},
    };
    REQUIRE(texts.count(language) == 1);
    // The session really is in that language, or the comparison proves nothing.
    wchar_t locale[LOCALE_NAME_MAX_LENGTH] = {};
    REQUIRE(GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH) > 0);
    CHECK_EQ(std::string(locale, locale + 2), language);

    Run run = carvelctl(std::string("create-server --server-root \"") + kServerRoot +
                        "\" --domain-root \"" + kDomainsDir +
                        "/d1\" --server-id \"bad;id\" --doc-root \"" + kDomainsDir + "/docs\"");
    CHECK_EQ(run.status, static_cast<DWORD>(1));
    std::string output = run.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    CHECK_EQ(output, texts.at(language));
    CHECK(!fs::exists(std::string(kDomainsDir) + "/d1"));
}

}  // namespace
}  // namespace carvel::semantics
