// hash and verify: the two hash forms of the exported functions, the stored
// forms verify accepts, and the exit status that tells a match.
#include "carvelctl_fixture.h"

namespace carvel::testing {
namespace {

class PasswordCommandsTest : public CarvelctlTest {};

TEST_F(PasswordCommandsTest, HashPrintsTheShaFormOfStandardInput) {
    ProgramRun run = run_carvelctl({"hash"}, with_input("secret\n"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=\n");
    EXPECT_EQ(run.err, "");

    ProgramRun json = run_carvelctl({"hash", "--sha", "--json", "--password-env", "PW"},
                                    with_env("PW", "secret"));
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "{\n"
              "  \"command\": \"hash\",\n"
              "  \"form\": \"sha\",\n"
              "  \"hash\": \"{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=\",\n"
              "  \"ok\": true,\n"
              "  \"warnings\": []\n"
              "}\n");
}

TEST_F(PasswordCommandsTest, AnEmptyPasswordHasNoShaHash) {
    ProgramRun run = run_carvelctl({"hash"}, with_input("\n"));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "carvelctl: An empty password has no hash.\n");
}

TEST_F(PasswordCommandsTest, CryptHashVerifiesAgainstItsPassword) {
    ProgramRun hash = run_carvelctl({"hash", "--crypt"}, with_input("secret\n"));
    ASSERT_EQ(hash.status, 0);
    ASSERT_EQ(hash.out.size(), 14u) << hash.out;
    std::string stored = hash.out.substr(0, 13);
    EXPECT_EQ(run_carvelctl({"verify", stored}, with_input("secret\n")).status, 0);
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
    const Case cases[] = {
        {"{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=", "secret", 0},
        {"5en6G6MezRroT3XKqkdPOmY/BfQ=", "secret", 0},
        {"admin:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=", "secret", 0},
        {"admin:{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ=", "secret2", 1},
        {"{SHA}5en6G6MezRroT3XKqkdPOmY/BfQ", "secret", 1},
        {"", "secret", 1},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.stored + " / " + item.password);
        std::string file = install_.path("pw");
        write_secret(file, item.password + "\n", 0600);
        ProgramRun run = run_carvelctl({"verify", item.stored, "--password-file", file});
        EXPECT_EQ(run.status, item.status);
        EXPECT_EQ(run.out, item.status == 0 ? "The password matches.\n" : "");
        EXPECT_EQ(run.err.find(item.password), std::string::npos);
    }
}

}  // namespace
}  // namespace carvel::testing
