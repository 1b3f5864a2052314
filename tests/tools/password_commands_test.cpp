// hash and verify: the two hash forms of the exported functions, the stored
// forms verify accepts, and the exit status that tells a match.
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "carvelctl_fixture.h"
#include "domain_fixture.h"

namespace fs = std::filesystem;

namespace carvel::testing {
namespace {

// This adds nothing of its own; the tests use CarvelctlTest's install_ directory and
// run_carvelctl.
class PasswordCommandsTest : public CarvelctlTest {};

TEST_F(PasswordCommandsTest, HashPrintsTheShaFormOfStandardInput) {
    ProgramRun run = run_carvelctl({"hash"}, with_input("secret\n"));
    EXPECT_EQ(run.status, 0);
    // The newline that ends standard input is not part of the password: the run below passes
    // "secret" through the environment, without a newline, and expects the same hash.
    EXPECT_EQ(run.out, "{SHA}5ee5B1HluIufM5RQsiaJInF/CgC=\n");
    EXPECT_EQ(run.err, "");

    // --password-env names the variable that holds the password; --sha asks for the form that a
    // plain hash already gives.
    ProgramRun json = run_carvelctl({"hash", "--sha", "--json", "--password-env", "PW"},
                                    with_env("PW", "secret"));
    EXPECT_EQ(json.status, 0);
    // The JSON is compared as exact text, so key order, indentation and the empty warnings array
    // are all fixed.
    EXPECT_EQ(json.out,
              "{\n"
              "  \"command\": \"hash\",\n"
              "  \"form\": \"sha\",\n"
              "  \"hash\": \"{SHA}5ee5B1HluIufM5RQsiaJInF/CgC=\",\n"
              "  \"ok\": true,\n"
              "  \"warnings\": []\n"
              "}\n");
}

TEST_F(PasswordCommandsTest, AnEmptyPasswordHasNoShaHash) {
    // After its newline is dropped, the input is an empty password: status 1, nothing on standard
    // output and a message on standard error.
    ProgramRun run = run_carvelctl({"hash"}, with_input("\n"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "carvelctl: An empty password has no hash.\n");
}

TEST_F(PasswordCommandsTest, CryptHashVerifiesAgainstItsPassword) {
    ProgramRun hash = run_carvelctl({"hash", "--crypt"}, with_input("secret\n"));
    ASSERT_EQ(hash.status, 0);
    // 14 characters means a 13-character stored form plus the newline, which substr(0, 13) cuts
    // off before the form is passed as an argument.
    ASSERT_EQ(hash.out.size(), 14u) << hash.out;
    std::string stored = hash.out.substr(0, 13);
    EXPECT_EQ(run_carvelctl({"verify", stored}, with_input("secret\n")).status, 0);
    // The password differs only in the case of its first letter, and that is enough to fail with
    // status 1.
    ProgramRun wrong = run_carvelctl({"verify", stored}, with_input("Secret\n"));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "carvelctl: The password does not match.\n");
}

TEST_F(PasswordCommandsTest, VerifyTakesEveryStoredForm) {
    struct Case {
        std::string stored;
        std::string password;
        int status;
    };
    // Accepted are the form with its prefix, without it, and after a "name:" part; a wrong
    // password, a value cut short by one character, and an empty stored value each give status 1.
    const Case cases[] = {
        {"{SHA}5ee5B1HluIufM5RQsiaJInF/CgC=", "secret", 0},
        {"5ee5B1HluIufM5RQsiaJInF/CgC=", "secret", 0},
        {"admin:{SHA}5ee5B1HluIufM5RQsiaJInF/CgC=", "secret", 0},
        {"admin:{SHA}5ee5B1HluIufM5RQsiaJInF/CgC=", "secret2", 1},
        {"{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ", "secret", 1},
        {"", "secret", 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.stored + " / " + item.password);
        std::string file = install_.path("pw");
        // Each case rewrites the same owner-only file, so no case sees a password left by an
        // earlier one.
        write_secret(file, item.password + "\n", 0600);
        ProgramRun run = run_carvelctl({"verify", item.stored, "--password-file", file});
        EXPECT_EQ(run.status, item.status);
        // Standard output has text only on a match; a mismatch prints nothing there.
        EXPECT_EQ(run.out, item.status == 0 ? "The password matches.\n" : "");
        // Whatever the result, the password itself never shows on standard error.
        EXPECT_EQ(run.err.find(item.password), std::string::npos);
    }
}

// A password file is a regular file of one line: a FIFO (which would wait
// for a writer forever), a device, a directory or a huge file is refused at
// once, naming the file; a link is followed only to a regular file.
TEST_F(PasswordCommandsTest, OnlyASmallRegularFileIsAPasswordFile) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& dir)> make;  // gives the path
        std::string refusal;                                      // after the path; empty: accepted
    };
    const std::string not_regular =
        " is not a regular file (a FIFO, a device or a directory is not read); nothing read.";
    const std::string too_large = " is larger than 4096 bytes; a password file holds one line.";
    const Case cases[] = {
        {"fifo",
         [](const std::string& dir) {
             mkfifo((dir + "/fifo").c_str(), 0600);
             return dir + "/fifo";
         },
         not_regular},
        {"link to a fifo",
         [](const std::string& dir) {
             mkfifo((dir + "/fifo2").c_str(), 0600);
             fs::create_symlink(dir + "/fifo2", dir + "/fifo-link");
             return dir + "/fifo-link";
         },
         not_regular},
        {"device", [](const std::string&) { return std::string("/dev/zero"); }, not_regular},
        {"directory", [](const std::string& dir) { return dir; }, not_regular},
        {"1 GB file",
         [](const std::string& dir) {
             write_file(dir + "/huge", "secret\n");
             // 1ull << 30 is 1 GiB. The file is sparse and holds no more data than "secret\n", so
             // the refusal has to come from its size and not from its contents.
             fs::resize_file(dir + "/huge", 1ull << 30);  // sparse
             return dir + "/huge";
         },
         too_large},
        {"one byte too many",
         [](const std::string& dir) {
             // "secret\n" is 7 bytes, and 7 + 4090 = 4097, one byte over the limit.
             write_file(dir + "/long", "secret\n" + std::string(4090, 'x'));
             return dir + "/long";
         },
         too_large},
        {"the largest one",
         [](const std::string& dir) {
             // 7 + 4089 = 4096 bytes, which is exactly the limit. It is accepted, and the hash of
             // "secret" alone shows that only the first line is the password.
             write_file(dir + "/full", "secret\n" + std::string(4089, 'x'));
             return dir + "/full";
         },
         ""},
        {"link to a regular file",
         [](const std::string& dir) {
             write_file(dir + "/plain", "secret\n");
             fs::create_symlink(dir + "/plain", dir + "/plain-link");
             return dir + "/plain-link";
         },
         ""},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const std::string path = item.make(install_.dir());
        // is_regular_file follows links, so the target of "plain-link" gets owner-only mode too;
        // the FIFO, /dev/zero and the test directory are left as they are.
        if (fs::is_regular_file(path)) {
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        }
        ProgramRun run = run_carvelctl({"hash", "--password-file", path});
        if (item.refusal.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.out, "{SHA}5ee5B1HluIufM5RQsiaJInF/CgC=\n");
        } else {
            // A refused file is a usage error with status 2, and the message ends with a pointer
            // to the hash help.
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.err, "carvelctl: usage error: The password file " + path + item.refusal +
                                   "\nRun \"carvelctl hash --help\" for the options.\n");
        }
    }
}

