// A private installation for requests to newinst: its environment as the
// administration web server sets it, and views of what a request left.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cgi_process.h"
#include "fixtures/temp_install.h"

namespace carvel::testing {

inline constexpr const char* kServerUrl = "http://admin.example:8888";
// The header lines every page of the program opens with.
inline constexpr const char* kPageHeaders =
    "Content-type: text/html; charset=utf-8\n"
    "X-Frame-Options: DENY\n"
    "Content-Security-Policy: frame-ancestors 'none'\n"
    "X-Content-Type-Options: nosniff\n";

class NewinstTest : public ::testing::Test {
  protected:
    // The environment of a request with this method (no QUERY_STRING).
    CgiEnvironment environment(const char* method) const;
    CgiResponse run(const CgiEnvironment& environment, const std::string& body = "") const;
    CgiResponse get() const { return run(environment("GET")); }
    // A form post of `body` with its CONTENT_LENGTH, from the form's own page
    // (Origin is SERVER_URL).
    CgiEnvironment post_environment(const std::string& body) const;
    CgiResponse post(const std::string& body) const { return run(post_environment(body), body); }

    // A complete valid form body for the identifier, with the document root
    // under the test directory.
    std::string valid_form(const std::string& server_id) const;
    std::string doc_root() const { return install_.path("docs"); }

    // Entries directly in the server root, sorted.
    std::vector<std::string> server_root_entries() const;
    bool exists(const std::string& path) const;
    // The service the creation registers for an instance in the server root.
    std::string service_of(const std::string& server_id) const;

    TempInstall install_;
    const std::vector<std::string> initial_entries_ = server_root_entries();
};

// The text of the first <tag ...>...</tag> of the body, empty when absent.
std::string element_text(const std::string& body, const std::string& tag);

}  // namespace carvel::testing
