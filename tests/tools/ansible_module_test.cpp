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

constexpr char kPlaybook[] =
    "- hosts: all\n"
    "  gather_facts: false\n"
    "  tasks:\n"
    "    - name: the test domain\n"
    "      korrin.carvel.domain:\n"
    "        path: \"{{ domain_file }}\"\n"
    "        carvelctl: \"{{ carvelctl }}\"\n"
    "        replace: \"{{ replace | default(false) }}\"\n"
    "      environment:\n"
    "        JMS_PW: \"{{ jms_password }}\"\n";

struct Recap {
    int changed = -1;
    int failed = -1;
};

class AnsibleModuleTest : public DomainTest {
  protected:
    void SetUp() override {
        DomainTest::SetUp();
        write_file(install_.path("site.yml"), kPlaybook);
        fs::create_directories(install_.path("home"));
    }

    // ansible-playbook with the domain file `file` and further `options`. Its
    // home, temporary folders and (absent) configuration file are the test's,
    // so no ansible.cfg of the machine or the working directory counts.
    ProgramRun play(const std::string& file, const std::vector<std::string>& options = {}) {
        RunSettings environment = settings();
        environment.env["HOME"] = install_.path("home");
        environment.env["ANSIBLE_LOCAL_TEMP"] = install_.path("home/tmp");
        environment.env["ANSIBLE_REMOTE_TEMP"] = install_.path("home/tmp");
        environment.env["ANSIBLE_COLLECTIONS_PATH"] = CARVEL_ANSIBLE_COLLECTIONS;
        environment.env["ANSIBLE_CONFIG"] = install_.path("home/none.cfg");
        environment.env["ANSIBLE_NOCOLOR"] = "1";
        environment.env["ANSIBLE_RETRY_FILES_ENABLED"] = "0";
        std::vector<std::string> arguments = {"-i", "localhost,",
                                              "-c", "local",
                                              "-e", "ansible_python_interpreter=/usr/bin/python3",
                                              "-e", "domain_file=" + file,
                                              "-e", std::string("carvelctl=") + CARVELCTL_PATH,
                                              "-e", "jms_password=mq-secret"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(install_.path("site.yml"));
        return run_program(CARVEL_ANSIBLE_PLAYBOOK, arguments, environment);
    }

    // The counts of the play recap's line "localhost : ok=1 changed=1 ...".
    static Recap recap(const ProgramRun& run) {
        Recap found;
        const size_t recap_at = run.out.find("PLAY RECAP");
        if (recap_at == std::string::npos) {
            return found;
        }
        auto count = [&](const std::string& name) {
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
    const std::string start = picture();

    ProgramRun checked = play(file, {"--check", "--diff"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(recap(checked).changed, 1) << checked.out;
    EXPECT_NE(checked.out.find("[b] " + domain_ + "/b"), std::string::npos) << checked.out;
    EXPECT_EQ(picture(), start) << "check mode changed the machine";

    ProgramRun first = play(file);
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    EXPECT_EQ(recap(first).changed, 1) << first.out;
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/admin-server/config/admpw"));
    EXPECT_TRUE(fs::is_regular_file(domain_ + "/b/config/server.xml"));

    const std::string converged = picture();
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
    EXPECT_NE(replaced.out.find("-  port = 18080"), std::string::npos) << replaced.out;
    EXPECT_NE(replaced.out.find("+  port = 18090"), std::string::npos) << replaced.out;
    EXPECT_EQ(run({"plan", file}).status, 0);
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
