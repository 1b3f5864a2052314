#include "confgen/text_lines.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "fixtures/temp_install.h"

namespace carvel {
namespace {

using namespace std::string_literals;
using testing::TempInstall;
using testing::write_file;

// The lines of a text in memory are the lines of the same text in a file, and
// a visit that stops ends both at the same line.
TEST(TextLinesTest, TextInMemoryGivesTheLinesOfTheFile) {
    TempInstall install;
    const std::string file = install.path("lines.lst");
    const std::string texts[] = {
        "",
        "\n",
        "one\ntwo\r\nthree",
        "\r\n\r\r\n\n\r",
        "NUL\0inside\nstop\nnot reached\n"s,
        std::string(20000, 'l') + "\n" + std::string(9000, 'm'),
    };
    for (const std::string& text : texts) {
        for (size_t stop_after : {size_t{1}, size_t{100}}) {
            std::vector<std::string> from_memory;
            std::vector<std::string> from_file;
            auto collect = [stop_after](std::vector<std::string>& lines) {
                return [&lines, stop_after](std::string_view line) {
                    lines.emplace_back(line);
                    return lines.size() < stop_after;
                };
            };
            const bool whole = for_each_line_of_text(text, collect(from_memory));
            write_file(file, text);
            EXPECT_EQ(for_each_text_line(file, collect(from_file)), 0);
            EXPECT_EQ(from_memory, from_file) << text.substr(0, 80);
            EXPECT_EQ(whole, from_memory.size() < stop_after) << text.substr(0, 80);
        }
    }
}

// A file that fails to read is reported with the errno of the read.
TEST(TextLinesTest, ReadErrorIsReported) {
    TempInstall install;
    int lines = 0;
    EXPECT_EQ(for_each_text_line(install.server_root(),
                                 [&lines](std::string_view) { return ++lines > 0; }),
              EISDIR);
    EXPECT_EQ(lines, 0);
}

}  // namespace
}  // namespace carvel
