// One of the processes of the concurrency test: waits for the start signal on
// its standard input, then installs the services of many server instances.
// Usage: registration_worker <server root> <domain root> <id prefix> <count>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "provisioning/instance_spec.h"
#include "support/file_utils.h"
#include "support/message_catalog.h"
#include "winplatform/instance_service.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <server root> <domain root> <id prefix> <count>\n",
                     argv[0]);
        return 2;
    }
    char signal = 0;
    if (read(STDIN_FILENO, &signal, 1) < 0) {
        return 2;
    }
    carvel::provisioning_catalog = carvel::open_catalog(argv[1], "httpconf", "en");
    int count = std::atoi(argv[4]);
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        std::string server_id = std::string(argv[3]) + std::to_string(i);
        std::string bin = std::string(argv[2]) + "/" + server_id + "/bin";
        if (carvel::ErrorMessage failure = carvel::make_directory_path(bin.c_str(), 0755)) {
            std::fprintf(stderr, "%s: %s\n", server_id.c_str(), failure.get());
            ++failures;
            continue;
        }
        carvel::InstanceSpec spec;
        spec.server_root = argv[1];
        spec.domain_root = argv[2];
        spec.domain_name = "example.com";
        spec.server_id = server_id.c_str();
        if (carvel::ErrorMessage failure = carvel::install_instance_service(spec, true)) {
            std::fprintf(stderr, "%s: %s\n", server_id.c_str(), failure.get());
            ++failures;
        }
    }
    carvel::close_catalog(carvel::provisioning_catalog);
    return failures == 0 ? 0 : 1;
}
