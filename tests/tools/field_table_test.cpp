// carvelctl follows the instance record's field table: every field it offers
// reaches the record from its option and from a properties file, and every
// password is kept out of properties files. A field added to the table is
// covered here without a line of its own.
#include <algorithm>

#include "carvelctl_fixture.h"
#include "provisioning/instance_fields.h"

namespace carvel::testing {
namespace {

class FieldTable : public CarvelctlTest {
  protected:
    // The arguments of a creation that takes `field`, without `option` and
    // its value; `value` is what they gave, or "x".
    std::vector<std::string> creation_without(const InstanceField& field, const std::string& option,
                                              std::string& value) const {
        std::vector<std::string> arguments = field.scope == FieldScope::admin
                                                 ? admin_arguments()
                                                 : server_arguments("s1", free_port());
        value = "x";
        auto found = std::find(arguments.begin(), arguments.end(), option);
        if (found != arguments.end()) {
            value = *(found + 1);
            arguments.erase(found, found + 2);
        }
        return arguments;
    }
};

// A control character shows where a value landed: validation names the field
// that holds one ("ERR_CONTROL_CHARACTER|field" in the test bundle), and so
// do carvelctl's own checks of numbers, flags, the port and the DNS mode
// ("... of field ..."). Nothing is created either way.
bool names_field(const std::string& err, const std::string& name) {
    return err.find("ERR_CONTROL_CHARACTER|" + name + "\n") != std::string::npos ||
           err.find(" of " + name + " ") != std::string::npos;
}

// The server root is left out: the installation is checked under it first.
TEST_F(FieldTable, EveryOptionAndPropertiesLineReachesItsField) {
    int fields = 0;
    for (const InstanceField& field : kInstanceFields) {
        if (field.option == nullptr || field.secret || field.text == &InstanceSpec::server_root) {
            continue;
        }
        SCOPED_TRACE(field.name);
        ++fields;
        const std::string option = std::string("--") + field.option;
        std::string value;
        std::vector<std::string> arguments = creation_without(field, option, value);
        value += "\x01";

        std::vector<std::string> by_option = arguments;
        by_option.insert(by_option.end(), {option, value});
        ProgramRun run = run_carvelctl(by_option);
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(names_field(run.err, field.name)) << run.err;

        const std::string file = install_.path("record.properties");
        write_file(file, std::string(field.name) + "=" + value + "\n");
        std::vector<std::string> by_file = arguments;
        by_file.insert(by_file.end(), {"--from", file});
        run = run_carvelctl(by_file);
        EXPECT_NE(run.status, 0);
        EXPECT_TRUE(names_field(run.err, field.name)) << run.err;
    }
    EXPECT_GE(fields, 25);
}

// A password comes from its own options, never from a properties file. One
// that validation checks shows where it landed as the other fields do; the
// others take the same way into the record.
TEST_F(FieldTable, EveryPasswordComesFromItsOwnOptions) {
    for (const InstanceField& field : kInstanceFields) {
        if (!field.secret) {
            continue;
        }
        SCOPED_TRACE(field.name);
        const std::string option = std::string("--") + field.option + "-file";
        std::string ignored;
        const std::vector<std::string> arguments = creation_without(field, option, ignored);

        const std::string properties = install_.path("record.properties");
        write_file(properties, std::string(field.name) + "=x\n");
        std::vector<std::string> by_file = arguments;
        by_file.insert(by_file.end(), {"--from", properties});
        ProgramRun run = run_carvelctl(by_file);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind("carvelctl: usage error: " + properties +
                                    ", line 1: " + field.name + " is a password",
                                0),
                  0u)
            << run.err;

        if (field.checked) {
            const std::string secret = install_.path("secret.pw");
            write_secret(secret, "x\x01\n", 0600);
            std::vector<std::string> by_option = arguments;
            by_option.insert(by_option.end(), {option, secret});
            run = run_carvelctl(by_option);
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(names_field(run.err, field.name)) << run.err;
        }
    }
}

}  // namespace
}  // namespace carvel::testing
