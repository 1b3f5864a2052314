// newinst: the web administration's program for a new server instance,
// started by the web server once per request. POST submits the form, any
// other method shows it; without a request method it writes nothing.
#include <cstdlib>
#include <cstring>

#include "cgi/form_page.h"
#include "cgi/submission.h"
#include "webadmin/du_rarar40.h"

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
    if (std::strcmp(method, "POST") == 0) {
        carvel::newinst::run_submission(server_root, config);
    } else {
        carvel::newinst::show_form(server_root, query != nullptr, config);
    }
    return 0;
}
