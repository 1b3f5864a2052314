// Shows what the provisioning code does on an installation: the defaults of an
// instance record read from it, and validation failures in English and German.
// With a work directory it also registers a demo domain with the platform.
// Usage: carvel_demo <server root> [<work dir>]
#include <cstdio>

#include "provisioning/instance_spec.h"
#include "support/message_catalog.h"
#include "tools/platform_demo.h"

namespace {

using carvel::InstanceSpec;

// Passing a null pointer to printf's %s is undefined, so null fields are shown as "(null)".
const char* shown(const char* text) {
    return text ? text : "(null)";
}

void print_defaults(const InstanceSpec& spec) {
    std::printf("Defaults of a new instance record:\n");
    std::printf("  server_root  %s\n  domain_root  %s\n  server_name  %s\n",
                shown(spec.server_root), shown(spec.domain_root), shown(spec.server_name));
    std::printf("  port         %s\n  dns_mode     %s\n  security     %s\n  mail_host    %s\n",
                shown(spec.port), shown(spec.dns_mode), shown(spec.security),
                shown(spec.mail_host));
    std::printf("  product      %s (%s)\n", shown(spec.product_name), shown(spec.product_type));
    std::printf("  installed packages (setup/installed.pkg):");
    // The installed-package flags are printed as integers on one line, in their stored order.
    for (int flag : spec.installed_packages) {
        std::printf(" %d", flag);
    }
    std::printf("\n\n");
}

// The catalogue for the locale is opened into the global before validating. Afterwards it is
// closed and the global is reset to null, so nothing keeps a closed handle between calls.
void print_validation(const char* root, const char* locale, const char* server_id,
                      const char* doc_root) {
    carvel::provisioning_catalog = carvel::open_catalog(root, "httpconf", locale);
    InstanceSpec spec;
    spec.server_id = server_id;
    spec.doc_root = doc_root;
    carvel::ErrorMessage failure = carvel::validate_instance(spec);
    std::printf("  [%s] server id \"%s\", document root \"%s\":\n    %s\n", locale, server_id,
                shown(doc_root), failure ? failure.get() : "passes");
    carvel::close_catalog(carvel::provisioning_catalog);
    carvel::provisioning_catalog = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    // Only one or two arguments are accepted; anything else prints usage and exits with 2.
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <server root> [<work dir>]\n", argv[0]);
        return 2;
    }
    const char* root = argv[1];
    InstanceSpec spec;
    carvel::apply_instance_defaults(root, "www.example.com", spec);
    print_defaults(spec);

    std::printf("Validation of instance records:\n");
    // Each locale runs the same four records: a plain id with an absolute root, an id with a
    // space, "..", and a relative document root.
    for (const char* locale : {"en", "de"}) {
        print_validation(root, locale, "server1", "/var/www/docs");
        print_validation(root, locale, "my server", "/var/www/docs");
        print_validation(root, locale, "..", "/var/www/docs");
        print_validation(root, locale, "server1", "docs");
    }
    // Platform registration runs only when a work directory is given.
    if (argc == 3) {
        std::printf("\n");
        carvel::demo::show_platform_registration(root, argv[2]);
    }
    return 0;
}
