// A test domain for plan and apply: domain files of it written from instance
// tables, carvelctl run with the password its defaults name, and a picture of
// everything an apply may touch.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "carvelctl_fixture.h"

namespace carvel::testing {

// An instance table of a domain file; `extra` adds lines to it. "DOCS" in a
// table stands for the test's document directory.
std::string instance_table(const std::string& id, int port, const std::string& extra = "");
// The table of an instance marked absent.
std::string absent_table(const std::string& id, bool purge);
// The administration server's table, its password in a file ("ADMIN_PW").
// A constant, so that tables of cases built at start-up may hold it.
constexpr char kAdminTable[] =
    "[admin]\nadmin_user = \"admin\"\nadmin_password_file = \"ADMIN_PW\"\nport = 18888\n"
    "doc_root = \"DOCS/admin\"\n";

class DomainTest : public CarvelctlTest {
  protected:
    void SetUp() override;

    // A domain file of the test domain with `tables`, written to `name`.
    std::string write_domain(const std::string& name, const std::vector<std::string>& tables);

    // The environment that a domain file's password variable needs.
    static RunSettings settings();
    ProgramRun run(const std::vector<std::string>& arguments) const;

    // Every entry below the domain and document roots with its modification
    // time and size, the services and the registry, as one text.
    std::string picture() const;

    // server_id -> the value of `key` of each instance of a JSON result.
    static std::map<std::string, std::string> by_id(const std::string& json, const char* key);
};

}  // namespace carvel::testing
