// The conventions every subcommand keeps: help, usage errors with status 2
// and nothing made, and the user's language.
#include <filesystem>

#include "carvelctl_fixture.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// An empty subclass, so that these tests run under a name of their own with the shared fixture.
class UsageTest : public CarvelctlTest {};

TEST_F(UsageTest, EverySubcommandHasHelp) {
    // The empty command stands for the program itself, so its help must show "Usage: carvelctl ".
    const std::vector<std::vector<std::string>> commands = {{},
                                                            {"create-server"},
                                                            {"create-admin"},
                                                            {"remove-instance"},
                                                            {"remove-all"},
                                                            {"config-store"},
                                                            {"snmp"},
                                                            {"snmp", "install"},
                                                            {"snmp", "uninstall"},
                                                            {"hash"},
                                                            {"verify"},
                                                            {"state"},
                                                            {"state", "registry"},
                                                            {"state", "services"}};
    for (const std::vector<std::string>& command : commands) {
        std::string name = "carvelctl";
        for (const std::string& word : command) {
            name += " " + word;
        }
        // SCOPED_TRACE attaches the command line to any failure inside this iteration of the loop.
        SCOPED_TRACE(name);
        std::vector<std::string> arguments = command;
        arguments.push_back("--help");
        ProgramRun run = run_carvelctl(arguments);
        EXPECT_EQ(run.status, 0);
        // The space after the name means the usage line must carry the whole command word by word,
        // followed by more text such as its options.
        EXPECT_NE(run.out.find("Usage: " + name + " "), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(UsageTest, CreationHelpShowsTheRecordDefaults) {
    ProgramRun run = run_carvelctl({"create-server", "--help"});
    // Each option shows its default as TYPE=value; the trailing space in "--port TEXT=80 " keeps a
    // default such as 8080 from matching.
    for (const char* option :
         {"--port TEXT=80 ", "--dns-mode TEXT=off ", "--security TEXT=off ",
          "--mail-host TEXT=name-of-mail-server", "--domain-root TEXT=the server root",
          "--selected-packages FLAGS=0:0:0:0:0:0:0:0"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
    // Fields that nothing reads are not offered.
    for (const char* option : {"--port-number", "--admin-port-number", "--product-type",
                               "--product-name", "--language"}) {
        // npos means the option does not appear anywhere in the help text.
        EXPECT_EQ(run.out.find(option), std::string::npos) << option;
    }
}

// One row of the table below: a label for the trace, the command line, an optional properties file
// and the error line it must produce.
struct UsageCase {
    const char* what;
    std::vector<std::string> arguments;  // "@root", "@domain", "@docs", "@dir" are replaced
    std::string properties;              // written to @dir/p.properties when not empty
    std::string message;                 // the first line of standard error
};

TEST_F(UsageTest, BadInputIsAUsageErrorAndMakesNothing) {
    // Every usage error begins with this prefix on standard error.
    const std::string prefix = "carvelctl: usage error: ";
    // The marker in this path is filled in by fill before the file is written.
    const std::string props = "@dir/p.properties";
    // The last four rows expect a suggestion for a dropped letter ("lst") and for swapped letters
    // ("paln"), at the top level and for a subcommand, and no suggestion for a word close to
    // nothing.
    const UsageCase cases[] = {
        {"unknown option",
         {"create-server", "--bogus"},
         "",
         prefix + "The following argument was not expected: --bogus"},
        {"no server root",
         {"create-server", "--server-id", "s1", "--doc-root", "@docs"},
         "",
         prefix + "The required field server_root is missing (option --server-root or server_root= "
                  "in --from)."},
        {"no server id",
         {"create-server", "--server-root", "@root", "--doc-root", "@docs"},
         "",
         prefix + "The required field server_id is missing (option --server-id or server_id= in "
                  "--from)."},
        {"missing properties file",
         {"create-server", "--from", "@dir/none.properties"},
         "",
         prefix +
             "Cannot read the properties file @dir/none.properties: No such file or directory"},
        {"properties line without =",
         {"create-server", "--from", props},
         "server_id=s1\nport 80\n",
         prefix + "@dir/p.properties, line 2: expected name=value."},
        {"unterminated quote",
         {"create-server", "--from", props},
         "server_id=s1\ndomain_root=\"/srv/q prod\n",
         prefix + "@dir/p.properties, line 2: the value opens a double quote that is not "
                  "closed."},
        {"unknown field",
         {"create-server", "--from", props},
         "# x\nserver_idd=s1\n",
         prefix + "@dir/p.properties, line 2: server_idd is not a field of the instance record."},
        {"password in properties",
         {"create-admin", "--from", props},
         "admin_password=x\n",
         prefix + "@dir/p.properties, line 1: admin_password is a password; passwords are read "
                  "with the password options only."},
        {"not an installation",
         {"create-server", "--server-root", "@dir", "--server-id", "s1", "--doc-root", "@docs"},
         "",
         prefix + "@dir is not a product installation: it has no lib/install/templates directory."},
        {"bad port",
         {"create-server", "--server-root", "@root", "--domain-root", "@domain", "--server-id",
          "s1", "--doc-root", "@docs", "--port", "http"},
         "",
         prefix + "The value \"http\" of port is not a port from 1 to 65535."},
        {"bad dns mode",
         {"create-server", "--server-root", "@root", "--domain-root", "@domain", "--server-id",
          "s1", "--doc-root", "@docs", "--dns-mode", "yes"},
         "",
         prefix + "The value \"yes\" of dns_mode is not one of on, off, nolog."},
        {"bad security mode",
         {"create-server", "--server-root", "@root", "--domain-root", "@domain", "--server-id",
          "s1", "--doc-root", "@docs", "--security", "bogus"},
         "",
         prefix + "The value \"bogus\" of security is not one of on, off."},
        {"bad flags",
         {"create-server", "--server-root", "@root", "--domain-root", "@domain", "--server-id",
          "s1", "--doc-root", "@docs", "--selected-packages", "1:x"},
         "",
         prefix + "The value \"1:x\" of selected_packages is not up to eight numbers separated by "
                  "colons."},
        {"no administrator password",
         {"create-admin", "--server-root", "@root", "--domain-root", "@domain", "--admin-user",
          "admin", "--doc-root", "@docs"},
         "",
         prefix + "The administrator password is missing: give it with --password-file, "
                  "--password-env or --password-stdin."},
        {"password variable unset",
         {"create-admin", "--server-root", "@root", "--domain-root", "@domain", "--admin-user",
          "admin", "--doc-root", "@docs", "--password-env", "CARVEL_UNSET_VARIABLE"},
         "",
         prefix + "The environment variable CARVEL_UNSET_VARIABLE is not set."},
        {"two password sources",
         {"create-admin", "--password-env", "A", "--password-stdin"},
         "",
         prefix + "--password-env excludes --password-stdin"},
        {"missing password file",
         {"hash", "--password-file", "@dir/none"},
         "",
         prefix + "Cannot read the password file @dir/none: No such file or directory"},
        {"purge without domain root",
         {"remove-instance", "s1", "d1", "--purge"},
         "",
         prefix + "--purge requires --domain-root"},
        {"purge of another domain",
         {"remove-instance", "s1", "d1", "--purge", "--domain-root", "@dir/domains/d2"},
         "",
         prefix +
             "The domain root @dir/domains/d2 is not the holding directory d1 of the instance."},
        {"no subcommand", {}, "", prefix + "A subcommand is required"},
        {"mistyped command",
         {"lst"},
         "",
         prefix + "\"lst\" is not a command; did you mean \"list\"?"},
        {"transposed letters",
         {"paln"},
         "",
         prefix + "\"paln\" is not a command; did you mean \"plan\"?"},
        {"mistyped subcommand",
         {"state", "regsitry"},
         "",
         prefix + "\"regsitry\" is not a command; did you mean \"registry\"?"},
        {"unknown command", {"frobnicate"}, "", prefix + "\"frobnicate\" is not a command."},
    };
    // fill replaces every occurrence of each marker with the fixture's real paths.
    auto fill = [this](std::string text) {
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"@root", root_},
                                          {"@domain", domain_},
                                          {"@docs", docs_},
                                          {"@dir", install_.dir()}}) {
            for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
                text.replace(at, mark.size(), value);
                // Searching again only after the inserted value keeps the loop from finding a
                // marker inside that value; a directory named ".../@dir" would otherwise be
                // expanded forever.
                at += value.size();
            }
        }
        return text;
    };
    for (const UsageCase& usage : cases) {
        SCOPED_TRACE(usage.what);
        // Only rows with properties write the file, and each such row overwrites the text of the
        // one before; "@dir/none.properties" is never written, so that row finds no file.
        if (!usage.properties.empty()) {
            write_file(fill(props), usage.properties);
        }
        std::vector<std::string> arguments;
        for (const std::string& argument : usage.arguments) {
            arguments.push_back(fill(argument));
        }
        ProgramRun run = run_carvelctl(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // Only the first line is compared, because a usage error can add a hint line after it, as
        // the German test shows.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), fill(usage.message));
        // The fixture does not create domain_ here, so its absence shows that a rejected command
        // made nothing on disk.
        EXPECT_FALSE(fs::exists(domain_));
        EXPECT_FALSE(fs::exists(install_.path("machine-state.db")));
    }
}

// With --json even a usage error is reported as a JSON object on standard output, with status 2.
TEST_F(UsageTest, JsonReportsAUsageErrorToo) {
    ProgramRun run = run_carvelctl({"--json", "create-server", "--server-root", install_.dir(),
                                    "--server-id", "s1", "--doc-root", docs_});
    EXPECT_EQ(run.status, 2);
    // Comparing exact text pins the key order, which is alphabetical here, and the two-space
    // indent.
    EXPECT_EQ(run.out,
              "{\n"
              "  \"command\": \"create-server\",\n"
              "  \"error\": \"" +
                  install_.dir() +
                  " is not a product installation: it has no lib/install/templates "
                  "directory.\",\n"
                  "  \"exit_status\": 2,\n"
                  "  \"ok\": false,\n"
                  "  \"warnings\": []\n"
                  "}\n");
}

TEST_F(UsageTest, SpeaksGermanUnderAGermanLocale) {
    use_real_bundles();
    fs::create_directories(domain_);
    RunSettings german = with_lang("de_DE.UTF-8");
    // "my server" contains a space, which is refused when the record is checked: status 1, not the
    // usage status 2.
    std::vector<std::string> arguments = server_arguments("my server", free_port());
    ProgramRun failed = run_carvelctl(arguments, german);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "carvelctl: Die Serverkennung enthält das unzulässige Zeichen \" \". Schrägstriche, "
              "Leerzeichen, Anführungszeichen und Shell-Sonderzeichen sind in diesem "
              "Verzeichnisnamen nicht erlaubt.\n");

    // A usage error in German has two lines: the error and a hint to the subcommand's help.
    ProgramRun usage =
        run_carvelctl({"create-server", "--server-root", root_, "--server-id", "s1"}, german);
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.err,
              "carvelctl: Aufruffehler: Das Pflichtfeld doc_root fehlt (Option --doc-root oder "
              "doc_root= in --from).\n"
              "\"carvelctl create-server --help\" zeigt die Optionen.\n");

    // The parser's own complaints too.
    const std::pair<std::vector<std::string>, std::string> parse_errors[] = {
        {{"remove-instance"}, "SERVER_ID ist erforderlich"},
        {{"list", "--bogus"}, "Diese Argumente wurden nicht erwartet: --bogus"},
        {{"remove-instance", "s1", "d1", "--purge"}, "--purge erfordert --domain-root"},
    };
    for (const auto& [command, text] : parse_errors) {
        ProgramRun run = run_carvelctl(command, german);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "carvelctl: Aufruffehler: " + text);
    }

    // After the failures, a valid creation under the same locale still succeeds and reports in
    // German.
    ProgramRun created = run_carvelctl(server_arguments("s1", free_port()), german);
    EXPECT_EQ(created.status, 0);
    EXPECT_EQ(created.out.substr(0, created.out.find('\n')),
              "Die Serverinstanz s1 wurde angelegt.");
}

}  // namespace
}  // namespace carvel::testing
