#include "confgen/admin_deny_page.h"

#include <string>
#include <string_view>

#include "confgen/generated_file.h"

namespace carvel {

namespace {

// The alink colour has no "#", and the page ends without </HTML>.
constexpr std::string_view kDenyPage = R"(<HTML>
<BODY bgcolor=#C0C0C0 link="#0000EE" vlink="#551A8B" alink="FF0000">
<div align=center>
<HR>
<FONT size=+2>Permission Denied</FONT>
<HR>
</div>

<p>You do not have permission to access this part of the admin server.</p>
</BODY>
)";

}  // namespace

void write_admin_deny_page(const char* path) {
    if (path == nullptr) {
        return;
    }
    GeneratedFile page(path);
    if (ErrorMessage not_opened = page.open()) {
        return;
    }
    page.write(kDenyPage);
    // A page that cannot be put in place leaves the previous one as it was.
    (void)page.close();
}

}  // namespace carvel
