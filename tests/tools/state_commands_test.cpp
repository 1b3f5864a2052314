// state registry and state services: the UTF-8 text on standard output, and
// the .reg file for Windows' registry editor in UTF-16LE with BOM and CR LF.
#include <iconv.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "carvelctl_fixture.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// The registry editor's form of a UTF-8 text, made with the C library's
// converter rather than the program's own.
std::string windows_reg_bytes(const std::string& utf8) {
    // Each LF becomes CR LF before conversion, so the expected bytes carry the registry editor's
    // line ends while the program's standard output keeps plain LF.
    std::string crlf;
    for (char c : utf8) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    iconv_t convert = iconv_open("UTF-16LE", "UTF-8");
    // UTF-16 never needs more than two bytes per UTF-8 byte: "ö" is two UTF-8 bytes and one
    // two-byte unit, and an ASCII byte becomes two bytes. So twice the input size is enough, plus
    // two bytes kept free at the front for the byte order mark.
    std::string out(crlf.size() * 2 + 2, '\0');
    char* in = crlf.data();
    size_t in_left = crlf.size();
    char* at = out.data() + 2;
    size_t out_left = out.size() - 2;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value; iconv returns (size_t)-1 when a conversion fails.
    EXPECT_NE(iconv(convert, &in, &in_left, &at, &out_left), static_cast<size_t>(-1));
    iconv_close(convert);
    // out_left is the unused tail of the buffer, so cutting it off leaves the BOM plus exactly the
    // converted bytes.
    out.resize(out.size() - out_left);
    // FF FE is the little-endian byte order mark the registry editor expects at the start of the
    // file.
    out[0] = '\xff';
    out[1] = '\xfe';
    return out;
}

std::string backslashed(std::string path) {
    for (char& c : path) {
        c = c == '/' ? '\\' : c;
    }
    return path;
}

class StateCommandsTest : public CarvelctlTest {
  protected:
    StateCommandsTest() {
        // The domain's name has non-ASCII letters, so every path and key built from it checks that
        // multibyte text survives both the UTF-8 and the UTF-16 outputs.
        domain_ = install_.path("domains/Dömäne");
        fs::create_directories(domain_);
    }

    // The instance key of s1 as a .reg text (LF), with its escaped backslashes.
    std::string instance_key_text() const {
        // A .reg string value doubles each backslash, so a config path "/x/s1/config" becomes
        // "\x\s1\config" and then "\\x\\s1\\config".
        std::string config = backslashed(domain_ + "/s1/config");
        std::string escaped;
        for (char c : config) {
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return "Windows Registry Editor Version 5.00\n"
               "\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-Dömäne_s1]\n"
               "\"ConfigurationPath\"=\"" +
               escaped +
               "\"\n"
               "\"InstanceName\"=\"s1\"\n"
               "\n";
    }

    // The full hive name, as the key appears between the brackets in the .reg text.
    const std::string key_ =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-Dömäne_s1";
};

TEST_F(StateCommandsTest, RegistryPrintsUtf8AndWritesUtf16ForTheRegistryEditor) {
    // Creating instance s1 first is what puts its key into the machine state.
    ASSERT_EQ(run_carvelctl(server_arguments("s1", free_port())).status, 0);

    ProgramRun shown = run_carvelctl({"state", "registry", key_});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, instance_key_text());

    std::string file = install_.path("export.reg");
    ProgramRun written = run_carvelctl({"state", "registry", key_, "--output", file});
    EXPECT_EQ(written.status, 0) << written.err;
    // The count keeps the plural "keys" even for one key.
    EXPECT_EQ(written.out, "Wrote " + file + " (1 keys).\n");
    // The file holds the same text as standard output, but in UTF-16LE with BOM and CR LF.
    EXPECT_EQ(read_file(file), windows_reg_bytes(instance_key_text()));
}

TEST_F(StateCommandsTest, RegistryJsonCarriesTheValues) {
    ASSERT_EQ(run_carvelctl(server_arguments("s1", free_port())).status, 0);
    ProgramRun run = run_carvelctl({"--json", "state", "registry", key_});
    ASSERT_EQ(run.status, 0);
    nlohmann::json result = nlohmann::json::parse(run.out);
    nlohmann::json path_value =
        nlohmann::json::object({{"name", "ConfigurationPath"},
                                {"type", 1},
                                {"text", backslashed(domain_ + "/s1/config")}});
    nlohmann::json name_value =
        nlohmann::json::object({{"name", "InstanceName"}, {"type", 1}, {"text", "s1"}});
    nlohmann::json key = nlohmann::json::object(
        {{"path", "SOFTWARE\\Korrin\\Orbital\\7.0\\KorrinOrbital7.0-Dömäne_s1"},
         {"values", nlohmann::json::array({path_value, name_value})}});
    // JSON arrays compare in order, so this also fixes ConfigurationPath before InstanceName.
    EXPECT_EQ(result["keys"], nlohmann::json::array({key}));
    EXPECT_EQ(result["command"], "state registry");
}

// A machine on which nothing was ever registered has no state file yet: it
// reads as an empty machine. A file that is not a machine state says so.
TEST_F(StateCommandsTest, AMachineStateNotMadeYetIsAnEmptyMachine) {
    ProgramRun services = run_carvelctl({"state", "services"});
    EXPECT_EQ(services.status, 0) << services.err;
    EXPECT_EQ(services.out + services.err, "");
    // Reading the state must not create the file.
    EXPECT_FALSE(fs::exists(install_.path("machine-state.db")));
    ProgramRun list = run_carvelctl({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out,
              "No instance is registered in " + install_.path("machine-state.db") + ".\n");
    EXPECT_FALSE(fs::exists(install_.path("machine-state.db")));

    const std::string text_file = install_.path("text.db");
    write_file(text_file, "a text file\n");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"state", "services"}, std::vector<std::string>{"list"}}) {
        // The environment variable points both commands at a file that exists but is not a machine
        // state.
        ProgramRun run = run_carvelctl(command, with_env("KORRIN_MACHINE_STATE", text_file));
        EXPECT_EQ(run.status, 1);
        // The two commands report the same bad file differently: list as an unreadable registry
        // with an error code, state services as a file that is not a machine-state database.
        EXPECT_NE(
            run.err.find(command.front() == "list" ? "The registry cannot be read (error code 1016)"
                                                   : "the file is not a machine-state database"),
            std::string::npos)
            << run.err;
    }
    // Neither failing command may change a file it could not read.
    EXPECT_EQ(read_file(text_file), "a text file\n");
}

TEST_F(StateCommandsTest, AMissingKeyIsAFailure) {
    ASSERT_EQ(run_carvelctl(server_arguments("s1", free_port())).status, 0);
    // The short hive name HKLM is accepted and shows up expanded in the error message.
    ProgramRun no_key = run_carvelctl({"state", "registry", "HKLM\\SOFTWARE\\Nobody"});
    // A key that does not exist is an ordinary failure with status 1, not a usage error with
    // status 2.
    EXPECT_EQ(no_key.status, 1);
    EXPECT_EQ(no_key.err, "carvelctl: Cannot read the machine state " +
                              install_.path("machine-state.db") +
                              ": no registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\Nobody\n");
}

}  // namespace
}  // namespace carvel::testing
