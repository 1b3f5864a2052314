/*
 * Tests port text digit by digit.
 */
#include "webadmin/port_number.h"

namespace carvel::webadmin {

bool is_valid_port(const char* text) {
    // A first digit from 1 to 9 excludes empty text, "0", signs and leading zeros.
    if (text == nullptr || *text < '1' || *text > '9') {
        return false;
    }
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        value = value * 10 + (*p - '0');
        // Stopping at each digit keeps long input from overflowing.
        if (value > 65535) {
            return false;
        }
    }
    return true;
}

}  // namespace carvel::webadmin
