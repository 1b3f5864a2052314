// newinst as a process: dispatch on the request method, the form page with
// its defaults and document switch, every field error in its order, the
// credits redirect, and hostile input.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "newinst_fixture.h"
#include "winplatform/service_control.h"

namespace carvel::testing {
namespace {

// The whole form page as install.html renders with the defaults: full
// documentation, or express mode when a query string is present.
std::string expected_form(bool express) {
    // Assembles the exact output for one mode. Full mode links the document switch to index?0 with
    // b-open.gif and keeps every help line; express mode links to plain index with b-clsd.gif and
    // drops each help line, newline included, through the help lambda.
    std::string full = express ? "" : "x";
    auto help = [&](const std::string& line) { return express ? std::string() : line + "\n"; };
    const char* query = express ? "" : "?0";
    const char* icon = express ? "b-clsd.gif" : "b-open.gif";
    // The two switch cells differ only in the <tr> that opens the row.
    std::string doc_cell = std::string("<tr><td rowspan=2><a href=index") + query +
                           "><img src=\"../icons/" + icon +
                           "\" border=2 alt=\"\" width=55 height=26></td>\n";
    std::string doc_cell_right = std::string("<td rowspan=2><a href=index") + query +
                                 "><img src=\"../icons/" + icon +
                                 "\" border=2 alt=\"\" width=55 height=26></td>\n";
    // Apart from the mode, every value is a default: servname is SERVER_NAME, the port 80,
    // identifier and document root empty, the mail host a placeholder text, dns off checked, and
    // the Help link is built from SERVER_URL.
    return std::string(kPageHeaders) +
           std::string(
               "\n"
               "<!DOCTYPE html>\n"
               "<html>\n"
               "<head>\n"
               "<meta charset=\"utf-8\">\n"
               "<title>Create a New Server Instance</title>\n"
               "</head>\n"
               "<body>\n"
               "<h1>Create a New Server Instance</h1>\n"
               "<center><table border=2 width=95%>\n") +
           doc_cell + "<td width=100% align=center rowspan=2><b>" +
           (express ? "Express mode" : "Full docs") + "</b></td>\n" + doc_cell_right +
           "</tr></table></center>\n"
           "<form method=\"post\" action=\"newinst\">\n" +
           help(
               "<p>Fill in the settings of the new server instance and press OK. The instance "
               "is created under the server root of this installation, in a directory named "
               "after its identifier.</p>") +
           "<table>\n"
           "<tr><td><b>Server Name:</b></td><td>\n"
           "<input type=\"text\" name=\"servname\" value=\"admin.example\" size=40>\n"
           "</td></tr>\n" +
           help(
               "<tr><td colspan=2>The full host name of the machine, as clients reach "
               "it.</td></tr>") +
           "<tr><td><b>Server Port:</b></td><td>\n"
           "<input type=\"text\" name=\"servport\" value=\"80\" size=40>\n"
           "</td></tr>\n" +
           help(
               "<tr><td colspan=2>The TCP port the server listens to, a number from 1 to "
               "65535.</td></tr>") +
           "<tr><td><b>Server Identifier:</b></td><td>\n"
           "<input type=\"text\" name=\"servid\" value=\"\" size=40>\n"
           "</td></tr>\n" +
           help(
               "<tr><td colspan=2>A short name of the instance; it names its directory and "
               "its service.</td></tr>") +
           "<tr><td><b>Mail Server:</b></td><td>\n"
           "<input type=\"text\" name=\"mtahost\" value=\"name-of-mail-server\" size=40>\n"
           "</td></tr>\n"
           "<tr><td><b>DNS Lookups:</b></td><td>\n"
           "<hr width=80%><input type=\"radio\" name=\"dns\" value=\"on\">\n"
           "on\n"
           "<input type=\"radio\" name=\"dns\" value=\"nolog\">\n"
           "on, but not for the access log\n"
           "<input type=\"radio\" name=\"dns\" value=\"off\" checked>\n"
           "off\n"
           "</td></tr>\n" +
           help(
               "<tr><td colspan=2>Whether the server resolves client addresses to host "
               "names.</td></tr>") +
           "<tr><td><b>Document Root:</b></td><td>\n"
           "<input type=\"text\" name=\"docroot\" value=\"\" size=40>\n"
           "</td></tr>\n" +
           help(
               "<tr><td colspan=2>The absolute path of the directory that holds the "
               "documents.</td></tr>") +
           "</table>\n"
           "<table border=2 width=100%><tr>\n"
           "<td width=33% align=center><input type=submit value=\"   OK   \"></td>\n"
           "<td width=34% align=center><input type=reset value=\" Reset \"></td>\n"
           "<td width=33% align=center><input type=button value=\"  Help  \" "
           "onclick=\"var hwin=window.open('', 'installhelpwin', "
           "'resizable=1,width=400,height=500,scrollbars=1'); "
           "hwin.location='http://admin.example:8888/https-admserv/bin/tutor?index'\"></td>\n"
           "</tr></table>\n"
           "</form>\n"
           "</body>\n"
           "</html>\n";
}

// An absent REQUEST_METHOD and an empty one both make the program exit with 0 and print nothing,
// not even a header block.
TEST_F(NewinstTest, WithoutRequestMethodWritesNothing) {
    for (const char* method : {static_cast<const char*>(nullptr), ""}) {
        CgiEnvironment env = environment("GET");
        // The null entry maps to nullopt, the variable's absence; the empty string is a value that
        // is set but empty.
        env["REQUEST_METHOD"] = method ? std::optional<std::string>(method) : std::nullopt;
        CgiResponse response = run(env);
        EXPECT_EQ(response.exit_code, 0);
        EXPECT_EQ(response.output, "");
    }
}

// Every method other than POST gets the full form, and the match is case-sensitive, so lowercase
// post is treated like GET.
TEST_F(NewinstTest, EveryMethodButPostGetsTheWholeForm) {
    for (const char* method : {"GET", "HEAD", "PUT", "post", "DELETE"}) {
        CgiResponse response = run(environment(method));
        EXPECT_EQ(response.exit_code, 0) << method;
        EXPECT_EQ(response.output, expected_form(false)) << method;
    }
    // Showing the form never touches the server root.
    EXPECT_EQ(server_root_entries(), initial_entries_);
}

// A QUERY_STRING that is set, even to the empty string, switches to express mode; environment()
// sets none, which gives full mode.
TEST_F(NewinstTest, AnyQueryStringSwitchesToExpressMode) {
    for (const char* query : {"", "a=b"}) {
        CgiEnvironment env = environment("GET");
        env["QUERY_STRING"] = query;
        EXPECT_EQ(run(env).output, expected_form(true)) << '"' << query << '"';
    }
}

// SERVER_NAME becomes the servname default inside an HTML attribute and must be entity-escaped;
// SERVER_URL goes into a single-quoted JavaScript string of the Help button, where ' ( ) must
// become %27 %28 %29 so they cannot end the string.
TEST_F(NewinstTest, FormShowsTheAdministrationHostEscaped) {
    CgiEnvironment env = environment("GET");
    env["SERVER_NAME"] = "\"><script>alert(1)</script>";
    env["SERVER_URL"] = "http://x/'-alert(2)-'";
    CgiResponse response = run(env);
    EXPECT_NE(response.body().find("name=\"servname\" value=\"&quot;&gt;&lt;script&gt;alert(1)"
                                   "&lt;/script&gt;\""),
              std::string::npos);
    EXPECT_NE(response.body().find("hwin.location='http://x/%27-alert%282%29-%27/https-admserv/bin/"
                                   "tutor?index'"),
              std::string::npos);
    // No unescaped script element may appear anywhere in the body.
    EXPECT_EQ(response.body().find("<script>"), std::string::npos);
}

// One refused post: its body, with DOCS for the document root, the expected Status value, the
// page's h1 title, and its paragraph exactly as printed, entities included.
struct FieldError {
    std::string body;
    const char* status;
    const char* title;
    std::string message;
};

// Names the case by its body in the test list.
void PrintTo(const FieldError& error, std::ostream* out) {
    *out << '"' << error.body << '"';
}

// A sanitizer's own shadow memory comes on top of what the program uses.
#if defined(CARVEL_SANITIZED)
constexpr long kPeakMemoryBoundKib = 64 * 1024;
#else
// In KiB, so 16 MiB, well below the 50 MiB bodies of the large-body cases: a program that buffered
// them could not pass.
constexpr long kPeakMemoryBoundKib = 16 * 1024;
#endif

// Given for any servport that is present but not a plain number in range, the empty value
// included; only a missing servport gets the request for a port number.
const char* const kBadPort =
    "The port must be a decimal number from 1 to 65535, without leading zeros.";
// Given for relative paths, a backslash path and the empty value; a missing docroot gets the
// request to specify a directory instead.
const char* const kRelativeDocRoot =
    "The document root must be an absolute path, starting with &quot;/&quot; (for example "
    "/var/www/docs).";
// Given for a dns value that is not exactly on, nolog or off, so on followed by a tab falls here
// rather than under the control-character message; a missing dns has its own message.
const char* const kUnknownDnsLevel =
    "Please choose one of the three settings of hostname resolution: on, on but not for the "
    "access log, or off.";

// The offending character is named as it appears in the HTML, so < shows as &lt;.
std::string not_in_identifier(const std::string& character) {
    return "Server Identifier cannot contain &quot;" + character +
           "&quot;: it names a directory and a service, where slashes, blanks, quotes and shell "
           "special characters do not belong.";
}

// Runs the same post-and-check test once for each FieldError below.
class FieldErrorTest : public NewinstTest, public ::testing::WithParamInterface<FieldError> {};

// Each case must be answered with exit code 0, its status, the common headers, the field's title
// and message, and nothing created: no new server root entry, no document root, no service.
TEST_P(FieldErrorTest, AnswersWithTheFieldsErrorPageAndCreatesNothing) {
    const FieldError& error = GetParam();
    std::string body = error.body;
    // Parameters exist before any fixture does, so the first DOCS is replaced here by this test's
    // document root.
    size_t docs = body.find("DOCS");
    if (docs != std::string::npos) {
        body.replace(docs, 4, doc_root());
    }
    CgiResponse response = post(body);
    EXPECT_EQ(response.exit_code, 0);
    // Status and the other headers must form a single block before the body, error pages included.
    EXPECT_TRUE(response.has_one_header_block()) << response.output;
    EXPECT_EQ(response.header("Status"), error.status);
    EXPECT_EQ(response.header("Content-type"), "text/html; charset=utf-8");
    // The framing and sniffing headers come with error pages too, not just with the form.
    EXPECT_EQ(response.header("X-Frame-Options"), "DENY");
    EXPECT_EQ(response.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(element_text(response.body(), "h1"), error.title);
    // The whole text of the first paragraph must equal the message, entities included.
    EXPECT_EQ(element_text(response.body(), "p"), error.message);
    EXPECT_EQ(server_root_entries(), initial_entries_);
    EXPECT_FALSE(exists(doc_root()));
    EXPECT_FALSE(service_exists(service_of("web1").c_str()));
}

// Each early body holds the fields up to the one that fails and often stops there, so the titles
// show the order of checks: server name, port, identifier, DNS level, document root.
// servname=h&servport=0&servid=web1 lacks dns and docroot yet is refused for the port, and lib is
// refused as in use before the missing fields after it count. Typed bad values follow; 241 i's is
// one past the 240-character limit.
INSTANTIATE_TEST_SUITE_P(
    InOrder, FieldErrorTest,
    ::testing::Values(
        FieldError{"", "400 Bad Request", "Server Name", "Please give a hostname for your server."},
        FieldError{"servport=80&servid=web1&dns=off&docroot=DOCS", "400 Bad Request", "Server Name",
                   "Please give a hostname for your server."},
        FieldError{"servname=h&servid=web1&dns=off&docroot=DOCS", "400 Bad Request", "Server Port",
                   "Please give a port number to run on."},
        FieldError{"servname=h&servport=http&servid=web1&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Port", kBadPort},
        FieldError{"servname=h&servport=0&servid=web1", "400 Bad Request", "Server Port", kBadPort},
        FieldError{"servname=h&servport=65536&servid=web1", "400 Bad Request", "Server Port",
                   kBadPort},
        FieldError{"servname=h&servport=&servid=web1", "400 Bad Request", "Server Port", kBadPort},
        FieldError{"servname=h&servport=80&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Identifier", "Please give your server a short identifier."},
        FieldError{"servname=h&servport=80&servid=&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Identifier", "Please give your server a short identifier."},
        FieldError{"servname=h&servport=80&servid=9lives&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Identifier", "Server Identifier cannot start with a digit."},
        // "lib" is a directory of the installation: in use, before the later fields.
        FieldError{"servname=h&servport=80&servid=lib", "409 Conflict", "Server Identifier",
                   "The given server identifier is already in use.  Please pick another."},
        FieldError{"servname=h&servport=80&servid=web1&mtahost=+++&docroot=DOCS", "400 Bad Request",
                   "DNS level",
                   "Please choose how often you want hostname resolutions to take place."},
        FieldError{"servname=h&servport=80&servid=web1&dns=off", "400 Bad Request", "Document Root",
                   "Please specify a directory to contain your documents."},
        // Typed fields are refused under their own title, before any lookup:
        // a path outside the server root answers like any other bad name.
        FieldError{"servname=h&servport=80&servid=a+b&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Identifier", not_in_identifier(" ")},
        FieldError{"servname=h&servport=80&servid=%3Cx%3E&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Identifier", not_in_identifier("&lt;")},
        FieldError{"servname=h&servport=80&servid=..%2F..%2F..%2F..%2Fetc%2Fshadow",
                   "400 Bad Request", "Server Identifier", not_in_identifier("/")},
        FieldError{"servname=h&servport=80&servid=..%2F..%2F..%2F..%2Fetc%2Fnope",
                   "400 Bad Request", "Server Identifier", not_in_identifier("/")},
        FieldError{"servname=h&servport=80&servid=..%5C..%5Clib", "400 Bad Request",
                   "Server Identifier", not_in_identifier("\\")},
        FieldError{"servname=h&servport=80&servid=..", "400 Bad Request", "Server Identifier",
                   "Server Identifier cannot be &quot;.&quot; or &quot;..&quot;: it needs a "
                   "directory of its own."},
        FieldError{"servname=h&servport=80&servid=web.", "400 Bad Request", "Server Identifier",
                   "Server Identifier cannot end in a dot, which Windows drops from directory "
                   "names."},
        FieldError{"servname=h&servport=80&servid=Com3.txt", "400 Bad Request", "Server Identifier",
                   "Server Identifier cannot be a name Windows keeps for a device (CON, PRN, AUX, "
                   "NUL, COM1 to COM9, LPT1 to LPT9, also with an extension)."},
        FieldError{"servname=h&servport=80&servid=" + std::string(241, 'i'), "400 Bad Request",
                   "Server Identifier", "Server Identifier can be at most 240 characters long."},
        FieldError{"servname=h&servport=80&servid=a%0Ab", "400 Bad Request", "Server Identifier",
                   "Server Identifier cannot contain a control character, such as a line break "
                   "or a tab."},
        FieldError{"servname=h&servport=80&servid=web1&dns=off&docroot=docs", "400 Bad Request",
                   "Document Root", kRelativeDocRoot},
        FieldError{"servname=h&servport=80&servid=web1&dns=off&docroot=ab/x", "400 Bad Request",
                   "Document Root", kRelativeDocRoot},
        FieldError{"servname=h&servport=80&servid=web1&dns=off&docroot=..%5Cpwned",
                   "400 Bad Request", "Document Root", kRelativeDocRoot},
        FieldError{"servname=h&servport=80&servid=web1&dns=off&docroot=", "400 Bad Request",
                   "Document Root", kRelativeDocRoot},
        FieldError{"servname=h&servport=80&servid=web1&dns=off&docroot=DOCS%09", "400 Bad Request",
                   "Document Root",
                   "Document Root cannot contain a control character, such as a line break or a "
                   "tab."},
        FieldError{"servname=h%0A&servport=80&servid=web1&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Name",
                   "Server Name cannot contain a control character, such as a line break or a "
                   "tab."},
        FieldError{"servname=h&servport=80&servid=web1&mtahost=m%0D&dns=off&docroot=DOCS",
                   "400 Bad Request", "Mail Server",
                   "Mail Server cannot contain a control character, such as a line break or a "
                   "tab."},
        // Bytes that are no UTF-8 text, under the title of their field (the
        // test bundle names the message's key and its argument).
        FieldError{"servname=%E9t%E9&servport=80&servid=web1&dns=off&docroot=DOCS",
                   "400 Bad Request", "Server Name", "ERR_NOT_UTF8|Server Name"},
        FieldError{"servname=h&servport=80&servid=p%FF&dns=off&docroot=DOCS", "400 Bad Request",
                   "Server Identifier", "ERR_NOT_UTF8|Server Identifier"},
        // An overlong '/' is no slash to the shape test, and no UTF-8 either.
        FieldError{"servname=h&servport=80&servid=..%C0%AF..&dns=off&docroot=DOCS",
                   "400 Bad Request", "Server Identifier", "ERR_NOT_UTF8|Server Identifier"},
        FieldError{"servname=h&servport=80&servid=web1&mtahost=m%C3&dns=off&docroot=DOCS",
                   "400 Bad Request", "Mail Server", "ERR_NOT_UTF8|Mail Server"},
        FieldError{"servname=h&servport=80&servid=web1&dns=off&docroot=DOCS%ED%A0%80",
                   "400 Bad Request", "Document Root", "ERR_NOT_UTF8|Document Root"},
        FieldError{"servname=h&servport=80&servid=web1&dns=on%09&docroot=DOCS", "400 Bad Request",
                   "DNS level", kUnknownDnsLevel},
        FieldError{"servname=h&servport=80&servid=web1&dns=sometimes&docroot=DOCS",
                   "400 Bad Request", "DNS level", kUnknownDnsLevel},
        // Malformed bodies never reach the fields.
        FieldError{"servname=%zz&servport=80", "400 Bad Request", "Bad Request",
                   "The form data holds a &#39;%&#39; that is not followed by two hexadecimal "
                   "digits."},
        FieldError{"servname=h&servport=80%", "400 Bad Request", "Bad Request",
                   "The form data holds a &#39;%&#39; that is not followed by two hexadecimal "
                   "digits."},
        FieldError{"servname=h%00x&servport=80", "400 Bad Request", "Bad Request",
                   "The form data holds a NUL character (%00)."}));

// The same server name with + and with %20 for its blanks must redirect with 302 to the index page
// with the wisp query, even when port and identifier are missing or would be refused. The whole
// output is compared: Status and Location precede the common headers, and the body links to the
// same target.
TEST_F(NewinstTest, CreditsNameRedirectsEvenWithoutOtherFields) {
    for (std::string body : {"servname=Stgetrc+Fji+Xztdue+Zgrt",
                             "servname=Stgetrc%20Fji%20Xztdue%20Zgrt&servport=x&servid=9"}) {
        CgiResponse response = post(body);
        EXPECT_EQ(response.exit_code, 0);
        const std::string target = "http://admin.example:8888/https-admserv/bin/index?wisp";
        EXPECT_EQ(response.output, "Status: 302 Found\nLocation: " + target + "\n" + kPageHeaders +
                                       "\n<a href=\"" + target + "\">" + target + "</a>\n");
    }
    EXPECT_EQ(server_root_entries(), initial_entries_);
}

// The 22 bytes sent are servname=h&servport=80 (10 + 1 + 11), and the page reports that count
// against the 100 announced.
TEST_F(NewinstTest, ShortBodyIsRefused) {
    std::string body = "servname=h&servport=80";
    CgiEnvironment env = post_environment(body);
    env["CONTENT_LENGTH"] = "100";
    CgiResponse response = run(env, body);
    EXPECT_EQ(response.header("Status"), "400 Bad Request");
    EXPECT_EQ(element_text(response.body(), "p"),
              "The request body ended after 22 of the 100 bytes its length announced.");
}

// A multipart body is refused with 415; the environment is then rebuilt so that only a negative
// CONTENT_LENGTH differs, which gets a 400.
TEST_F(NewinstTest, OtherBodyTypesAndBadLengthsAreRefused) {
    std::string body = valid_form("web1");
    CgiEnvironment env = post_environment(body);
    env["CONTENT_TYPE"] = "multipart/form-data; boundary=x";
    CgiResponse unsupported = run(env, body);
    EXPECT_EQ(unsupported.header("Status"), "415 Unsupported Media Type");
    EXPECT_EQ(element_text(unsupported.body(), "h1"), "Unsupported Media Type");
    env = post_environment(body);
    env["CONTENT_LENGTH"] = "-5";
    EXPECT_EQ(run(env, body).header("Status"), "400 Bad Request");
    EXPECT_EQ(server_root_entries(), initial_entries_);
}

// Without WENDREL_ROOT both the form page and a post end in a 500 whose paragraph names the
// variable, still with exit code 0.
TEST_F(NewinstTest, MissingServerRootGetsAnErrorPageNamingIt) {
    for (const char* method : {"GET", "POST"}) {
        std::string body = valid_form("web1");
        CgiEnvironment env = post_environment(body);
        env["REQUEST_METHOD"] = method;
        env["WENDREL_ROOT"] = std::nullopt;
        CgiResponse response = run(env, body);
        EXPECT_EQ(response.exit_code, 0);
        EXPECT_TRUE(response.has_one_header_block()) << response.output;
        EXPECT_EQ(response.header("Status"), "500 Internal Server Error");
        EXPECT_EQ(element_text(response.body(), "h1"), "Configuration error");
        EXPECT_NE(element_text(response.body(), "p").find("WENDREL_ROOT"), std::string::npos);
    }
    EXPECT_EQ(server_root_entries(), initial_entries_);
}

// The paragraph gives the template's full path followed by the system's text for a missing file.
TEST_F(NewinstTest, MissingTemplateGetsAnErrorPageNamingIt) {
    std::string path = install_.server_root() + "/lib/webadmin/html/install.html";
    std::filesystem::remove(path);
    CgiResponse response = get();
    EXPECT_TRUE(response.has_one_header_block()) << response.output;
    EXPECT_EQ(response.header("Status"), "500 Internal Server Error");
    EXPECT_EQ(element_text(response.body(), "p"),
              "The page template " + path + " cannot be opened: No such file or directory");
}

// The template's first line is cut off, yet the output must still equal the full form with its one
// header block, so the headers printed do not depend on that line.
TEST_F(NewinstTest, TemplateWithoutItsHeaderLineStillOpensOneHeaderBlock) {
    std::string path = install_.server_root() + "/lib/webadmin/html/install.html";
    std::string text = read_file(path);
    write_file(path, text.substr(text.find('\n') + 1));
    CgiResponse response = get();
    EXPECT_TRUE(response.has_one_header_block()) << response.output;
    EXPECT_EQ(response.output, expected_form(false));
}

// A setting the program puts into links, a Location header and the origin
// that posts must come from.
TEST_F(NewinstTest, MalformedServerUrlGetsAnErrorPageNamingTheSetting) {
    // Each URL breaks one rule: no scheme, a javascript or ftp scheme, no host, a CR LF followed
    // by a Set-Cookie line, a blank in the host, user information, or a port above 65535. Each is
    // tried with GET and POST, and no Set-Cookie header may appear, so the CR LF never reaches the
    // headers.
    for (const char* url :
         {"admin.example:8888", "javascript:alert(1)//", "ftp://admin.example", "http://",
          "http://admin.example:8888\r\nSet-Cookie: a=b", "http://admin example",
          "http://user@admin.example", "http://admin.example:99999"}) {
        for (const char* method : {"GET", "POST"}) {
            std::string body = valid_form("web1");
            CgiEnvironment env = post_environment(body);
            env["REQUEST_METHOD"] = method;
            env["SERVER_URL"] = url;
            CgiResponse response = run(env, body);
            EXPECT_TRUE(response.has_one_header_block()) << url << response.output;
            EXPECT_EQ(response.header("Status"), "500 Internal Server Error") << url;
            EXPECT_EQ(response.header("Set-Cookie"), "") << url;
            EXPECT_EQ(element_text(response.body(), "h1"), "Configuration error") << url;
            EXPECT_NE(element_text(response.body(), "p").find("SERVER_URL"), std::string::npos);
        }
    }
    EXPECT_EQ(server_root_entries(), initial_entries_);
}

// One origin check: the values of SERVER_URL, HTTP_HOST, HTTPS, HTTP_ORIGIN and HTTP_REFERER,
// nullopt for an unset variable, and whether the post must create web1.
struct PostSourceCase {
    const char* what;
    std::optional<std::string> server_url;
    std::optional<std::string> host;
    std::optional<std::string> https;
    std::optional<std::string> origin;
    std::optional<std::string> referer;
    bool accepted;
    const char* message = nullptr;  // of a refusal, when it matters which
};

void PrintTo(const PostSourceCase& c, std::ostream* out) {
    *out << c.what;
}

class PostSourceTest : public NewinstTest, public ::testing::WithParamInterface<PostSourceCase> {};

// An accepted post answers without a Status line and creates web1; a refused one gets 403
// Forbidden and leaves the server root and the service manager as they were.
TEST_P(PostSourceTest, OnlyThisServersOwnPagesMayPost) {
    const PostSourceCase& c = GetParam();
    std::string body = valid_form("web1");
    CgiEnvironment env = post_environment(body);
    env["SERVER_URL"] = c.server_url;
    env["HTTP_HOST"] = c.host;
    env["HTTPS"] = c.https;
    env["HTTP_ORIGIN"] = c.origin;
    env["HTTP_REFERER"] = c.referer;
    CgiResponse response = run(env, body);
    EXPECT_TRUE(response.has_one_header_block()) << response.output;
    // Acceptance is judged by the missing Status header and the new directory alone; the rest of
    // the creation is covered by the creation tests.
    if (c.accepted) {
        EXPECT_EQ(response.header("Status"), "") << response.output;
        EXPECT_TRUE(exists(install_.server_root() + "/web1"));
        return;
    }
    EXPECT_EQ(response.header("Status"), "403 Forbidden");
    EXPECT_EQ(element_text(response.body(), "h1"), "Forbidden");
    if (c.message != nullptr) {
        EXPECT_EQ(element_text(response.body(), "p"), c.message);
    }
    EXPECT_EQ(server_root_entries(), initial_entries_);
    EXPECT_FALSE(service_exists(service_of("web1").c_str()));
}

// The URL of the form's own page, as a browser sends it in Referer.
const std::string kOwnPage = std::string(kServerUrl) + "/https-admserv/bin/newinst";

// Only SERVER_URL names the administration's pages; the Host header names
// whatever the browser asked for, also an attacker's name rebound to this
// machine.
constexpr const char* kNoServerUrl =
    "The web server does not set SERVER_URL, the base URL of the administration (such as "
    "http://admin.example:8888). Only that URL can tell a post from the administration&#39;s "
    "own page from one that another site made a browser send, so no form is taken without it. "
    "The web server must set it in the environment of this program; nothing was created.";

// SERVER_URL alone decides: Origin must equal it in scheme, host and port, letter case aside;
// Referer counts only when Origin is absent, and the literal null origin is refused even with the
// own page as Referer. Without a usable SERVER_URL, the empty one included, Host and HTTPS never
// make a post acceptable.
INSTANTIATE_TEST_SUITE_P(
    Origins, PostSourceTest,
    ::testing::Values(
        PostSourceCase{"own origin", kServerUrl, {}, {}, kServerUrl, {}, true},
        PostSourceCase{"own origin in other letter case",
                       kServerUrl,
                       {},
                       {},
                       "HTTP://Admin.Example:8888",
                       {},
                       true},
        PostSourceCase{"own page as referer", kServerUrl, {}, {}, {}, kOwnPage, true},
        PostSourceCase{"origin decides over referer",
                       kServerUrl,
                       {},
                       {},
                       kServerUrl,
                       "http://evil.example/",
                       true},
        PostSourceCase{"other site", kServerUrl, {}, {}, "http://evil.example", kOwnPage, false},
        PostSourceCase{"other port", kServerUrl, {}, {}, "http://admin.example:8889", {}, false},
        PostSourceCase{"other scheme", kServerUrl, {}, {}, "https://admin.example:8888", {}, false},
        PostSourceCase{"sandboxed page", kServerUrl, {}, {}, "null", kOwnPage, false},
        PostSourceCase{
            "other site as referer", kServerUrl, {}, {}, {}, "http://evil.example/x", false},
        PostSourceCase{"other port as referer",
                       kServerUrl,
                       {},
                       {},
                       {},
                       "http://admin.example:8889/https-admserv/bin/newinst",
                       false,
                       "The form was posted from a page that is not one of this server&#39;s "
                       "(http://admin.example:8888). Nothing was created."},
        PostSourceCase{"other scheme as referer",
                       kServerUrl,
                       {},
                       {},
                       {},
                       "https://admin.example:8888/https-admserv/bin/newinst",
                       false,
                       "The form was posted from a page that is not one of this server&#39;s "
                       "(http://admin.example:8888). Nothing was created."},
        PostSourceCase{"neither header", kServerUrl, {}, {}, {}, {}, false},
        PostSourceCase{"host header without SERVER_URL",
                       {},
                       "127.0.0.1:8088",
                       {},
                       "http://127.0.0.1:8088",
                       {},
                       false,
                       kNoServerUrl},
        PostSourceCase{"rebound name without SERVER_URL",
                       {},
                       "evil.example:8888",
                       {},
                       "http://evil.example:8888",
                       "http://evil.example:8888/",
                       false,
                       kNoServerUrl},
        PostSourceCase{"TLS without SERVER_URL",
                       {},
                       "admin.example",
                       "on",
                       "https://admin.example",
                       {},
                       false,
                       kNoServerUrl},
        PostSourceCase{"plain post to a TLS host",
                       {},
                       "admin.example",
                       "on",
                       "http://admin.example",
                       {},
                       false,
                       kNoServerUrl},
        PostSourceCase{"empty SERVER_URL",
                       "",
                       "admin.example",
                       {},
                       "http://admin.example",
                       {},
                       false,
                       kNoServerUrl}));

// One oversized body: its label, the size given to the generated body, and the CONTENT_LENGTH to
// announce, or none.
struct LargeBody {
    const char* what;
    size_t size;
    std::optional<size_t> declared;
};

void PrintTo(const LargeBody& c, std::ostream* out) {
    *out << c.what;
}

class LargeBodyTest : public NewinstTest, public ::testing::WithParamInterface<LargeBody> {};

// Whatever arrives, one request keeps at most the bounded body: the 413 comes
// with the program's memory far below what was sent.
TEST_P(LargeBodyTest, IsRefusedWithBoundedMemory) {
    const LargeBody& c = GetParam();
    // The valid form comes first, so nothing but the size can cause the refusal.
    GeneratedBody body{valid_form("web1") + "&filler=", c.size, 'a'};
    // Built from the head only for the content type and Origin; CONTENT_LENGTH is replaced on the
    // next line.
    CgiEnvironment env = post_environment(body.head);
    // nullopt sends the body with no CONTENT_LENGTH at all, so the limit must be enforced on the
    // bytes read.
    env["CONTENT_LENGTH"] = c.declared ? std::optional(std::to_string(*c.declared)) : std::nullopt;
    // The count starts from this process's peak: bring it down to what it holds now.
    write_file("/proc/self/clear_refs", "5");
    CgiProcess process(CARVEL_NEWINST, env, std::move(body));
    CgiResponse response = process.finish();
    EXPECT_TRUE(response.has_one_header_block()) << response.output.substr(0, 300);
    EXPECT_EQ(response.header("Status"), "413 Content Too Large");
    EXPECT_EQ(element_text(response.body(), "h1"), "Content Too Large");
    // The server root is unchanged, so the refusal came before any creation.
    EXPECT_EQ(server_root_entries(), initial_entries_);
    // Peak memory must stay under the bound, 16 MiB (64 MiB under a sanitizer), while up to 50 MiB
    // is sent.
    EXPECT_LT(response.peak_memory_kib, kPeakMemoryBoundKib) << "KiB at the peak";
}

// 50u << 20 is 52428800 bytes. The cases: 50 MiB announced as such, the same with no length, 65537
// bytes announced truthfully, one past the 65536 read whole in the creation tests, and 1 MiB sent
// under an announced 70000, which already exceeds the limit.
INSTANTIATE_TEST_SUITE_P(
    Bodies, LargeBodyTest,
    ::testing::Values(LargeBody{"declared fifty megabytes", 50u << 20, 50u << 20},
                      LargeBody{"fifty megabytes without a length", 50u << 20, std::nullopt},
                      LargeBody{"one byte over the limit", 64 * 1024 + 1, 64 * 1024 + 1},
                      LargeBody{"more than declared but declared too much", 1 << 20, 70000}));

}  // namespace
}  // namespace carvel::testing