// This returns the same text as not_regular in the test above, for the plan test below.
std::string not_regular_text() {
    return " is not a regular file (a FIFO, a device or a directory is not read); nothing read.";
}

// plan reads the administrator's password only when a creation or a
// replacement needs it: a FIFO in its place blocks nothing.
class PasswordOfPlan : public DomainTest {};

// With nothing to change, plan must not open the FIFO, or the run would wait for a writer. Once a
// creation is needed, it must refuse the file instead.
TEST_F(PasswordOfPlan, IsReadOnlyForAChange) {
    const std::string file = write_domain("web.toml", {kAdminTable});
    ASSERT_EQ(run({"apply", file}).status, 0);
    fs::remove(install_.path("admin.pw"));
    // The FIFO takes the password file's path, so any attempt to read the password meets it.
    mkfifo(install_.path("admin.pw").c_str(), 0600);
    ProgramRun unchanged = run({"plan", file});
    EXPECT_EQ(unchanged.status, 0) << unchanged.err;

    // Removing every registration leaves plan a creation to make, which needs the administrator's
    // password.
    ASSERT_EQ(run_carvelctl({"remove-all"}).status, 0);
    ProgramRun needed = run({"plan", file});
    EXPECT_EQ(needed.status, 2);
    EXPECT_NE(
        needed.err.find("The password file " + install_.path("admin.pw") + not_regular_text()),
        std::string::npos)
        << needed.err;
}

}  // namespace
}  // namespace carvel::testing
