// The korrin.carvel.domain module as a playbook runs it: ansible-playbook
// against this machine with a local connection, the collection from the
// source tree, carvelctl from the build. Judged by the play recap, the module's
// messages and the machine afterwards.
#include <cstdlib>
#include <filesystem>

#include "domain_fixture.h"

namespace carvel::testing {
namespace {

namespace fs = std::filesystem;

// The password reaches carvelctl only as the environment variable JMS_PW, set by the module from
// secret_env. replace is false unless a run passes it with -e.
constexpr char kPlaybook[] =
    "- hosts: all\n"
    "  gather_facts: false\n"
    "  tasks:\n"
    "    - name: the test domain\n"
    "      korrin.carvel.domain:\n"
    "        path: \"{{ domain_file }}\"\n"
    "        carvelctl: \"{{ carvelctl }}\"\n"
    "        replace: \"{{ replace | default(false) }}\"\n"
    "        secret_env:\n"
    "          JMS_PW: \"{{ jms_password }}\"\n";

// The tests search both output streams for this value to show it is never printed.
constexpr char kJmsPassword[] = "mq-secret";

struct Recap {
    // -1 is kept when the recap or the count is not found, so a missing recap can never match a
    // real count.
    int changed = -1;
    int failed = -1;
};

class AnsibleModuleTest : public DomainTest {
  protected:
    void SetUp() override {
        // The playbook and the home directory must exist before play() points Ansible at them.
        DomainTest::SetUp();
        write_file(install_.path("site.yml"), kPlaybook);
        fs::create_directories(install_.path("home"));
    }

    // ansible-playbook (site.yml, or `playbook`) with the domain file `file`
    // and further `options`. Its
    // home, temporary folders and (absent) configuration file are the test's,
    // so no ansible.cfg of the machine or the working directory counts. The
    // password for carvelctl comes through the play only, not from here.
    ProgramRun play(const std::string& file, const std::vector<std::string>& options = {},
                    const std::string& playbook = "") {
        RunSettings environment;
        environment.env["HOME"] = install_.path("home");
        environment.env["ANSIBLE_LOCAL_TEMP"] = install_.path("home/tmp");
        environment.env["ANSIBLE_REMOTE_TEMP"] = install_.path("home/tmp");
        environment.env["ANSIBLE_COLLECTIONS_PATH"] = CARVEL_ANSIBLE_COLLECTIONS;
        environment.env["ANSIBLE_CONFIG"] = install_.path("home/none.cfg");
        environment.env["ANSIBLE_NOCOLOR"] = "1";
        environment.env["ANSIBLE_RETRY_FILES_ENABLED"] = "0";
        // The trailing comma makes "localhost," an inline host list rather than an inventory file
        // name.
        std::vector<std::string> arguments = {"-i", "localhost,",
                                              "-c", "local",
                                              "-e", "ansible_python_interpreter=/usr/bin/python3",
                                              "-e", "domain_file=" + file,
                                              "-e", std::string("carvelctl=") + CARVELCTL_PATH,
                                              "-e", std::string("jms_password=") + kJmsPassword};
        // Extra options go before the playbook path, which is always the last argument.
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(playbook.empty() ? install_.path("site.yml") : playbook);
        return run_program(CARVEL_ANSIBLE_PLAYBOOK, arguments, environment);
    }

