// plan and apply of a domain file, run as an administrator runs them: each
// case brings the machine to a starting state with an earlier domain file,
// then plans and applies the file under test and checks what changed, and
// that a plan afterwards finds nothing left to do.
#include <filesystem>
#include <functional>
#include <map>

#include "domain_fixture.h"
#include "winplatform/posix/machine_state_control.h"

namespace carvel::testing {
namespace {

namespace fs = std::filesystem;

// One row of the table below. In these rows plan exits 0 when nothing is left to do, 3 when
// something would change and 2 on a file the reader rejects; apply exits 0 on success, 1 when it
// refuses a differing instance without --replace, and 2 on such a file.
struct DomainCase {
    const char* name;
    std::vector<std::string> before;  // tables applied first; none: an empty machine
    std::vector<std::string> wanted;  // tables of the file under test
    int plan_status;
    // Compared with by_id of the plan's JSON. A rejected file yields output with no instances,
    // which by_id turns into an empty map, so those rows give {} here.
    std::map<std::string, std::string> actions;  // of the plan, by server_id
    std::vector<std::string> apply_options;
    int apply_status;
    std::map<std::string, std::string> results;  // of a successful apply, by server_id
    // What else must hold afterwards, given the domain root.
    std::function<void(const std::string& domain)> check;
};

// Each row's name becomes the suffix of its test name through the instantiation below, so the
// names must be unique and usable as gtest identifiers.
const DomainCase kCases[] = {
    {"EmptyMachine",
     {},
     {kAdminTable, instance_table("a", 18080), instance_table("b", 18081)},
     3,
     {{"admin-server", "create"}, {"a", "create"}, {"b", "create"}},
     {},
     0,
     {{"admin-server", "created"}, {"a", "created"}, {"b", "created"}},
     [](const std::string& domain) {
         // The administration server's creation leaves its password file, and b's creation its
         // server.xml, under the domain root.
         EXPECT_TRUE(fs::is_regular_file(domain + "/admin-server/config/admpw"));
         EXPECT_TRUE(fs::is_regular_file(domain + "/b/config/server.xml"));
     }},
    {"PartialDomain",
     {instance_table("a", 18080)},
     {instance_table("a", 18080), instance_table("b", 18081)},
     3,
     {{"a", "unchanged"}, {"b", "create"}},
     {},
     0,
     {{"a", "unchanged"}, {"b", "created"}},
     nullptr},
    {"EverythingPresent",
     {kAdminTable, instance_table("a", 18080)},
     {kAdminTable, instance_table("a", 18080)},
     0,
     {{"admin-server", "unchanged"}, {"a", "unchanged"}},
     {},
     0,
     {{"admin-server", "unchanged"}, {"a", "unchanged"}},
     nullptr},
    {"OneInstanceAbsent",
     {instance_table("a", 18080), instance_table("b", 18081)},
     {instance_table("a", 18080), absent_table("b", false)},
     3,
     {{"a", "unchanged"}, {"b", "remove"}},
     {},
     0,
     {{"a", "unchanged"}, {"b", "removed"}},
     [](const std::string& domain) {
         // Without purge, b is reported removed, yet its directory and config stay, unlike in the
         // purged case that follows.
         EXPECT_TRUE(fs::is_regular_file(domain + "/b/config/server.xml"));  // files stay
     }},
    {"OneInstanceAbsentAndPurged",
     {instance_table("a", 18080), instance_table("b", 18081)},
     {instance_table("a", 18080), absent_table("b", true)},
     3,
     {{"a", "unchanged"}, {"b", "remove"}},
     {},
     0,
     {{"a", "unchanged"}, {"b", "removed"}},
     [](const std::string& domain) {
         // Purge deletes b's whole directory while a, which stays present, keeps its files.
         EXPECT_FALSE(fs::exists(domain + "/b"));
         EXPECT_TRUE(fs::is_regular_file(domain + "/a/config/server.xml"));
     }},
    {"AbsentAndNeverMade",
     {instance_table("a", 18080)},
     {instance_table("a", 18080), absent_table("b", true)},
     0,
     {{"a", "unchanged"}, {"b", "unchanged"}},
     {},
     0,
     {{"a", "unchanged"}, {"b", "unchanged"}},
     nullptr},
    {"FieldChangedIsRefused",
     {instance_table("a", 18080), instance_table("b", 18081)},
     {instance_table("a", 18090), instance_table("b", 18081)},
     3,
     {{"a", "differs"}, {"b", "unchanged"}},
     {},
     1,
     {},
     nullptr},
    {"FieldChangedIsReplaced",
     {instance_table("a", 18080), instance_table("b", 18081)},
     {instance_table("a", 18090, "dns_mode = \"on\"\n"), instance_table("b", 18081)},
     3,
     {{"a", "differs"}, {"b", "unchanged"}},
     {"--replace"},
     0,
     {{"a", "replaced"}, {"b", "unchanged"}},
     [](const std::string& domain) {
         // rfind with position 0 can only match at the start, so this tests whether any entry of
         // a's directory begins with "config.replaced-", the old config kept aside by the
         // replacement.
         bool kept = false;
         for (const auto& entry : fs::directory_iterator(domain + "/a")) {
             kept = kept || entry.path().filename().string().rfind("config.replaced-", 0) == 0;
         }
         EXPECT_TRUE(kept);
         // The extra line dns_mode = "on" of the wanted table must reach init.conf as its own line
         // "DNS on".
         EXPECT_NE(read_file(domain + "/a/config/init.conf").find("\nDNS on\n"), std::string::npos);
     }},
    // Refused as a present one would be, before anything is removed.
    {"AbsentIdentifierThatIsAPath",
     {instance_table("shop", 18080)},
     {absent_table("./shop", true)},
     2,
     {},
     {},
     2,
     {},
     nullptr},
    {"AbsentInstanceWithABadPort",
     {instance_table("a", 18080), instance_table("b", 18081)},
     {instance_table("a", 18080),
      "[[instance]]\nserver_id = \"b\"\nstate = \"absent\"\n"
      "port = \"http\"\n"},
     2,
     {},
     {},
     2,
     {},
     nullptr},
    {"FileWithErrors",
     {instance_table("a", 18080)},
     {instance_table("a", 18080, "colour = \"blue\"\n"), instance_table("b", 18081)},
     2,
     {},
     {},
     2,
     {},
     nullptr},
};

using DomainCommandsTest = DomainTest;

// Joins the domain fixture with the case table, so each row runs in a fresh domain prepared by
// SetUp.
class DomainCases : public DomainCommandsTest, public ::testing::WithParamInterface<DomainCase> {};

// Brings the machine to the row's starting state, checks that plan reports the expected actions
// without touching anything, applies, then checks the results, the row's own check and that a
// second plan finds nothing to do.
TEST_P(DomainCases, PlanThenApply) {
    const DomainCase& c = GetParam();
    // With no earlier tables the machine stays as SetUp left it: everything removed and an empty
    // domain root.
    if (!c.before.empty()) {
        // ASSERT, because a failed starting state would make every later check meaningless.
        ProgramRun before = run({"apply", write_domain("before.toml", c.before)});
        ASSERT_EQ(before.status, 0) << before.err;
    }
    const std::string file = write_domain("domain.toml", c.wanted);
    // Taken after the starting state is in place, so it is the baseline that plan, a refused apply
    // and an apply with nothing to do must all leave unchanged.
    const std::string start = picture();

    ProgramRun plan = run({"--json", "plan", file});
    EXPECT_EQ(plan.status, c.plan_status) << plan.out << plan.err;
    EXPECT_EQ(by_id(plan.out, "action"), c.actions) << plan.out;
    EXPECT_EQ(picture(), start) << "plan changed the machine";

    std::vector<std::string> arguments = {"--json", "apply", file};
    arguments.insert(arguments.end(), c.apply_options.begin(), c.apply_options.end());
    ProgramRun apply = run(arguments);
    EXPECT_EQ(apply.status, c.apply_status) << apply.out << apply.err;
    // For example FieldChangedIsRefused (apply 1) and EverythingPresent or AbsentAndNeverMade
    // (plan 0) end here after checking that the picture equals start.
    if (c.apply_status != 0 || c.plan_status == 0) {
        // A refusal, and an apply with nothing to do, touch nothing at all.
        EXPECT_EQ(picture(), start);
        return;
    }
    EXPECT_EQ(by_id(apply.out, "result"), c.results) << apply.out;
    if (c.check) {
        c.check(domain_);
    }
    // Plain text is enough here, since only the exit status matters: 0 means the apply left the
    // machine as the file describes it.
    ProgramRun again = run({"plan", file});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
}

// Gives each instance the row's name, e.g. Machines/DomainCases.PlanThenApply/EmptyMachine.
INSTANTIATE_TEST_SUITE_P(Machines, DomainCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DomainCase>& info) {
                             return std::string(info.param.name);
                         });

// Makes the creation of a's service fail, checks that the failed apply leaves the machine exactly
// as before, then checks that a plain apply creates a and a plan afterwards finds nothing to do.
TEST_F(DomainCommandsTest, AFailedCreationIsUndoneAndTheNextApplyRetriesIt) {
    const std::string file = write_domain("domain.toml", {instance_table("a", 18080)});
    const std::string start = picture();
    // ASSERT so that an injection that could not be armed stops the test, rather than letting a
    // successful apply pass as a failure test.
    ASSERT_TRUE(machine_control::inject_failure({"CreateServiceA", 5}));
    // The immediately called lambda builds the settings in one expression: the same password
    // variable as settings() plus KORRIN_MACHINE_INJECTION, which this test sets only for the
    // failing run.
    ProgramRun failed = run_carvelctl({"apply", file}, [] {
        RunSettings settings = with_env("JMS_PW", "mq-secret");
        settings.env["KORRIN_MACHINE_INJECTION"] = "1";
        return settings;
    }());
    // Cleared right after the failing run so that the retry below runs without the injected
    // failure.
    machine_control::clear_injected_failures();
    EXPECT_EQ(failed.status, 1) << failed.err;
    // The error must name the instance whose creation failed, as "a: ".
    EXPECT_NE(failed.err.find("a: "), std::string::npos) << failed.err;
    EXPECT_EQ(picture(), start);

    ProgramRun retried = run({"apply", file});
    EXPECT_EQ(retried.status, 0) << retried.err;
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/a/config/server.xml"));
    EXPECT_EQ(run({"plan", file}).status, 0);
}

// Replaces a (port 18080 to 18090) with the service creation made to fail, then checks that a is
// restored as it was and that plan still reports the port difference.
TEST_F(DomainCommandsTest, AFailedReplacementPutsTheOldInstanceBack) {
    ASSERT_EQ(run({"apply", write_domain("before.toml", {instance_table("a", 18080)})}).status, 0);
    const std::string file = write_domain("domain.toml", {instance_table("a", 18090)});
    const std::string start = picture();
    ASSERT_TRUE(machine_control::inject_failure({"CreateServiceA", 5}));
    RunSettings settings = with_env("JMS_PW", "mq-secret");
    settings.env["KORRIN_MACHINE_INJECTION"] = "1";
    ProgramRun failed = run_carvelctl({"apply", "--replace", file}, settings);
    machine_control::clear_injected_failures();
    EXPECT_EQ(failed.status, 1) << failed.err;
    // The same files, service and keys; only the instance directory's own
    // time may tell that its config/ was moved aside and back.
    std::string now = picture();
    // Picture lines read "path seconds.nanoseconds size"; the trailing blank in "<domain_>/a "
    // matches a's directory line but not entries below it such as "<domain_>/a/config". Only the
    // first match is erased, through its newline.
    auto without_directory_line = [&](std::string text) {
        const std::string line_start = domain_ + "/a ";
        size_t at = text.find(line_start);
        if (at != std::string::npos) {
            text.erase(at, text.find('\n', at) - at + 1);
        }
        return text;
    };
    EXPECT_EQ(without_directory_line(now), without_directory_line(start));
    ProgramRun plan = run({"plan", file});
    EXPECT_EQ(plan.status, 3);
    EXPECT_NE(plan.out.find("port 18090 (now 18080)"), std::string::npos) << plan.out;
}

// a's differences are java_home, the port and, since JMS_PW now holds another value, the password;
// the password is reported only as differing.
TEST_F(DomainCommandsTest, PlanNamesEachDifferenceAndHidesPasswords) {
    ASSERT_EQ(run({"apply", write_domain("before.toml", {instance_table("a", 18080)})}).status, 0);
    const std::string file =
        write_domain("domain.toml", {instance_table("a", 18081, "java_home = \"/opt/jdk 21\"\n")});
    ProgramRun plan = run_carvelctl({"plan", file}, with_env("JMS_PW", "changed-secret"));
    EXPECT_EQ(plan.status, 3);
    EXPECT_EQ(plan.out, "Domain " + domain_ + " as " + file +
                            " describes it:\n"
                            "  differs    a: java_home /opt/jdk 21 (now /opt/java); port 18081 "
                            "(now 18080); jms_password differs (a password; not shown)\n"
                            "1 to change.\n");
    // The value applied earlier through JMS_PW must not appear anywhere in the plan's output.
    EXPECT_EQ(plan.out.find("mq-secret"), std::string::npos);
}

TEST_F(DomainCommandsTest, AFileWithErrorsNamesItsLine) {
    const std::string file =
        write_domain("domain.toml", {instance_table("a", 18080, "jms_password = \"inline\"\n")});
    ProgramRun plan = run({"plan", file});
    EXPECT_EQ(plan.status, 2);
    EXPECT_NE(plan.err.find(file + ":23:1: jms_password is a password and never stands in the "
                                   "file"),
              std::string::npos)
        << plan.err;
    // Rejecting the file stops plan before the machine is touched: no directory for a.
    EXPECT_FALSE(fs::exists(domain_ + "/a"));
}

// A domain file is read whole into memory and parsed there: up to 1 MiB, and
// a larger one is refused by its size before it is read.
TEST_F(DomainCommandsTest, AFileOfMoreThanOneMebibyteIsRefusedBeforeItIsParsed) {
    // Pads the file with a comment of 2 + n + 1 bytes, where n = 1048576 − size − 3, so that the
    // whole text is exactly 1 << 20 bytes.
    const std::string file = write_domain("domain.toml", {instance_table("a", 18080)});
    std::string text = read_file(file);
    text += "# " + std::string((1 << 20) - text.size() - 3, 'x') + "\n";
    ASSERT_EQ(text.size(), 1u << 20);
    write_file(file, text);
    ProgramRun largest = run({"plan", file});
    // Status 3, a still to create, shows that a file of exactly 1 MiB is read and parsed.
    EXPECT_EQ(largest.status, 3) << largest.err;

    // One more byte, 1048577, must make both plan and apply fail with status 2 and the same
    // message before reading.
    write_file(file, text + "\n");
    const std::string start = picture();
    for (const char* command : {"plan", "apply"}) {
        ProgramRun refused = run({command, file});
        EXPECT_EQ(refused.status, 2) << command;
        EXPECT_EQ(refused.err, "carvelctl: usage error: The domain file " + file +
                                   " is 1048577 bytes long; a domain file holds at most 1048576 "
                                   "bytes (1 MiB). Nothing was read.\nRun \"carvelctl " +
                                   command + " --help\" for the options.\n");
    }
    EXPECT_EQ(picture(), start);
}

// Without the domain root, an apply whose file has no [admin] is refused with status 1 and creates
// no root; with [admin] the apply creates the root and then a.
TEST_F(DomainCommandsTest, AMissingDomainRootIsRefusedUnlessTheAdministrationServerMakesIt) {
    fs::remove(domain_);
    const std::string servers_only = write_domain("servers.toml", {instance_table("a", 18080)});
    ProgramRun refused = run({"apply", servers_only});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "carvelctl: Nothing changed: the domain root " + domain_ +
                               " does not exist; create it, or describe the administration "
                               "server ([admin]), whose creation makes it.\n");
    EXPECT_FALSE(fs::exists(domain_));

