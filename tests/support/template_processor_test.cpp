/*
 * Tests TemplateProcessor. It copies a template file to a target and replaces each %%%NAME%%%
 * whose name was registered with add_token. A processor is built from the two paths, gets tokens
 * (at most kMaxTokens), and then expand() reads, substitutes and writes; expand_text does the same
 * on text in memory. Failures are thrown as TemplateError, whose text() has the catalog's
 * key|argument form. ScopedFileFault makes single file steps fail, to show that a failed write
 * leaves the old target as it was.
 */
#include "support/template_processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/temp_install.h"
#include "support/file_faults.h"

namespace carvel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::ProvisioningCatalogScope;
using testing::read_file;
using testing::TempInstall;
using testing::write_file;

class TemplateProcessorTest : public ::testing::Test {
  protected:
    // A path inside this test's temporary install.
    std::string path(const char* relative) const { return install_.path(relative); }

    // Expands the template text with the standard tokens; returns the target.
    std::string expand(const std::string& text) {
        // Every call rewrites in.template and builds a fresh processor, so no case sees tokens or
        // output from another. The tokens are registered in the listed order, which decides
        // duplicates.
        write_file(path("in.template"), text);
        std::string in = path("in.template");
        std::string out = path("out.txt");
        TemplateProcessor processor(in.c_str(), out.c_str());
        for (const auto& [name, value] : tokens_) {
            processor.add_token(name, value);
        }
        processor.expand();
        return read_file(out);
    }

    // The text thrown by the call.
    template <typename Call>
    static std::string thrown_text(Call call) {
        // "(nothing thrown)" turns a missing throw into a plain mismatch. Exceptions other than
        // TemplateError are not caught.
        try {
            call();
        } catch (const TemplateError& error) {
            return error.text();
        }
        return "(nothing thrown)";
    }

    TempInstall install_;
    // Declared after install_, because it is built from install_.server_root() and members are
    // initialised in declaration order.
    ProvisioningCatalogScope catalog_{install_.server_root()};
    // TWICE and UNSET are each registered twice. The first registration wins even when its value
    // is null, and a null value leaves the token as written. NESTED's value is not expanded again.
    // A token with an empty name does not make "%%%%%%" match.
    const std::vector<std::pair<const char*, const char*>> tokens_ = {
        {"SERVER_ROOT", "C:/r"}, {"A", "x"},         {"PORT", "80"},     {"TWICE", "first"},
        {"TWICE", "second"},     {"UNSET", nullptr}, {"UNSET", "later"}, {"NESTED", "%%%A%%%"},
        {"", "empty name"},
    };
};

TEST_F(TemplateProcessorTest, SubstitutesLineByLine) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // A token opens at the first "%%%" and its name runs to the next "%%%". Both markers are
    // consumed whether or not the name is known. So in "%%%NOPE%%%A%%%" the unknown NOPE swallows
    // the middle marker and "A%%%" is never a token. In "%%%%PORT%%%A%%%" the name is "%PORT", not
    // PORT. After "%%%A%%%B%%%" gives "xB", the trailing "%%%" has no closing marker. NUL bytes
    // are ordinary text, but a name holding one matches nothing.
    const Case cases[] = {
        {"path=%%%SERVER_ROOT%%%/bin rest\n", "path=C:/r/bin rest\n"},
        {"%%%NOPE%%% and %%%PORT%%%\n", "%%%NOPE%%% and 80\n"},
        {"%%%%%%\n", "%%%%%%\n"},
        {"%%%%%%", "%%%%%%"},
        {"%%%A%%%B%%%\n", "xB%%%\n"},
        {"%%%A%%%%%%PORT%%%\n", "x80\n"},
        {"%%%PORT%%%:%%%PORT%%%\n", "80:80\n"},
        {"near the end %%%AB\n", "near the end %%%AB\n"},
        {"%%%A%%%", "x"},
        {"%%%A%%", "%%%A%%"},
        {"%%%TWICE%%%\n", "first\n"},
        {"[%%%UNSET%%%] [%%%A%%%]\n", "[%%%UNSET%%%] [x]\n"},
        {"%%%NESTED%%%\n", "%%%A%%%\n"},
        {"%%%port%%% is case-sensitive\n", "%%%port%%% is case-sensitive\n"},
        {"%%%%A%%%\n", "%%%%A%%%\n"},
        {"%%%NOPE%%%A%%%\n", "%%%NOPE%%%A%%%\n"},
        {"%%%%PORT%%%A%%%\n", "%%%%PORT%%%A%%%\n"},
        {"no token here\n", "no token here\n"},
        {"", ""},
        {"a\0%%%A%%%\0b\n%%%PO\0RT%%%\n"s, "a\0x\0b\n%%%PO\0RT%%%\n"s},
        {"first %%%A%%%\nsecond %%%PORT%%%\nlast without line end %%%A%%%",
         "first x\nsecond 80\nlast without line end x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(expand(c.text), c.expected) << c.text;
    }
}