    // The counts of the play recap's line "localhost : ok=1 changed=1 ...".
    static Recap recap(const ProgramRun& run) {
        // If there is no "PLAY RECAP" both counts stay at -1.
        Recap found;
        const size_t recap_at = run.out.find("PLAY RECAP");
        if (recap_at == std::string::npos) {
            return found;
        }
        auto count = [&](const std::string& name) {
            // The search starts at the recap, so "changed=" earlier in the task output is not
            // counted. For " changed=1" found at i, the digits start at i + 7 + 2, skipping the
            // space, the name and '='.
            const size_t at = run.out.find(" " + name + "=", recap_at);
            return at == std::string::npos ? -1 : std::atoi(run.out.c_str() + at + name.size() + 2);
        };
        found.changed = count("changed");
        found.failed = count("failed");
        return found;
    }
};

TEST_F(AnsibleModuleTest, ConvergesOnceReportsTruthfullyAndRemovesWhatIsAbsent) {
    const std::string file = write_domain(
        "domain.toml", {kAdminTable, instance_table("a", 18080), instance_table("b", 18081)});
    // A listing of the machine, compared later to show which runs left it untouched.
    const std::string start = picture();

    ProgramRun checked = play(file, {"--check", "--diff"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(recap(checked).changed, 1) << checked.out;
    // The diff names the instance that would be added together with its directory.
    EXPECT_NE(checked.out.find("[b] " + domain_ + "/b"), std::string::npos) << checked.out;
    EXPECT_EQ(picture(), start) << "check mode changed the machine";

    // At -vvv Ansible shows each command it runs and each module's answer;
    // the password given for carvelctl is in neither.
    ProgramRun first = play(file, {"-vvv"});
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    // The module's file name in the output shows that -vvv really shows what Ansible runs.
    EXPECT_NE(first.out.find("AnsiballZ_domain.py"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find(kJmsPassword), std::string::npos) << first.out;
    EXPECT_EQ(first.err.find(kJmsPassword), std::string::npos) << first.err;
    EXPECT_EQ(recap(first).changed, 1) << first.out;
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/admin-server/config/admpw"));
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/b/config/server.xml"));

    const std::string converged = picture();
    // An unchanged file must give changed=0 and leave the machine exactly as the first run left
    // it.
    ProgramRun second = play(file);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(recap(second).changed, 0) << second.out;
    EXPECT_EQ(picture(), converged) << "a second run touched the machine";

    const std::string without_b = write_domain(
        "domain.toml", {kAdminTable, instance_table("a", 18080), absent_table("b", true)});
    ProgramRun removal = play(without_b);
    EXPECT_EQ(removal.status, 0) << removal.out << removal.err;
    EXPECT_EQ(recap(removal).changed, 1) << removal.out;
    EXPECT_FALSE(fs::exists(domain_ + "/b"));
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/a/config/server.xml"));
    const std::string left = services();
    EXPECT_EQ(left.find("[Service KorrinOrbital7.0-d1_b]"), std::string::npos) << left;
    EXPECT_NE(left.find("[Service KorrinOrbital7.0-d1_a]"), std::string::npos) << left;
}

TEST_F(AnsibleModuleTest, ADifferingInstanceFailsUnlessReplacedAndDiffShowsItsFields) {
    // carvelctl applies port 18080 directly, so the file's 18090 differs from what is installed.
    ASSERT_EQ(run({"apply", write_domain("before.toml", {instance_table("a", 18080)})}).status, 0);
    const std::string file = write_domain("domain.toml", {instance_table("a", 18090)});
    const std::string start = picture();

    // Check mode predicts the refusal that the real run then makes.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--check"}, std::vector<std::string>{}}) {
        ProgramRun refused = play(file, options);
        EXPECT_NE(refused.status, 0) << refused.out;
        EXPECT_EQ(recap(refused).failed, 1) << refused.out;
        EXPECT_EQ(recap(refused).changed, 0) << refused.out;
        EXPECT_NE(refused.out.find("replace"), std::string::npos) << refused.out;
        EXPECT_EQ(picture(), start);
    }

    ProgramRun replaced = play(file, {"--diff", "-e", "replace=true"});
    EXPECT_EQ(replaced.status, 0) << replaced.out << replaced.err;
    EXPECT_EQ(recap(replaced).changed, 1) << replaced.out;
    // The --diff output shows the old and the new port line of the replaced instance.
    EXPECT_NE(replaced.out.find("-  port = 18080"), std::string::npos) << replaced.out;
    EXPECT_NE(replaced.out.find("+  port = 18090"), std::string::npos) << replaced.out;
    // After the replacement, planning the same file still exits with 0.
    EXPECT_EQ(run({"plan", file}).status, 0);
}

// A carvelctl that answers with anything but the object the module reads:
// each task fails with a message, never a module crash (its traceback).
TEST_F(AnsibleModuleTest, AnAnswerThatIsNotCarvelctlsObjectFailsTheTaskCleanly) {
    struct Answer {
        const char* name;
        const char* output;  // printed by the stand-in program
        const char* problem;
    };
    const Answer answers[] = {
        {"text", "Segmentation fault", "not JSON"},
        {"nothing", "", "no output"},
        {"array", "[{\"instances\": []}]", "not a JSON object"},
        {"string", "\"applied\"", "not a JSON object"},
        {"number", "3", "not a JSON object"},
        {"null", "null", "not a JSON object"},
        {"instances-not-a-list", "{\"changed\": true, \"instances\": 5}", "instances is no list"},
        {"instance-without-fields", "{\"changed\": true, \"instances\": [{\"server_id\": \"a\"}]}",
         "an instance has no action"},
        {"warnings-not-texts", "{\"warnings\": [1]}", "warnings is no list of texts"},
    };
    const std::string file = write_domain("domain.toml", {instance_table("a", 18080)});
    std::string programs;
    for (const Answer& answer : answers) {
        const std::string program = install_.path(std::string("answers-") + answer.name);
        // The output is printed inside single quotes, which works only because no answer contains
        // a single quote.
        write_file(program, std::string("#!/bin/sh\nprintf '%s' '") + answer.output + "'\n");
        // Owner read, write and execute, so Ansible can run the script as carvelctl.
        fs::permissions(program, fs::perms::owner_all);
        // Builds a YAML flow list of quoted script paths for the loop.
        programs += (programs.empty() ? "" : ",") + std::string("\"") + program + "\"";
    }
    // ignore_errors makes each failed item count as ignored in the recap, so the play exits 0 with
    // failed=0 while every item still fails.
    write_file(install_.path("answers.yml"),
               "- hosts: all\n"
               "  gather_facts: false\n"
               "  tasks:\n"
               "    - name: carvelctl answers oddly\n"
               "      korrin.carvel.domain:\n"
               "        path: \"{{ domain_file }}\"\n"
               "        carvelctl: \"{{ item }}\"\n"
               "      loop: [" +
                   programs +
                   "]\n"
                   "      ignore_errors: true\n");
    ProgramRun played = play(file, {}, install_.path("answers.yml"));
    EXPECT_EQ(played.status, 0) << played.out << played.err;
    EXPECT_EQ(recap(played).failed, 0) << played.out;
    EXPECT_EQ(played.out.find("Traceback"), std::string::npos) << played.out;
    EXPECT_EQ(played.out.find("MODULE FAILURE"), std::string::npos) << played.out;
    for (const Answer& answer : answers) {
        const std::string program = install_.path(std::string("answers-") + answer.name);
        EXPECT_NE(played.out.find("\"msg\": \"" + program + " --json apply " + file +
                                  " gave no result (" + answer.problem + ")"),
                  std::string::npos)
            << answer.name << "\n"
            << played.out;
    }
}

TEST_F(AnsibleModuleTest, ABadFileFailsTheTaskNamingItsLine) {
    const std::string file =
        write_domain("domain.toml", {instance_table("a", 18080, "colour = \"blue\"\n")});
    ProgramRun failed = play(file);
    EXPECT_NE(failed.status, 0);
    EXPECT_EQ(recap(failed).failed, 1) << failed.out;
    EXPECT_NE(failed.out.find(file + ":23:"), std::string::npos) << failed.out;
    EXPECT_FALSE(fs::exists(domain_ + "/a"));
}

}  // namespace
}  // namespace carvel::testing
