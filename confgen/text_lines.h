// Lines of a text file of the installation (docs.lst, an init.conf), which may
// come from Windows: a CR right before the LF belongs to the line end.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

namespace carvel {

// Calls visit with each line, whole whatever its length and without its line
// end, until visit returns false or the file ends. Returns 0, or the errno of
// the open or of a failed read (the file is read whole before the first line).
int for_each_text_line(const std::string& path,
                       const std::function<bool(std::string_view line)>& visit);

// The same over an open stream, which stays the caller's. Returns 0, or the
// errno of a failed read.
int for_each_text_line(std::FILE* stream, const std::function<bool(std::string_view line)>& visit);

// The same over a text held in memory, which cannot fail. Returns false when
// visit stopped it.
bool for_each_line_of_text(std::string_view text,
                           const std::function<bool(std::string_view line)>& visit);

}  // namespace carvel
