// What a creation refuses before its first change: each refusal's message,
// and a machine (files, registry, services) exactly as it was before the call.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "creation_fixture.h"
#include "provisioning/admin_creation.h"
#include "provisioning/creation_checks.h"
#include "provisioning/instance_paths.h"
#include "provisioning/instance_removal.h"
#include "provisioning/server_creation.h"
#include "support/message_catalog.h"
#include "winplatform/instance_registry.h"
#include "winplatform/registry_helpers.h"
#include "winplatform/service_control.h"

namespace fs = std::filesystem;

namespace carvel {
namespace {

using testing::CreationTest;

// One row of the parameterised table. `name` becomes the test's name, `provoke` edits the record
// and may build a scene first, and `message` gives the exact failure text expected.
struct Refusal {
    const char* name;
    bool server;  // else the administration server
    // Sets the scene (may create services or domains) and changes the record.
    std::function<void(CreationTest&, InstanceSpec&, std::string&)> provoke;
    // The message is computed from the fixture instead of being stored, because most expected
    // texts embed the private installation's paths, which exist only once the test object does.
    std::function<std::string(const CreationTest&)> message;
};

// The static helpers let the table's lambdas, which only receive a CreationTest&, reach the
// protected installation and record builders by downcasting. Every test of this suite runs on a
// CreationRefusal, so the cast always matches.
class CreationRefusal : public CreationTest, public ::testing::WithParamInterface<Refusal> {
  public:
    static std::string root(const CreationTest& t) {
        return static_cast<const CreationRefusal&>(t).install_.server_root();
    }
    static std::string temp(const CreationTest& t, const std::string& relative) {
        return static_cast<const CreationRefusal&>(t).install_.path(relative);
    }
    static InstanceSpec admin_of(CreationTest& t) {
        return static_cast<CreationRefusal&>(t).admin_spec();
    }
    static InstanceSpec server_of(CreationTest& t, const char* server_id) {
        return static_cast<CreationRefusal&>(t).server_spec(server_id);
    }
};

using R = CreationRefusal;

// A failing ASSERT here only returns from this helper and its lambda, and the test records the
// failure. A nonzero result from create_service is treated as failure.
void install_other_service(const char* name, const char* display_name) {
    ASSERT_EQ(create_service(name, display_name, "C:/other/other.exe"), 0u);
}

// Gives literal messages the same std::string type as the messages built by concatenation.
std::string text(const char* value) {
    return value;
}

const Refusal kRefusals[] = {
    {"TrailingDot", true, [](CreationTest&, InstanceSpec& s, std::string&) { s.server_id = "s1."; },
     [](const CreationTest&) { return text("ERR_SERVER_ID_TRAILING_DOT|s1."); }},
    {"DeviceName", true, [](CreationTest&, InstanceSpec& s, std::string&) { s.server_id = "con"; },
     [](const CreationTest&) { return text("ERR_WINDOWS_RESERVED_NAME|con"); }},
    {"DeviceNameWithExtension", true,
     [](CreationTest&, InstanceSpec& s, std::string&) { s.server_id = "Lpt9.log"; },
     [](const CreationTest&) { return text("ERR_WINDOWS_RESERVED_NAME|Lpt9.log"); }},
    {"IdentifierTooLong", true,
     [](CreationTest&, InstanceSpec& s, std::string& keep) {
         // `keep` owns the characters because the record only holds a pointer to them. The test
         // body declares `kept` before `provoke` and keeps it alive through the creation call.
         keep.assign(kMaxServerIdLength + 1, 'x');
         s.server_id = keep.c_str();
     },
     [](const CreationTest&) {
         return "ERR_SERVER_ID_TOO_LONG|" + std::string(kMaxServerIdLength + 1, 'x') + "|240";
     }},
    {"ServiceNameTooLong", true,
     [](CreationTest&, InstanceSpec& s, std::string& keep) {
         keep.assign(230, 'E');  // every E doubles in the service name
         s.server_id = keep.c_str();
     },
     [](const CreationTest&) {
         // Worked example: the 230 E's become 460, after the 20-character prefix "…7.0-d1_". That
         // makes a 480-character service name, which is reported against 255.
         return "ERR_NAME_TOO_LONG|KorrinOrbital7.0-d1_" + std::string(460, 'E') + "|255";
     }},
    {"DomainRootWithoutName", true,
     [](CreationTest&, InstanceSpec& s, std::string&) { s.domain_root = "/"; },
     [](const CreationTest&) { return text("ERR_DOMAIN_ROOT_NO_NAME|/"); }},
    {"DomainRootEndingInDotDot", true,
     [](CreationTest& t, InstanceSpec& s, std::string& keep) {
         // The last component is "..", so the root has no holding name. Nothing is created here,
         // and the path need not exist.
         keep = R::temp(t, "domains/d1/..");
         s.domain_root = keep.c_str();
     },
     [](const CreationTest& t) {
         return "ERR_DOMAIN_ROOT_NO_NAME|" + R::temp(t, "domains/d1/..");
     }},
    {"PercentInHoldingName", true,
     [](CreationTest& t, InstanceSpec& s, std::string& keep) {
         keep = R::temp(t, "domains/d%PATH%");
         // The directory is made before the picture is taken, so the refusal must leave it in
         // place. The message names only the last component and the '%' in it.
         fs::create_directories(keep);
         s.domain_root = keep.c_str();
     },
     [](const CreationTest&) { return text("ERR_ILLEGAL_DOMAIN_DIRECTORY|d%PATH%|%"); }},
    {"QuoteInHoldingNameOfAdmin", false,
     [](CreationTest& t, InstanceSpec& s, std::string& keep) {
         // The same check applies to the administration server, here without creating the
         // directory. The message carries the holding name and the quote.
         keep = R::temp(t, "domains/d\"1");
         s.domain_root = keep.c_str();
     },
     [](const CreationTest&) { return text("ERR_ILLEGAL_DOMAIN_DIRECTORY|d\"1|\""); }},
    {"NotAnInstallation", true,
     [](CreationTest& t, InstanceSpec&, std::string&) {
         // The removal happens before the picture, so the missing messages are part of the
         // unchanged state. The text is plain, not a catalog key, because the catalog is what
         // cannot be opened.
         fs::remove_all(R::root(t) + "/lib/messages/httpconf");
     },
     [](const CreationTest& t) {
         return "The server root " + R::root(t) +
                " is not an installation of the product: its messages "
                "(lib/messages/httpconf) cannot be opened.";
     }},
    // The server root as domain root: "lib" is the installation's own
    // directory; so is anything below lib/, and a directory holding the root.
    {"InstallationLibAsInstance", true,
     [](CreationTest& t, InstanceSpec& s, std::string& keep) {
         // With the server root as domain root and the id "lib", the instance directory would be
         // root/lib. The message gives that path and then the server root.
         keep = R::root(t);
         s.domain_root = keep.c_str();
         s.server_id = "lib";
     },
     [](const CreationTest& t) {
         return "ERR_INSTANCE_IN_INSTALLATION|" + R::root(t) + "/lib|" + R::root(t);
     }},
    {"DomainRootInsideInstallationLib", true,
     [](CreationTest& t, InstanceSpec& s, std::string& keep) {
         // The id is appended below lib, so the refused directory is root/lib/install.
         keep = R::root(t) + "/lib";
         s.domain_root = keep.c_str();
         s.server_id = "install";
     },
     [](const CreationTest& t) {
         return "ERR_INSTANCE_IN_INSTALLATION|" + R::root(t) + "/lib/install|" + R::root(t);
     }},
    {"InstanceHoldingTheInstallation", true,
     [](CreationTest& t, InstanceSpec& s, std::string& keep) {
         // The variable is static because `keep` already holds the domain root, and the record
         // points into this string after the lambda returns.
         static std::string id;  // the record points into it
         // Worked example: for a server root /t/x/root, holder is /t/x, the domain root becomes /t
         // and the id becomes "x`. The instance directory would therefore be /t/x, which holds the
         // installation.
         const fs::path holder = fs::path(R::root(t)).parent_path();
         keep = holder.parent_path().string();
         id = holder.filename().string();
         s.domain_root = keep.c_str();
         s.server_id = id.c_str();
     },
     [](const CreationTest& t) {
         return "ERR_INSTANCE_IN_INSTALLATION|" + fs::path(R::root(t)).parent_path().string() +
                "|" + R::root(t);
     }},
    {"ServiceOfTheSameNameInOtherCase", true,
     [](CreationTest&, InstanceSpec&, std::string&) {
         // The service name is the one the creation would choose, written in capitals. The refusal
         // shows that the name match ignores case, and it reports the new instance's display name.
         install_other_service("KORRINORBITAL7.0-D1_S1", "Someone else");
     },
     [](const CreationTest&) {
         return text("ERR_SERVICE_EXISTS|Korrin Orbital 7 (example.com:s1)");
     }},
    {"DisplayNameOfAnotherService", true,
     [](CreationTest&, InstanceSpec&, std::string&) {
         // Another service carries, in capitals, the display name the new instance would get. The
         // message names that service.
         install_other_service("Other", "KORRIN ORBITAL 7 (EXAMPLE.COM:S1)");
     },
     [](const CreationTest&) {
         return text("ERR_DISPLAY_NAME_IN_USE|Korrin Orbital 7 (example.com:s1)|Other");
     }},
    // The service manager ignores case for every letter, not for ASCII only.
    {"ServiceOfTheSameNameInOtherCaseOfANonAsciiLetter", true,
     [](CreationTest& t, InstanceSpec& s, std::string&) {
         // A first creation, through the code under test, registers a service that then blocks the
         // second id. If that creation fails, the ASSERT ends this lambda and records the failure.
         InstanceSpec earlier = R::server_of(t, "\xC3\x89t\xC3\xA9");
         ErrorMessage failure = create_server_instance(earlier);
         ASSERT_FALSE(failure) << failure.get();
         s.server_id = "\xC3\xA9t\xC3\xA9";
     },
     [](const CreationTest&) {
         return text("ERR_SERVICE_EXISTS|Korrin Orbital 7 (example.com:\xC3\xA9t\xC3\xA9)");
     }},
    {"DisplayNameOfAnotherServiceInOtherCaseOfANonAsciiLetter", true,
     [](CreationTest&, InstanceSpec& s, std::string&) {
         install_other_service("Other", "KORRIN ORBITAL 7 (EXAMPLE.COM:\xC3\x89T\xC3\x89)");
         s.server_id = "\xC3\xA9t\xC3\xA9";
     },
     [](const CreationTest&) {
         return text(
             "ERR_DISPLAY_NAME_IN_USE|Korrin Orbital 7 (example.com:\xC3\xA9t\xC3\xA9)|Other");
     }},
    {"AdminServiceOfAnotherDomainOfTheSameName", false,
     [](CreationTest& t, InstanceSpec&, std::string& keep) {
         // An administration server with the same holding name "d1" is created under another
         // directory, so their service names collide. The message gives that service and its
         // configuration directory.
         keep = R::temp(t, "elsewhere/d1");
         InstanceSpec other = R::admin_of(t);
         other.domain_root = keep.c_str();
         ErrorMessage failure = create_admin_instance(other);
         ASSERT_FALSE(failure) << failure.get();
     },
     [](const CreationTest& t) {
         std::string config = R::temp(t, "elsewhere/d1/admin-server/config");
         // The configuration path is expected with backslashes, the same form NameTheSameDomain
         // reads back from the registry.
         std::replace(config.begin(), config.end(), '/', '\\');
         return "ERR_SERVICE_OF_OTHER_INSTANCE|KorrinOrbital7.0-d1_admin-server|" + config;
     }},
};

// `provoke` runs before the picture is taken, so whatever the scene creates counts as "before".
// The call must fail with exactly the expected text and leave the picture identical.
TEST_P(CreationRefusal, RefusesBeforeChangingAnything) {
    const Refusal& refusal = GetParam();
    InstanceSpec spec = refusal.server ? server_spec() : admin_spec();
    std::string kept;
    refusal.provoke(*this, spec, kept);
    const std::string before = machine_picture();
    ErrorMessage failure =
        refusal.server ? create_server_instance(spec) : create_admin_instance(spec);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure.text(), refusal.message(*this));
    EXPECT_EQ(machine_picture(), before);
}

// Each row's `name` becomes its test name, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Checks, CreationRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// Device names match in any case and with one or more extensions. Near misses do not match: COM0,
// COM10, a bare LPT, a longer name, or a name with the device only as an extension.
TEST(WindowsDeviceNames, AreKnownInAnyCaseAndWithAnExtension) {
    for (const char* reserved :
         {"CON", "prn", "Aux", "nul.txt", "COM1", "com9.x.y", "LPT1", "lpt5"}) {
        EXPECT_TRUE(is_windows_device_name(reserved)) << reserved;
    }
    for (const char* allowed : {"CONSOLE", "COM0", "COM10", "LPT", "xnul", "a.con", "aux-1"}) {
        EXPECT_FALSE(is_windows_device_name(allowed)) << allowed;
    }
}

using TrailingSeparators = CreationTest;

// "d1/" and "d1//" name the same domain as "d1": one service name, one
// configuration path, and the removal by the holding name finds it.
TEST_F(TrailingSeparators, NameTheSameDomain) {
    // Each pass creates, checks and removes s1, so the second suffix starts on an empty domain.
    for (const char* suffix : {"/", "//"}) {
        const std::string root = domain_ + suffix;
        InstanceSpec spec = server_spec();
        spec.domain_root = root.c_str();
        ErrorMessage failure = create_server_instance(spec);
        ASSERT_FALSE(failure) << failure.get();
        // The expected service name is the same as for a root without trailing separators.
        const std::string service = "KorrinOrbital7.0-d1_s1";
        ASSERT_TRUE(service_exists(service.c_str())) << suffix;
        EXPECT_EQ(testing::read_file(instance_dir() + "/bin/startserv.bat"),
                  "net start " + service + "\n");
        char data[512] = {};
        DWORD type = 0;
        // `size` passes the buffer's capacity. The zero-filled buffer ends the string read back.
        DWORD size = sizeof data;
        ASSERT_TRUE(reg_read_value(HKEY_LOCAL_MACHINE, instance_key_path(service).c_str(),
                                   "ConfigurationPath", &type, reinterpret_cast<BYTE*>(data),
                                   &size));
        // Worked example: domain_ + "\s1\config" with every '/' turned into '\'. The root passed
        // with "/" or "//" must be stored without those separators.
        std::string expected = domain_ + "\\s1\\config";
        std::replace(expected.begin(), expected.end(), '/', '\\');
        EXPECT_EQ(std::string(data), expected);

        // Removal is given the holding name computed from the suffixed root, which must still be
        // "d1" to find the service and the registry key.
        uninstall_server_instance("s1", holding_name(root.c_str()).c_str());
        EXPECT_FALSE(service_exists(service.c_str()));
        EXPECT_FALSE(reg_key_exists(HKEY_LOCAL_MACHINE, instance_key_path(service).c_str()));
        // Deleted here so the next pass creates s1 again on an empty domain.
        fs::remove_all(instance_dir());
    }
}

// Trailing '/' and '\' are dropped. A root, a drive with or without a separator, or empty input
// gives an empty name, the case DomainRootWithoutName refuses.
TEST(HoldingName, IsTheLastComponentOfTheDomainRoot) {
    const std::pair<const char*, const char*> cases[] = {
        {"/srv/d1", "d1"},   {"/srv/d1/", "d1"}, {"/srv/d1//", "d1"}, {"C:\\srv\\d1\\", "d1"},
        {"C:/srv/d1", "d1"}, {"d1", "d1"},       {"/", ""},           {"//", ""},
        {"C:/", ""},         {"C:", ""},         {"C:\\", ""},        {"", ""},
    };
    for (const auto& [root, name] : cases) {
        EXPECT_EQ(holding_name(root), name) << root;
    }
}

}  // namespace
}  // namespace carvel
