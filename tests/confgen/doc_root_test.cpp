/*
 * Tests populate_doc_root, which fills an instance's document root from the template directory
 * under the server root, as listed in docs.lst. The fixture owns the root path in doc_root_ and
 * points spec_.doc_root at its buffer, so roots must be switched only through use_doc_root.
 * documents() lists the regular files under the root, relative and sorted, and expect_copied
 * compares each named file with its template byte for byte. The cases cover creating the root,
 * non-ASCII paths, an existing home page, parsing of list lines, subdirectory entries, and the
 * messages for a missing list, document or directory.
 */
#include "confgen/doc_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/temp_install.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using testing::ProvisioningCatalogScope;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

// The documents the catalogue's docs.lst names, which the default case expects to be copied.
const std::vector<std::string> kSampleDocuments = {"home.html", "about.html", "orbital.css",
                                                   "robots.txt"};

class DocRootTest : public ::testing::Test {
  protected:
    DocRootTest() {
        spec_.server_root = install_.server_root().c_str();
        use_doc_root(install_.path("site/docs"));
    }

    // spec_.doc_root points into doc_root_'s buffer, so the pointer is refreshed right after each
    // assignment; keeping an old pointer would leave it aimed at freed memory.
    void use_doc_root(std::string path) {
        doc_root_ = std::move(path);
        spec_.doc_root = doc_root_.c_str();
    }
    std::string templates(const std::string& name = "") const {
        return install_.server_root() + "/lib/install/templates" + (name.empty() ? "" : "/" + name);
    }
    std::string doc(const std::string& name) const { return doc_root_ + "/" + name; }