    ProgramRun applied =
        run({"apply", write_domain("domain.toml", {kAdminTable, instance_table("a", 18080)})});
    EXPECT_EQ(applied.status, 0) << applied.err;
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/a/config/server.xml"));
}

// What reports the state changes nothing: on a machine without a state file,
// no check makes one, nor its folder.
TEST_F(DomainCommandsTest, ChecksMakeNoMachineState) {
    const std::string file = write_domain("web.toml", {kAdminTable, instance_table("a", 18080)});
    const std::string folder = install_.path("fresh");
    RunSettings fresh = settings();
    fresh.env["KORRIN_MACHINE_STATE"] = folder + "/state/machine-state.db";
    // server_arguments gives the creation of s1 on port 18081; --dry-run makes it one more check.
    const std::vector<std::string> create_dry_run = [&] {
        std::vector<std::string> arguments = server_arguments("s1", 18081);
        arguments.push_back("--dry-run");
        return arguments;
    }();
    // Each check pairs its arguments with its expected status; plan gives 3 because a does not
    // exist yet.
    const struct {
        std::vector<std::string> arguments;
        int status;
    } checks[] = {
        {{"plan", file}, 3},
        {create_dry_run, 0},
        {{"remove-instance", "s1", "--domain-root", domain_, "--force", "--purge", "--dry-run"}, 0},
        {{"remove-all", "--dry-run"}, 0},
        {{"list"}, 0},
        {{"state", "services"}, 0},
        {{"config-store", install_.path("store"), "--server-root", root_, "--dry-run"}, 0},
    };
    for (const auto& check : checks) {
        // Names the command in any failure below, since each check runs the same assertions.
        SCOPED_TRACE(check.arguments.front());
        // This local run hides the fixture's run() inside the loop, so every command here goes
        // through run_carvelctl with the fresh settings.
        ProgramRun run = run_carvelctl(check.arguments, fresh);
        EXPECT_EQ(run.status, check.status) << run.err;
        // Checked after every command, so the trace names the first one that created either path.
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_FALSE(fs::exists(install_.path("store")));
    }
    ProgramRun plan = run_carvelctl({"plan", file, "--json"}, fresh);
    // With the same fresh settings and --json given after the file, the plan still lists a
    // creation.
    EXPECT_NE(plan.out.find("\"action\": \"create\""), std::string::npos) << plan.out;
}

}  // namespace
}  // namespace carvel::testing
