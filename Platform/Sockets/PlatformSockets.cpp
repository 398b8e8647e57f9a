#include "Platform/Sockets/PlatformSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

bool SocketsHostAddresses(std::vector<Ipv4Bytes>& out)
{
    char name[256] = {};
    if (gethostname(name, sizeof(name) - 1) != 0)
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &result) != 0 || !result)
        return false;
    for (addrinfo* a = result; a; a = a->ai_next)
    {
        if (a->ai_family != AF_INET || !a->ai_addr)
            continue;
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        Ipv4Bytes bytes;
        std::memcpy(bytes.data(), &in->sin_addr.s_addr, 4);
        out.push_back(bytes);
    }
    freeaddrinfo(result);
    return true;
}

int SocketsUdpOpen(char const* interfaceAddress, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (interfaceAddress && *interfaceAddress && inet_pton(AF_INET, interfaceAddress, &address.sin_addr) != 1)
        return -1;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        close(s);
        return -1;
    }
    return s;
}

void SocketsClose(int socket)
{
    if (socket >= 0)
        close(socket);
}
