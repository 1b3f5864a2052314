// hash and verify: the exported password functions, for administrators who
// edit a password file (admpw) by hand.
#include <cstdlib>
#include <memory>
#include <optional>

#include "credentials/password_functions.h"
#include "tools/carvelctl/password_source.h"
#include "tools/carvelctl/subcommands.h"
#include "tools/carvelctl/tool_text.h"

namespace carvel::cli {

namespace {

// The prefix of the SHA form in a password file. run_verify strips it before comparing.
constexpr std::string_view kShaPrefix = "{SHA}";

// Only `crypt` selects the form in run_hash. `sha` exists so the flag can be given and exclude
// --crypt.
struct HashCommand {
    PasswordSource password{"password", "password"};
    bool crypt = false;
    bool sha = false;
};

struct VerifyCommand {
    PasswordSource password{"password", "password"};
    std::string stored;
};

// A deleter that releases the text from https_sha1_pw_enc with std::free, so it is freed on every
// path.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};

// Standard input is the default source (with a prompt on a terminal).
bool read_command_password(const PasswordSource& source, CommandOutput& output,
                           std::string& password, int& status) {
    std::optional<std::string> text;
    std::string error;
    // prompt_by_default is true here, so with no source given the password is read from standard
    // input. value_or only covers an empty optional.
    if (!read_password(source, true, output, text, error)) {
        // An unreadable source is reported as a usage error, so it exits with that status and not
        // 1.
        status = output.usage_error(error);
        return false;
    }
    password = text.value_or("");
    return true;
}

int run_hash(const HashCommand& command, CommandOutput& output) {
    std::string password;
    int status = kExitSuccess;
    if (!read_command_password(command.password, output, password, status)) {
        return status;
    }
    std::string hash;
    if (command.crypt) {
        const char* text = pw_enc(password.c_str());
        hash = text != nullptr ? text : "";
    } else {
        std::unique_ptr<char, FreeText> text(https_sha1_pw_enc(password.c_str()));
        hash = text ? text.get() : "";
    }
    // An empty hash means the function returned null, in either form.
    if (hash.empty()) {
        return output.fail(kExitFailure, tool_text("hash_failed"));
    }
    return output.succeed(hash + "\n", {{"form", command.crypt ? "crypt" : "sha"}, {"hash", hash}});
}

// The stored text as found in a password file: "user:hash", "{SHA}digest",
// the digest alone, or a 13-character crypt hash. Neither alphabet holds ':',
// so the text after the last ':' is the hash.
int run_verify(const VerifyCommand& command, CommandOutput& output) {
    std::string password;
    int status = kExitSuccess;
    if (!read_command_password(command.password, output, password, status)) {
        return status;
    }
    // With no ':', rfind gives npos and npos + 1 wraps to 0, so the whole text is kept.
    // "user:{SHA}x" gives "{SHA}x".
    std::string stored = command.stored.substr(command.stored.rfind(':') + 1);
    // Only length decides between crypt and SHA. A 13-character text is taken as crypt unless it
    // starts with {SHA}, which is checked first.
    bool sha = stored.size() != 13;
    int result = 0;
    if (stored.compare(0, kShaPrefix.size(), kShaPrefix) == 0) {
        result = https_sha1_pw_cmp(password.c_str(), stored.c_str() + kShaPrefix.size());
    } else if (sha) {
        result = https_sha1_pw_cmp(password.c_str(), stored.c_str());
    } else {
        result = pw_cmp(password.c_str(), stored.c_str());
    }
    // Any nonzero compare result is a mismatch and exits with 1, as the verify help promises.
    if (result != 0) {
        return output.fail(kExitFailure, tool_text("verify_mismatch"));
    }
    return output.succeed(tool_text("verify_match") + "\n", {{"match", true}});
}

}  // namespace

void add_password_commands(CLI::App& app, Subcommands& commands) {
    // The command object is shared with the stored lambda, so the parser's targets outlive this
    // function until the command runs.
    auto hash = std::make_shared<HashCommand>();
    CLI::App* hash_app =
        app.add_subcommand("hash",
                           "print the hash of a password read from standard input, a file or the "
                           "environment ({SHA} form by default)");
    CLI::Option* crypt = hash_app->add_flag("--crypt", hash->crypt, "the 13-character crypt form");
    // Giving --sha together with --crypt is a parse error, not a choice between them.
    hash_app->add_flag("--sha", hash->sha, "the {SHA} form, as in admpw (the default)")
        ->excludes(crypt);
    add_password_options(*hash_app, hash->password, true);
    commands.push_back(
        {hash_app, "hash", [hash](CommandOutput& output) { return run_hash(*hash, output); }});

    auto verify = std::make_shared<VerifyCommand>();
    CLI::App* verify_app = app.add_subcommand(
        "verify",
        "check a password (read as for hash) against a stored hash: exit status 0 "
        "when it matches, 1 when not");
    verify_app
        ->add_option("STORED", verify->stored,
                     "the stored hash: {SHA}..., the digest alone, a crypt hash, or a whole "
                     "admpw line user:hash")
        ->required();
    add_password_options(*verify_app, verify->password, true);
    commands.push_back({verify_app, "verify",
                        [verify](CommandOutput& output) { return run_verify(*verify, output); }});
}

}  // namespace carvel::cli