TEST_F(TemplateProcessorTest, LongLinesKeepTheirTokensWhole) {
    // Tokens across every boundary a fixed 8 KiB read would cut at.
    std::string text;
    std::string expected;
    // The first token starts at byte 8185 and, being 17 bytes long, ends at 8202, across the 8192
    // mark. The second row crosses 16384 in the same way. The last line is 200000 bytes long and
    // has no line end.
    for (size_t offset : {8185u, 8189u, 16378u}) {
        std::string filler(offset, 'y');
        text += filler + "%%%SERVER_ROOT%%%" + filler + "%%%PORT%%%\n";
        expected += filler + "C:/r" + filler + "80\n";
    }
    text += std::string(200000, 'z') + "%%%A%%%";
    expected += std::string(200000, 'z') + "x";
    EXPECT_EQ(expand(text), expected);
}

// The template in memory expands as the same text read from its file.
TEST_F(TemplateProcessorTest, TextInMemoryExpandsAsTheFile) {
    // Covers an empty text, "\r\n", a NUL inside a token, a missing final line end and an
    // unfinished final token.
    const std::string texts[] = {
        "",
        "no token\n",
        "%%%A%%% and %%%PORT%%%\r\nlast line without end %%%SERVER_ROOT%%%",
        "%%%UNSET%%% %%%%%%A%%% %%%NESTED%%% %%%TWICE%%%\n\n\n",
        "NUL\0inside %%%A\0%%% %%%A%%%\n"s,
        std::string(20000, 'w') + "%%%A%%%\n%%%PORT",
    };
    for (const std::string& text : texts) {
        // expand_text works with the paths never being opened, since no exception is expected
        // here.
        TemplateProcessor processor("unused", "unused");
        for (const auto& [name, value] : tokens_) {
            processor.add_token(name, value);
        }
        // Starts non-empty, so the check also shows that expand_text replaces the output rather
        // than appending to it.
        std::string expanded = "stale";
        processor.expand_text(text, expanded);
        EXPECT_EQ(expanded, expand(text)) << text.substr(0, 80);
    }
}

TEST_F(TemplateProcessorTest, TokenRegistration) {
    // Null paths are accepted here; OpeningFailures shows they are only reported by expand().
    TemplateProcessor processor(nullptr, nullptr);
    // A null name throws while there is still room. Otherwise add_token returns the count of
    // tokens so far, counting repeats of the same name.
    EXPECT_EQ(thrown_text([&] { processor.add_token(nullptr, "v"); }), "ERR_TOKEN_NAME_NULL");
    for (int count = 1; count <= TemplateProcessor::kMaxTokens; ++count) {
        ASSERT_EQ(processor.add_token("T", "v"), count);
    }
    // Once the table is full the limit error comes first, even for a null name.
    EXPECT_EQ(thrown_text([&] { processor.add_token("T", "v"); }), "ERR_TOKEN_LIMIT_EXCEEDED|100");
    EXPECT_EQ(thrown_text([&] { processor.add_token(nullptr, nullptr); }),
              "ERR_TOKEN_LIMIT_EXCEEDED|100");
}

