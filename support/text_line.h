// Reading a stream line by line with nothing but the C library, so that every
// platform reads the same way (POSIX getline does not exist on Windows).
#pragma once

#include <cstdio>
#include <string>

namespace carvel {

// The next line into `line`, with its line end, whatever its length and NUL
// bytes included; the buffer keeps its capacity from line to line. False at
// the end of the stream or on a read error (std::ferror tells which); a last
// line without line end is returned first.
bool read_text_line(std::FILE* stream, std::string& line);

}  // namespace carvel
