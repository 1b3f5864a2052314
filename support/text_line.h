// Reading text with nothing but the C library, so that every platform reads
// the same way (POSIX getline does not exist on Windows): a stream is read
// whole, and its lines are then taken from memory, where the fuzz targets
// give them too.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace carvel {

// Appends the rest of the stream to `text`, NUL bytes included. False on a
// read error (std::ferror and errno tell which), with what was read before
// it kept in `text`.
bool read_whole_stream(std::FILE* stream, std::string& text);

// Takes the next line off the front of `rest`, with its line end; a last line
// without line end is taken as it is. Nothing when `rest` is empty.
std::optional<std::string_view> take_text_line(std::string_view& rest);

}  // namespace carvel
