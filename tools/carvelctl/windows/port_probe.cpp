#include "tools/carvelctl/port_check.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace carvel::cli {

bool port_in_use_here(int port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return false;
    }
    bool in_use = false;
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe != INVALID_SOCKET) {
        // Windows lets a socket with SO_REUSEADDR bind over a live listener;
        // asking for exclusive use shows whether the port is taken.
        BOOL on = TRUE;
        setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                   sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<u_short>(port));
        if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
            const int code = WSAGetLastError();
            in_use = code == WSAEADDRINUSE || code == WSAEACCES;
        }
        closesocket(probe);
    }
    WSACleanup();
    return in_use;
}

}  // namespace carvel::cli
