// The form in which Windows' registry editor writes and best reads a .reg
// file: UTF-16LE with a byte-order mark and CR LF line ends. Read as UTF-8,
// a path holding "ö" would be imported as two wrong characters.
#pragma once

#include <string>
#include <string_view>

namespace carvel::cli {

// The bytes of the file for a UTF-8 text with LF line ends. A byte sequence
// that is not UTF-8 becomes U+FFFD.
std::string utf16le_reg_file(std::string_view utf8_text);

}  // namespace carvel::cli
