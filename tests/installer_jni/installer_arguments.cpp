#include "installer_arguments.h"

#include "jvm_runner.h"

namespace carvel::testing {

std::vector<std::string> server_arguments(const TempInstall& install,
                                          const std::string& server_id) {
    return {
        "en_US",                           // 1 default locale
        "/opt/icu/lib",                    // 2 ICU libraries
        "/opt/webservices/lib",            // 3 web-services libraries
        "/opt/perl",                       // 4 Perl home
        server_id,                         // 5 server id
        "8080",                            // 6 port
        install.server_root(),             // 7 server root
        install.path("domains/domain1"),   // 8 domain root
        "ignored",                         // 9 never read
        "host1",                           // 10 host name
        "example.com",                     // 11 domain name
        "mail.example.com",                // 12 mail host
        install.path("docs"),              // 13 document root
        "7676",                            // 14 message-service port
        "mqadmin",                         // 15 message-service user
        "mqsecret",                        // 16 message-service password
        "/opt/mq/bin",                     // 17 message-queue binaries
        "/opt/mq/lib",                     // 18 message-queue libraries
        "/opt/java",                       // 19 Java home
        "3700",                            // 20 ORB port
        install.path("installer-config"),  // 21 installer configuration root
    };
}

std::vector<std::string> admin_arguments(const TempInstall& install) {
    return {
        "en_US",                           // 1 default locale
        "/opt/icu/lib",                    // 2 ICU libraries
        "/opt/webservices/lib",            // 3 web-services libraries
        "/opt/perl",                       // 4 Perl home
        install.server_root(),             // 5 server root
        "host1",                           // 6 host name
        "example.com",                     // 7 domain name
        install.path("domains/domain1"),   // 8 domain root
        "8888",                            // 9 administration port
        "admin-user",                      // 10 tested, never read
        "admin",                           // 11 administrator name
        "adminpass",                       // 12 administrator password
        install.path("admin-docs"),        // 13 document root
        kNullArgument,                     // 14 directory URL (optional)
        kNullArgument,                     // 15 bind DN (optional)
        kNullArgument,                     // 16 bind password (optional)
        kNullArgument,                     // 17 base DN (optional)
        "mqadmin",                         // 18 message-service user
        "mqsecret",                        // 19 message-service password
        "7676",                            // 20 message-service port
        "/opt/mq/bin",                     // 21 message-queue binaries
        "/opt/mq/lib",                     // 22 message-queue libraries
        "/opt/java",                       // 23 Java home
        "3700",                            // 24 ORB port
        install.path("installer-config"),  // 25 installer configuration root
        "true",                            // 26 flag
    };
}

std::vector<std::string> with_nulls(std::vector<std::string> arguments,
                                    const std::set<int>& positions) {
    for (int position : positions) {
        arguments.at(static_cast<size_t>(position - 1)) = kNullArgument;
    }
    return arguments;
}

}  // namespace carvel::testing
