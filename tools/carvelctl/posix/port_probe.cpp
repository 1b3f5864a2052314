#include "tools/carvelctl/port_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace carvel::cli {

bool port_in_use_here(int port) {
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) {
        return false;
    }
    // A port left in TIME_WAIT by a closed connection is free for a server.
    int on = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool in_use = bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                  errno == EADDRINUSE;
    close(probe);
    return in_use;
}

}  // namespace carvel::cli
