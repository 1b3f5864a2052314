/*
 * Implements the NewinstTest helpers: each request's CGI environment points newinst at this test's
 * own installation, its server root and machine-state file, and posts carry an Origin equal to
 * SERVER_URL so they pass the origin check. Requests run the program as a CgiProcess and return
 * what finish() collects; the other helpers read back the server root for assertions.
 */
#include "newinst_fixture.h"

#include <algorithm>
#include <filesystem>

#include "support/naming.h"

namespace fs = std::filesystem;

namespace carvel::testing {

CgiEnvironment NewinstTest::environment(const char* method) const {
    CgiEnvironment env = inherited_environment();
    env["REQUEST_METHOD"] = method;
    env["WENDREL_ROOT"] = install_.server_root();
    env["KORRIN_MACHINE_STATE"] = install_.path("machine-state.db");
    env["SERVER_NAME"] = "admin.example";
    env["SERVER_URL"] = kServerUrl;
    env["SCRIPT_NAME"] = "/https-admserv/bin/newinst";
    return env;
}

CgiResponse NewinstTest::run(const CgiEnvironment& environment, const std::string& body) const {
    CgiProcess process(CARVEL_NEWINST, environment, body);
    return process.finish();
}

CgiEnvironment NewinstTest::post_environment(const std::string& body) const {
    CgiEnvironment env = environment("POST");
    env["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
    env["CONTENT_LENGTH"] = std::to_string(body.size());
    env["HTTP_ORIGIN"] = kServerUrl;
    return env;
}

std::string NewinstTest::valid_form(const std::string& server_id) const {
    return "servname=www.example.com&servport=8080&servid=" + server_id +
           "&mtahost=mail.example.com&dns=off&docroot=" + doc_root();
}

std::vector<std::string> NewinstTest::server_root_entries() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(install_.server_root())) {
        entries.push_back(entry.path().filename().string());
    }
    // Sorted so that entry lists compare equal whatever order the directory yields.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool NewinstTest::exists(const std::string& path) const {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link still counts as existing; the
    // error_code overload reports a missing path as not_found instead of throwing.
    return fs::symlink_status(path, ignored).type() != fs::file_type::not_found;
}

std::string NewinstTest::service_of(const std::string& server_id) const {
    // When no service name can be formed for the identifier, the result is empty.
    return service_name_from_parts("install", server_id.c_str()).value_or("");
}

std::string element_text(const std::string& body, const std::string& tag) {
    size_t open = body.find("<" + tag);
    if (open == std::string::npos) {
        return "";
    }
    size_t start = body.find('>', open) + 1;
    size_t end = body.find("</" + tag + ">", start);
    return end == std::string::npos ? "" : body.substr(start, end - start);
}

}  // namespace carvel::testing
