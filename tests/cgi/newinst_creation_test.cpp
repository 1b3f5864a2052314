// newinst creating instances: the result page, what is on disk and in the
// machine state, simultaneous requests, a failure after the tree exists, and
// a machine state that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"
#include "newinst_fixture.h"
#include "winplatform/posix/machine_state_control.h"
#include "winplatform/service_control.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// Builds the exact output of a successful creation: the shared header block with no Status line,
// the blank line that ends the headers, then the page. The description is spliced in as given, so
// callers pass it already escaped, as the program must print it. The link is /https- followed by
// the identifier, so for web1 it is /https-web1/bin/index.
std::string expected_result(const std::string& description, const std::string& server_id) {
    return std::string(kPageHeaders) +
           "\n"
           "<!DOCTYPE html>\n"
           "<html>\n"
           "<head>\n"
           "<meta charset=\"utf-8\">\n"
           "<title>New Server Instance Created</title>\n"
           "</head>\n"
           "<body>\n"
           "<h1>New Server Instance Created</h1>\n"
           "<p id=\"description\">\n" +
           description +
           "</p>\n"
           "<p>The instance is registered as a service and has its configuration files, backups "
           "and document root.</p>\n"
           "<p>\n"
           "<a href=\"/https-" +
           server_id +
           "/bin/index\">Configure your new server...</a>\n"
           "</p>\n"
           "</body>\n"
           "</html>\n";
}

// Checks one created instance: each of the nine listed files must be a regular file under dir, the
// backup list must hold an entry that starts with init.conf and a colon, and the named service
// must be registered.
void expect_complete_instance(const std::string& dir, const std::string& service) {
    for (const char* file : {"config/init.conf", "config/obj.conf", "config/server.xml",
                             "config/korrin-acc.xml", "config/dbswitch.conf", "config/mime.types",
                             "config/keyfile", "bin/startserv.bat", "bin/stopserv.bat"}) {
        EXPECT_TRUE(fs::is_regular_file(dir + "/" + file)) << file;
    }
    EXPECT_NE(read_file(dir + "/config/backup/backups.conf").find("init.conf:"), std::string::npos);
    EXPECT_TRUE(service_exists(service.c_str())) << service;
}

// Keeps the names that begin with broken., where a failed creation's tree is moved. rfind with
// start position 0 can match only at the beginning, so it works as a starts-with test; input order
// is kept, so sorted input gives sorted output.
std::vector<std::string> broken_entries(const std::vector<std::string>& entries) {
    std::vector<std::string> broken;
    for (const std::string& entry : entries) {
        if (entry.rfind("broken.", 0) == 0) {
            broken.push_back(entry);
        }
    }
    return broken;
}

