#include "support/dbswitch_conf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "fixtures/temp_install.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

constexpr const char* kUrl = "ldap://dir.example.com:389";

struct DirectorySettings {
    const char* url;
    const char* base_dn;
    const char* bind_dn;
    const char* bind_password;
};

TEST(DbswitchConfTest, TextForEachCombinationOfSettings) {
    struct Case {
        DirectorySettings settings;
        std::string expected;
    };
    const std::string none = "directory default null:///none\n";
    // The base DN is percent-encoded, e.g. "o=x y,c=us" becomes "o%3Dx%20y%2Cc%3Dus", with '=' as
    // %3D, ' ' as %20 and ',' as %2C.
    const std::string directory =
        std::string("directory default ") + kUrl + "/o%3Dx%20y%2Cc%3Dus\n";
    const std::string bind_dn = "default:binddn cn=Directory Manager, o=x\n";
    // A null or empty URL, or a null base DN, gives only the fallback line whatever else is set.
    // An empty base DN gives the URL followed by a bare '/'. The bind DN line needs a non-empty
    // bind DN, and the password line needs that line and a non-empty password.
    const Case cases[] = {
        {{nullptr, nullptr, nullptr, nullptr}, none},
        {{"", "o=x y,c=us", "cn=a", "pw"}, none},
        {{kUrl, nullptr, "cn=a", "pw"}, none},
        {{kUrl, "", nullptr, nullptr}, std::string("directory default ") + kUrl + "/\n"},
        {{kUrl, "o=x y,c=us", nullptr, nullptr}, directory},
        {{kUrl, "o=x y,c=us", "", "secret"}, directory},
        {{kUrl, "o=x y,c=us", nullptr, "secret"}, directory},
        {{kUrl, "o=x y,c=us", "cn=Directory Manager, o=x", ""}, directory + bind_dn},
        {{kUrl, "o=x y,c=us", "cn=Directory Manager, o=x", nullptr}, directory + bind_dn},
        {{kUrl, "o=x y,c=us", "cn=Directory Manager, o=x", "a"},
         directory + bind_dn + "default:encoded bindpw YQ==\n"},
        {{kUrl, "o=x y,c=us", "cn=Directory Manager, o=x", "ab"},
         directory + bind_dn + "default:encoded bindpw YWI=\n"},
        {{kUrl, "o=x y,c=us", "cn=Directory Manager, o=x", "secret"},
         directory + bind_dn + "default:encoded bindpw c2VjcmV0\n"},
    };
    for (const Case& c : cases) {
        const DirectorySettings& s = c.settings;
        EXPECT_EQ(dbswitch_conf_text(s.url, s.base_dn, s.bind_dn, s.bind_password), c.expected)
            << c.expected;
        // The secret check must agree with the text, being true exactly when a bindpw line is
        // written.
        EXPECT_EQ(dbswitch_conf_holds_secret(s.url, s.base_dn, s.bind_dn, s.bind_password),
                  c.expected.find("bindpw") != std::string::npos)
            << c.expected;
    }
}

class DbswitchConfFileTest : public ::testing::Test {
  protected:
    std::string path(const char* relative) const { return install_.path(relative); }
    static unsigned mode_of(const std::string& file) {
        struct stat info {};
        EXPECT_EQ(stat(file.c_str(), &info), 0);
        return info.st_mode & 0777;
    }
    TempInstall install_;
};

TEST_F(DbswitchConfFileTest, WritesToAnOpenStream) {
    std::string file = path("dbswitch.conf");
    std::FILE* stream = std::fopen(file.c_str(), "w");
    ASSERT_NE(stream, nullptr);
    write_dbswitch_conf(stream, kUrl, "o=x", "cn=a", "ab");
    // A null stream is accepted and writes nothing, so the file holds the text once.
    write_dbswitch_conf(nullptr, kUrl, "o=x", "cn=a", "ab");
    std::fclose(stream);
    EXPECT_EQ(read_file(file), std::string("directory default ") + kUrl +
                                   "/o%3Dx\ndefault:binddn cn=a\ndefault:encoded bindpw YWI=\n");
}

TEST_F(DbswitchConfFileTest, FileWithAPasswordIsTheOwnersOnly) {
    std::string fresh = path("fresh.conf");
    std::string older = path("older.conf");
    write_file(older, "directory default null:///none\n");
    chmod(older.c_str(), 0644);
    // Both a new file and an existing 0644 file end up at mode 0600 when a password is written.
    for (const std::string& file : {fresh, older}) {
        ASSERT_EQ(write_dbswitch_conf_file(file.c_str(), kUrl, "o=x", "cn=a", "a"), 0);
        EXPECT_EQ(mode_of(file), 0600u) << file;
        EXPECT_EQ(read_file(file),
                  std::string("directory default ") + kUrl +
                      "/o%3Dx\ndefault:binddn cn=a\ndefault:encoded bindpw YQ==\n");
    }
    std::string plain = path("plain.conf");
    // With every setting null, only the fallback line is written.
    ASSERT_EQ(write_dbswitch_conf_file(plain.c_str(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(read_file(plain), "directory default null:///none\n");
}

TEST_F(DbswitchConfFileTest, FailuresAreReported) {
    EXPECT_EQ(write_dbswitch_conf_file(path("no/dir/dbswitch.conf").c_str(), nullptr, nullptr,
                                       nullptr, nullptr),
              ENOENT);
    EXPECT_EQ(write_dbswitch_conf_file(nullptr, nullptr, nullptr, nullptr, nullptr), EINVAL);
    // A full disk, a failed flush or rename: the previous file stays whole.
    const std::string file = path("dbswitch.conf");
    write_file(file, "previous\n");
    // Counts the entries in the install directory, to see that no temporary file stays after a
    // failure.
    const auto entries = [this] {
        return std::distance(fs::directory_iterator(path("")), fs::directory_iterator());
    };
    const auto before = entries();
    // Each step fails at its first call with ENOSPC. The call returns that errno, and the old
    // contents remain.
    for (FileCall step : {FileCall::write, FileCall::flush, FileCall::rename}) {
        ScopedFileFault fault(step, 1, ENOSPC, file);
        EXPECT_EQ(write_dbswitch_conf_file(file.c_str(), "ldap://h", "o=x", "cn=a", "pw"), ENOSPC);
        EXPECT_EQ(read_file(file), "previous\n");
        EXPECT_EQ(entries(), before);  // no temporary left behind
    }
}

}  // namespace
}  // namespace carvel
