// newinst: the web administration's program for a new server instance,
// started by the web server once per request. POST submits the form, any
// other method shows it; without a request method it writes nothing.
#include <cstdlib>
#include <cstring>

#include "cgi/form_page.h"
#include "cgi/submission_module.h"
#include "webadmin/du_rarar40.h"
#include "webadmin/request_origin.h"

int main() {
    const char* query = std::getenv("QUERY_STRING");
    const char* method = std::getenv("REQUEST_METHOD");
    if (method == nullptr || *method == '\0') {
        return 0;
    }
    char** config = get_mult_adm_config(-1);
    if (query != nullptr) {
        config[0][0] = '0';
    }
    // Without the server root nothing can be read or created.
    const char* server_root = std::getenv("WENDREL_ROOT");
    if (server_root == nullptr || *server_root == '\0') {
        report_error(0, "Configuration error",
                     "The web server does not set WENDREL_ROOT, the server root of the product. "
                     "Add it to the environment of this program; nothing was created.");
    }
    // SERVER_URL lands in links, a Location header and the origin posts must
    // come from: a bad one is refused before any of them is made.
    const char* server_url = std::getenv("SERVER_URL");
    if (server_url != nullptr && *server_url != '\0' &&
        !carvel::webadmin::origin_of_url(server_url)) {
        report_error(0, "Configuration error", carvel::webadmin::kBadServerUrl);
    }
    if (std::strcmp(method, "POST") == 0) {
        // The body is read, bounded and from this server's own page only,
        // before anything else is loaded.
        post_begin(stdin);
        carvel::newinst::run_submission_module(server_root, config);
    } else {
        carvel::newinst::show_form(server_root, query != nullptr, config);
    }
    return 0;
}