// mtahost=+++ decodes to three blanks, which the form accepts, and dns=nolog is the middle lookup
// setting; the page must match byte for byte, including the <p> that ends the description.
TEST_F(NewinstTest, SubmissionCreatesTheInstanceAndShowsTheResultPage) {
    std::string body =
        "servname=www.example.com&servport=8080&servid=web1&mtahost=+++&dns=nolog"
        "&docroot=" +
        doc_root();
    CgiResponse response = post(body);
    EXPECT_EQ(response.exit_code, 0);
    EXPECT_TRUE(response.has_one_header_block()) << response.output;
    EXPECT_EQ(response.output,
              expected_result("Created new server <b>www.example.com (web1)</b>, listening to "
                              "<b>port 8080</b>, and serving documents from the <b>" +
                                  doc_root() + "</b> directory.<p>",
                              "web1"));
    // The directory carries the bare identifier under the server root, while the link on the page
    // puts https- in front of it.
    std::string dir = install_.server_root() + "/web1";
    expect_complete_instance(dir, service_of("web1"));
    // "nolog" resolves names without logging them.
    EXPECT_NE(read_file(dir + "/config/init.conf").find("\nDNS on\n"), std::string::npos);
    // The other half of nolog is in obj.conf, which must carry the iponly=1 option.
    EXPECT_NE(read_file(dir + "/config/obj.conf").find(" iponly=1"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(doc_root()));
}

// Every slash of the document root becomes a backslash before posting, yet the page must show the
// slash form and that directory must exist. The server name decodes to a script element and must
// come out with &lt; and &gt;. The body has no mtahost field at all.
TEST_F(NewinstTest, BackslashesOfTheDocumentRootBecomeSlashesAndMarkupShowsAsText) {
    std::string windows_docs = doc_root();
    for (char& c : windows_docs) {
        c = c == '/' ? '\\' : c;
    }
    std::string body =
        "servname=%3Cscript%3Ealert(1)%3C/script%3E&servport=80&servid=web1&dns=off"
        "&docroot=" +
        windows_docs;
    CgiResponse response = post(body);
    EXPECT_EQ(response.output,
              expected_result("Created new server <b>&lt;script&gt;alert(1)&lt;/script&gt; "
                              "(web1)</b>, listening to <b>port 80</b>, and serving documents "
                              "from the <b>" +
                                  doc_root() + "</b> directory.<p>",
                              "web1"));
    EXPECT_TRUE(fs::is_directory(doc_root()));
}

// The body is exactly 65536 bytes: filler= takes 7, the form with its leading & takes form.size(),
// and the x run fills the remaining 65536 - 7 - form.size(). The unknown filler field is ignored
// and the instance is still made; one byte more is refused in LargeBodyTest.
TEST_F(NewinstTest, BodyOfExactlyTheLimitIsReadWhole) {
    std::string form = "&" + valid_form("web1");
    std::string body = "filler=" + std::string(64 * 1024 - 7 - form.size(), 'x') + form;
    ASSERT_EQ(body.size(), 64u * 1024);
    CgiResponse response = post(body);
    EXPECT_EQ(response.header("Content-type"), "text/html; charset=utf-8")
        << response.output.substr(0, 300);
    expect_complete_instance(install_.server_root() + "/web1", service_of("web1"));
}

// The first post must succeed before the second is judged; the refusal is a 409 whose paragraph
// keeps the two blanks after the first sentence.
TEST_F(NewinstTest, SecondRequestForAnIdentifierIsRefused) {
    ASSERT_EQ(post(valid_form("web1")).header("Content-type"), "text/html; charset=utf-8");
    CgiResponse again = post(valid_form("web1"));
    EXPECT_EQ(again.header("Status"), "409 Conflict");
    EXPECT_EQ(element_text(again.body(), "p"),
              "The given server identifier is already in use.  Please pick another.");
}

// Starts all requests before reading any answer.
std::vector<CgiResponse> run_together(
    const NewinstTest& test, const std::vector<std::string>& bodies,
    const std::function<CgiEnvironment(const std::string&)>& env) {
    std::vector<std::unique_ptr<CgiProcess>> processes;
    for (const std::string& body : bodies) {
        // Each environment is built from its own body, so every request announces its own
        // CONTENT_LENGTH.
        processes.push_back(std::make_unique<CgiProcess>(CARVEL_NEWINST, env(body), body));
    }
    std::vector<CgiResponse> responses;
    for (auto& process : processes) {
        // Answers are collected in start order, so responses[i] belongs to bodies[i].
        responses.push_back(process->finish());
    }
    (void)test;
    return responses;
}

// Of simultaneous requests for one instance one creates it, the others are
// refused as in use; every answer has one header block.
void expect_one_created(const std::vector<CgiResponse>& responses, int refusals) {
    int created = 0;
    int refused = 0;
    for (const CgiResponse& response : responses) {
        EXPECT_TRUE(response.has_one_header_block()) << response.output;
        // A successful creation prints no Status header, so an empty Status counts as created; the
        // bool adds 0 or 1.
        created += response.header("Status").empty();
        refused += response.header("Status") == "409 Conflict";
    }
    // Any outcome other than creation or 409, such as a 500, leaves the refused count short: 8
    // requests with one 500 give 6 refusals instead of 7.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(refused, refusals);
}

// Eight identical posts race for web1: one builds it, seven are refused, and no broken. entry may
// appear, so the losers are turned away before they build a tree that would have to be moved
// aside.
TEST_F(NewinstTest, EightSimultaneousRequestsForOneIdentifierCreateItOnce) {
    std::vector<std::string> bodies(8, valid_form("web1"));
    expect_one_created(
        run_together(*this, bodies,
                     [&](const std::string& body) { return post_environment(body); }),
        7);
    expect_complete_instance(install_.server_root() + "/web1", service_of("web1"));
    EXPECT_TRUE(broken_entries(server_root_entries()).empty());
}

// The service manager does not tell "qa" from "QA", nor "été" from "Été":
// one of them is created, the others are in use, and nothing is built only
// to fail.
TEST_F(NewinstTest, IdentifiersDifferingInCaseOnlyAreOneInstance) {
    // Each group is raced on its own; the second spells its identifiers as percent-encoded UTF-8,
    // so letter case is compared beyond ASCII.
    const std::vector<std::vector<std::string>> groups = {
        {"qa", "Qa", "qA", "QA"},
        {"%C3%A9t%C3%A9", "%C3%89t%C3%A9", "%C3%89T%C3%89"},  // été, Été, ÉTÉ
    };
    for (const std::vector<std::string>& ids : groups) {
        std::vector<std::string> bodies;
        for (const std::string& id : ids) {
            bodies.push_back(valid_form(id));
        }
        expect_one_created(
            run_together(*this, bodies,
                         [&](const std::string& body) { return post_environment(body); }),
            static_cast<int>(ids.size()) - 1);
    }
    EXPECT_TRUE(broken_entries(server_root_entries()).empty());
}

// Distinct identifiers must not block each other: each of the eight answers is a form page and
// each instance is complete.
TEST_F(NewinstTest, EightSimultaneousRequestsForEightIdentifiersCreateEight) {
    std::vector<std::string> bodies;
    for (int i = 1; i <= 8; ++i) {
        bodies.push_back(valid_form("web" + std::to_string(i)));
    }
    auto responses = run_together(*this, bodies,
                                  [&](const std::string& body) { return post_environment(body); });
    for (const CgiResponse& response : responses) {
        EXPECT_EQ(response.header("Content-type"), "text/html; charset=utf-8") << response.output;
    }
    for (int i = 1; i <= 8; ++i) {
        std::string id = "web" + std::to_string(i);
        expect_complete_instance(install_.server_root() + "/" + id, service_of(id));
    }
    EXPECT_TRUE(broken_entries(server_root_entries()).empty());
}

TEST_F(NewinstTest, FailureAfterTheTreeExistsMovesOnlyThisInstanceAside) {
    // A directory named like web1's link prefix holds a live file; the failed creations must leave
    // it untouched, since only this request's tree may be moved aside.
    std::string unrelated = install_.server_root() + "/https-web1";
    fs::create_directories(unrelated + "/config");
    write_file(unrelated + "/config/live.conf", "live instance\n");
    // The program sees the injected failures of this test only when asked to.
    setenv("KORRIN_MACHINE_INJECTION", "1", 1);
    // Once before the service exists, once after it was made (its registration
    // is taken back, so the identifier stays free).
    struct Attempt {
        // aside is the directory name the failed tree must end up under, failure the call to break
        // with its error, message the expected start of the page's paragraph.
        const char* aside;
        machine_control::InjectedFailure failure;
        const char* message;
    };
    // The second tree goes to broken.web1.2 because the first attempt already took broken.web1;
    // its failure hits RegSetValueExA only for the InstanceName value.
    const Attempt attempts[] = {
        {"broken.web1",
         {"CreateServiceA", ERROR_ACCESS_DENIED},
         "ERR_INSTALL_SERVICE|Korrin Orbital 7 (:web1)|5"},
        {"broken.web1.2",
         {"RegSetValueExA", ERROR_ACCESS_DENIED, "InstanceName"},
         "ERR_SET_REGISTRY_KEYS|"},
    };
    for (const Attempt& attempt : attempts) {
        // ASSERT stops the test when a failure cannot be armed, since the rest would then check a
        // normal creation.
        ASSERT_TRUE(machine_control::inject_failure(attempt.failure));
        CgiResponse response = post(valid_form("web1"));
        EXPECT_TRUE(response.has_one_header_block()) << response.output;
        EXPECT_EQ(response.header("Status"), "500 Internal Server Error");
        const std::string aside = install_.server_root() + "/" + attempt.aside;
        const std::string message = element_text(response.body(), "p");
        // rfind at position 0 is a prefix test: the paragraph starts with the message key and its
        // arguments and goes on to name the aside directory.
        EXPECT_EQ(message.rfind(attempt.message, 0), 0u) << message;
        EXPECT_NE(message.find(" The files of the failed creation are in " + aside + "."),
                  std::string::npos)
            << message;
        // After either failure web1 is gone, its tree with config sits under the aside name, and
        // no service stays registered.
        EXPECT_FALSE(exists(install_.server_root() + "/web1"));
        EXPECT_TRUE(fs::is_directory(aside + "/config")) << aside;
        EXPECT_FALSE(service_exists(service_of("web1").c_str()));
    }
    std::vector<std::string> expected = {"broken.web1", "broken.web1.2"};
    EXPECT_EQ(broken_entries(server_root_entries()), expected);
    EXPECT_EQ(read_file(unrelated + "/config/live.conf"), "live instance\n");
    unsetenv("KORRIN_MACHINE_INJECTION");
    // The identifier is free again for a creation that succeeds.
    EXPECT_EQ(post(valid_form("web1")).header("Content-type"), "text/html; charset=utf-8");
}

TEST_F(NewinstTest, UnopenableMachineStateGetsAClearPageAndNothingIsCreated) {
    // An empty regular file named not-a-directory makes every path beneath it unopenable, because
    // a file cannot hold entries.
    write_file(install_.path("not-a-directory"), "");
    std::string state = install_.path("not-a-directory/machine-state.db");
    std::string body = valid_form("web1");
    CgiEnvironment env = post_environment(body);
    env["KORRIN_MACHINE_STATE"] = state;
    // run is used directly because post() would build the environment again with the fixture's own
    // machine-state path.
    CgiResponse response = run(env, body);
    EXPECT_TRUE(response.has_one_header_block()) << response.output;
    EXPECT_EQ(response.header("Status"), "500 Internal Server Error");
    EXPECT_EQ(element_text(response.body(), "h1"), "Machine state");
    std::string message = element_text(response.body(), "p");
    EXPECT_EQ(message.rfind("The new server cannot be registered: the machine state file " + state +
                                " (set by KORRIN_MACHINE_STATE) cannot be opened for writing",
                            0),
              0u)
        << message;
    // The refusal comes before anything is made: the server root is as the fixture found it and no
    // document root exists.
    EXPECT_EQ(server_root_entries(), initial_entries_);
    EXPECT_FALSE(exists(doc_root()));
}

}  // namespace
}  // namespace carvel::testing
