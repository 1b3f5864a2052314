// Values placed into generated XML files: the five characters that XML
// reserves are written as entities, so any value gives a well-formed file.
#pragma once

#include <string>

namespace carvel {

// "&", "<", ">", "\"" and "'" as entities; every other byte unchanged. A null
// value gives an empty text.
std::string xml_escape(const char* value);

}  // namespace carvel