    // The names the document root holds, sorted.
    std::vector<std::string> documents() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(doc_root_)) {
            if (entry.is_regular_file()) {
                names.push_back(fs::relative(entry.path(), doc_root_).string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Each named document is a copy of its template.
    void expect_copied(const std::vector<std::string>& names) const {
        for (const std::string& name : names) {
            EXPECT_EQ(read_file(doc(name)), read_file(templates(name))) << name;
        }
    }

    TempInstall install_;
    // Declared after install_, so it is constructed once the installation whose server root it
    // takes already exists.
    ProvisioningCatalogScope catalog_{install_.server_root()};
    std::string doc_root_;
    InstanceSpec spec_;
};

TEST_F(DocRootTest, CreatesAMissingRootAndCopiesTheListedDocuments) {
    // A false message means success; documents() is then compared against the sorted names.
    ASSERT_FALSE(populate_doc_root(spec_));
    EXPECT_EQ(documents(),
              (std::vector<std::string>{"about.html", "home.html", "orbital.css", "robots.txt"}));
    expect_copied(kSampleDocuments);
}

TEST_F(DocRootTest, NonAsciiRootOutsideTheBasicPlane) {
    use_doc_root(install_.path("Korrin Rööt/dökumente 𝄞 🌍"));
    ASSERT_FALSE(populate_doc_root(spec_));
    EXPECT_EQ(documents().size(), kSampleDocuments.size());
    expect_copied(kSampleDocuments);
}

TEST_F(DocRootTest, AnExistingHomePageLeavesTheRootAlone) {
    // Either home page name counts, and each round uses its own fresh root so the other page is
    // absent.
    for (const char* page : {"index.html", "home.html"}) {
        SCOPED_TRACE(page);
        use_doc_root(install_.path(std::string("site-") + page));
        fs::create_directories(doc_root_);
        write_file(doc(page), "my own site\n");
        fs::remove(templates("docs.lst"));  // proves the list is not even opened
        ASSERT_FALSE(populate_doc_root(spec_));
        EXPECT_EQ(documents(), std::vector<std::string>{page});
        EXPECT_EQ(read_file(doc(page)), "my own site\n");
    }
}

TEST_F(DocRootTest, AMissingListIsReported) {
    fs::remove(templates("docs.lst"));
    EXPECT_EQ(populate_doc_root(spec_).text(),
              "ERR_FILE_OPEN_READ|" + templates("docs.lst") + "|No such file or directory");
    EXPECT_TRUE(fs::is_directory(doc_root_));
}

// copied is compared with the sorted output of documents(), so each case must list its names in
// sorted order.
struct ListCase {
    const char* name;
    std::string list;
    std::vector<std::string> copied;
};

TEST_F(DocRootTest, ListLinesAreReadAsWindowsAndPosixWriteThem) {
    // Gives the leading-blank case a template to copy, proving the blank is kept as part of the
    // name rather than trimmed.
    write_file(templates(" blank.html"), "a name beginning with a blank\n");
    const std::vector<ListCase> cases = {
        {"comments and empty lines are skipped",
         "# documents\n\nabout.html\n#robots.txt\n\n",
         {"about.html"}},
        {"last line without line end", "about.html\nrobots.txt", {"about.html", "robots.txt"}},
        {"CR LF line ends",
         "# documents\r\n\r\nabout.html\r\nrobots.txt\r\n",
         {"about.html", "robots.txt"}},
        {"a leading blank belongs to the name", " blank.html\n", {" blank.html"}},
    };
    int round = 0;
    for (const ListCase& list : cases) {
        SCOPED_TRACE(list.name);
        // Each case gets a new root (docs-1, docs-2, ...) so files copied in an earlier round
        // cannot appear in a later one.
        use_doc_root(install_.path("docs-" + std::to_string(++round)));
        write_file(templates("docs.lst"), list.list);
        ASSERT_FALSE(populate_doc_root(spec_));
        EXPECT_EQ(documents(), list.copied);
        expect_copied(list.copied);
    }
}

TEST_F(DocRootTest, ASubDirectoryEntryIsCopiedOnlyIntoAnExistingDirectory) {
    fs::create_directories(templates("img"));
    write_file(templates("img/logo.txt"), "logo\n");
    write_file(templates("docs.lst"), "about.html\nimg/logo.txt\nrobots.txt\n");

    // The destination subdirectory must exist beforehand, because only the root itself is created.
    fs::create_directories(doc("img"));
    ASSERT_FALSE(populate_doc_root(spec_));
    EXPECT_EQ(documents(), (std::vector<std::string>{"about.html", "img/logo.txt", "robots.txt"}));
    expect_copied({"about.html", "img/logo.txt", "robots.txt"});

    // The fresh root is created, about.html is copied, and then opening img/logo.txt for writing
    // fails because img is missing.
    use_doc_root(install_.path("without-img"));
    EXPECT_EQ(populate_doc_root(spec_).text(),
              "ERR_FILE_OPEN_WRITE|" + doc("img/logo.txt") + "|No such file or directory");
    EXPECT_EQ(documents(), std::vector<std::string>{"about.html"});  // copying stopped
}

TEST_F(DocRootTest, AMissingDocumentStopsTheCopying) {
    write_file(templates("docs.lst"), "about.html\nmissing.html\nrobots.txt\n");
    EXPECT_EQ(populate_doc_root(spec_).text(),
              "ERR_FILE_OPEN_READ|" + templates("missing.html") + "|No such file or directory");
    // Copying stops at the first unreadable template, so robots.txt, listed after it, is never
    // copied.
    EXPECT_EQ(documents(), std::vector<std::string>{"about.html"});
}

TEST_F(DocRootTest, ARootThatCannotBeCreatedIsReported) {
    // A regular file used as the parent makes creating the root fail with ENOTDIR, reported as Not
    // a directory.
    write_file(install_.path("plain-file"), "not a directory\n");
    use_doc_root(install_.path("plain-file/docs"));
    EXPECT_EQ(populate_doc_root(spec_).text(),
              "ERR_MKDIR_FAILURE|" + doc_root_ + "|Not a directory");
}

}  // namespace
}  // namespace carvel