// What was added is what expand() writes: names and values are the
// processor's own copies, so texts that change or go before expand() do not
// reach the target.
TEST_F(TemplateProcessorTest, TokensAreCopiedWhenAdded) {
    write_file(path("in.template"), "%%%HOST%%%:%%%PORT%%%\n");
    std::string in = path("in.template");
    std::string out = path("out.txt");
    TemplateProcessor processor(in.c_str(), out.c_str());
    // One caller buffer for both names and both values, rewritten in place.
    char name[8] = "HOST";
    char value[32] = "www.example.com";
    processor.add_token(name, value);
    std::snprintf(name, sizeof(name), "PORT");
    std::snprintf(value, sizeof(value), "8080");
    processor.add_token(name, value);
    {
        // Destroyed before expand(), so its text must already be copied.
        std::string temporary = "not used";
        processor.add_token(temporary.c_str(), temporary.c_str());
    }
    std::snprintf(name, sizeof(name), "nnnnnnn");
    std::snprintf(value, sizeof(value), "x");
    processor.expand();
    // Called after expand() and while the processor is still in scope.
    processor.close();
    EXPECT_EQ(read_file(out), "www.example.com:8080\n");
}

TEST_F(TemplateProcessorTest, OpeningFailures) {
    write_file(path("in.template"), "%%%A%%%\n");
    fs::create_directory(path("a-directory"));
    std::string in = path("in.template");
    std::string missing = path("missing.template");
    std::string directory = path("a-directory");
    std::string out = path("out.txt");
    std::string unreachable = path("no/such/dir/out.txt");
    struct Case {
        const char* template_path;
        const char* target_path;
        std::string expected;
    };
    // The template path is checked before the target: with both bad, the template error is the one
    // thrown. A directory as template fails like a missing file.
    const Case cases[] = {
        {nullptr, out.c_str(), "ERR_TEMPLATE_FILE_NAME_NULL"},
        {in.c_str(), nullptr, "ERR_TARGET_FILE_NAME_NULL"},
        {nullptr, nullptr, "ERR_TEMPLATE_FILE_NAME_NULL"},
        {missing.c_str(), out.c_str(), "ERR_OPEN_TEMPLATE_FILE|" + missing},
        {directory.c_str(), out.c_str(), "ERR_OPEN_TEMPLATE_FILE|" + directory},
        {in.c_str(), unreachable.c_str(), "ERR_OPEN_TARGET_FILE|" + unreachable},
        {missing.c_str(), unreachable.c_str(), "ERR_OPEN_TEMPLATE_FILE|" + missing},
    };
    for (const Case& c : cases) {
        TemplateProcessor processor(c.template_path, c.target_path);
        processor.add_token("A", "x");
        EXPECT_EQ(thrown_text([&] { processor.expand(); }), c.expected) << c.expected;
    }
}

// With no template to read, the existing target must keep its old content.
TEST_F(TemplateProcessorTest, MissingTemplateLeavesTheTargetAsItWas) {
    std::string missing = path("missing.template");
    std::string out = path("out.txt");
    write_file(out, "old content");
    {
        TemplateProcessor processor(missing.c_str(), out.c_str());
        EXPECT_EQ(thrown_text([&] { processor.expand(); }), "ERR_OPEN_TEMPLATE_FILE|" + missing);
    }
    EXPECT_EQ(read_file(out), "old content");
}

TEST_F(TemplateProcessorTest, WriteFailureIsReportedAndLeavesTheTargetAsItWas) {
    std::string in = path("in.template");
    std::string out = path("out.txt");
    write_file(in, std::string(100000, 'x') + "\n");
    write_file(out, "old content");
    // A failure at the write, the flush or the rename step gives the same text, with the system
    // error message last, and the target keeps its old content each time.
    for (FileCall step : {FileCall::write, FileCall::flush, FileCall::rename}) {
        ScopedFileFault full(step, 1, ENOSPC, out);
        TemplateProcessor processor(in.c_str(), out.c_str());
        EXPECT_EQ(thrown_text([&] { processor.expand(); }),
                  "ERR_FILE_WRITE|" + out + "|No space left on device");
        EXPECT_EQ(read_file(out), "old content");
    }
}

// A second expand() leaves a single copy of the output, not two.
TEST_F(TemplateProcessorTest, ExpandingAgainRewritesTheTarget) {
    std::string in = path("in.template");
    std::string out = path("out.txt");
    write_file(in, "port %%%PORT%%%\n");
    TemplateProcessor processor(in.c_str(), out.c_str());
    processor.add_token("PORT", "8080");
    processor.expand();
    processor.expand();
    processor.close();
    EXPECT_EQ(read_file(out), "port 8080\n");
}

}  // namespace
}  // namespace carvel
