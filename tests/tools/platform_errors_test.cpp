// A platform call that fails under a creation reaches the user as a sentence
// that names the cause in words, the error code only after it: the shipped
// messages, English and German, with failures injected into the emulated
// machine.
#include <algorithm>
#include <filesystem>

#include "carvelctl_fixture.h"
#include "winplatform/posix/machine_state_control.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

struct PlatformFailure {
    const char* call;
    DWORD code;
    const char* subject;  // the key, value or service it fails for; "" any
    std::string cause;    // the words that name it
};

const PlatformFailure kFailures[] = {
    {"CreateServiceA", 5, "", "access is denied; installing a service takes an administrator"},
    {"CreateServiceA", 1065, "", "the service database cannot be opened"},
    {"CreateServiceA", 1072, "",
     "a service of this name is marked for deletion and goes only when every program that "
     "holds it open, such as the Services console, has closed it"},
    {"CreateServiceA", 1073, "", "a service of this name exists already"},
    {"CreateServiceA", 1078, "", "the name is already used as a service name or display name"},
    {"CreateServiceA", 87, "", "the service manager refused it"},
    {"RegCreateKeyA", 5, "SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d1_s1",
     "access is denied; creating it takes an administrator"},
    {"RegCreateKeyA", 1016, "SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d1_s1",
     "the registry could not read or write its storage"},
    {"RegSetValueExA", 5, "InstanceName",
     "access is denied; changing the key takes an administrator"},
    {"RegSetValueExA", 1018, "ConfigurationPath", "the key was deleted while it was being written"},
};

class PlatformErrors : public CarvelctlTest {
  protected:
    void SetUp() override {
        use_real_bundles();
        fs::create_directories(domain_);
        ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0);  // the machine state made
    }

    // create-server s1 with `failure` injected.
    ProgramRun create_failing(const PlatformFailure& failure, const std::string& lang = "C") {
        EXPECT_TRUE(machine_control::inject_failure({failure.call, failure.code, failure.subject}));
        RunSettings settings = with_lang(lang);
        settings.env["KORRIN_MACHINE_INJECTION"] = "1";
        ProgramRun run = run_carvelctl(server_arguments("s1", free_port()), settings);
        machine_control::clear_injected_failures();
        return run;
    }

    // What the message says failed, before its cause.
    std::string failed_step(const std::string& call) const {
        if (call == "CreateServiceA") {
            return "Could not install the Windows service Korrin Orbital 7 (example.com:s1)";
        }
        if (call == "RegCreateKeyA") {
            return "Could not create the registry key "
                   "SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-d1_s1";
        }
        // Registry data: the path with backslashes.
        std::string config = domain_ + "/s1/config";
        std::replace(config.begin(), config.end(), '/', '\\');
        return "Could not store the configuration path " + config + " in the registry";
    }
};

TEST_F(PlatformErrors, ReadAsASentenceThatNamesTheCause) {
    for (const PlatformFailure& failure : kFailures) {
        const std::string code = std::to_string(failure.code);
        SCOPED_TRACE(std::string(failure.call) + " " + code);
        ProgramRun run = create_failing(failure);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "carvelctl: " + failed_step(failure.call) + ": " + failure.cause +
                               " (error code " + code + ").\n");
    }
}

TEST_F(PlatformErrors, ReadInGermanUnderAGermanLocale) {
    ProgramRun run = create_failing(kFailures[0], "de_DE.UTF-8");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "carvelctl: Der Windows-Dienst Korrin Orbital 7 (example.com:s1) konnte nicht "
              "installiert werden: Zugriff verweigert; das Installieren eines Dienstes erfordert "
              "Administratorrechte (Fehlercode 5).\n");
}

}  // namespace
}  // namespace carvel::testing
