/*
 * Opens, connects and serves non-blocking TCP sockets for IPv4. A server opens, listens and then
 * accepts; a client opens and connects, then watches for the socket to become writable and reads
 * the pending error to learn how the connect ended. Failure turns errno into the recorded last
 * error and a coarse result, so callers branch on retry, reset or error. Nothing here waits: sends
 * and receives rely on the sockets having been made non-blocking.
 */
#include "Platform/Sockets/PlatformTcp.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace
{
sockaddr_in MakeAddress(const Ipv4Bytes& bytes, uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    std::memcpy(&a.sin_addr.s_addr, bytes.data(), 4);
    return a;
}

SocketResult Failure(int e)
{
    SocketsRecordErrno(e);
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS)
        return SocketWouldBlock;
    if (e == ECONNRESET || e == ECONNABORTED || e == EPIPE)
        return SocketConnectionReset;
    return SocketError;
}
} // namespace

int SocketsTcpOpen(const Ipv4Bytes& bytes, uint16_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s < 0)
    {
        SocketsRecordErrno(errno);
        return -1;
    }
    const int on = 1;
    // Takes effect at bind, so it has to come first; it lets a server take its port again while
    // old connections linger in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    // Whole messages are handed over at once: no waiting for the peer's
    // acknowledgement before a small one leaves.
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    sockaddr_in a = MakeAddress(bytes, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    {
        SocketsRecordErrno(errno);
        close(s);
        return -1;
    }
    return s;
}

bool SocketsTcpListen(int s, int backlog)
{
    if (listen(s, backlog) == 0)
        return true;
    SocketsRecordErrno(errno);
    return false;
}

SocketResult SocketsTcpAccept(int listening, int& accepted, Ipv4Bytes& from, uint16_t& fromPort)
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    // An accepted socket does not inherit non-blocking mode on Linux, so it is asked for here.
    const int s = accept4(listening, reinterpret_cast<sockaddr*>(&a), &n, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0)
        return Failure(errno);
    const int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    accepted = s;
    std::memcpy(from.data(), &a.sin_addr.s_addr, 4);
    fromPort = ntohs(a.sin_port);
    return SocketOk;
}

SocketResult SocketsTcpConnect(int s, const Ipv4Bytes& to, uint16_t toPort)
{
    sockaddr_in a = MakeAddress(to, toPort);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0)
        return SocketOk;
    return Failure(errno);
}

void SocketsPoll(int s, bool& readable, bool& writable, bool& failed)
{
    pollfd p{s, POLLIN | POLLOUT, 0};
    readable = writable = failed = false;
    if (poll(&p, 1, 0) <= 0)
        return;
    readable = (p.revents & POLLIN) != 0;
    writable = (p.revents & POLLOUT) != 0;
    // A hang-up counts as failure just when nothing is readable, so data the peer sent before
    // closing can still be read.
    failed = (p.revents & (POLLERR | POLLNVAL)) != 0 || ((p.revents & POLLHUP) && !readable);
}

void SocketsPollReadable(const int* sockets, size_t n, uint8_t* state)
{
    std::vector<pollfd> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = pollfd{sockets[i], POLLIN, 0};
    const int got = n > 0 ? poll(p.data(), nfds_t(n), 0) : 0;
    for (size_t i = 0; i < n; ++i)
    {
        const short r = got > 0 ? p[i].revents : 0;
        // A hang-up counts as readable, so the next receive finds the end. POLLIN with POLLERR
        // gives 1 | 2 = 3; when poll fails or finds nothing, each state is 0.
        state[i] = uint8_t(((r & (POLLIN | POLLHUP)) ? 1 : 0) | ((r & (POLLERR | POLLNVAL)) ? 2 : 0));
    }
}

int SocketsPendingError(int s)
{
    int e = 0;
    socklen_t n = sizeof(e);
    // Reading SO_ERROR also clears it, so a second call returns 0; the caller has to keep the
    // code.
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, &e, &n) != 0)
        e = errno;
    if (e == 0)
        return 0;
    SocketsRecordErrno(e);
    return SocketsLastErrorCode();
}

SocketResult SocketsTcpSend(int s, const void* bytes, int n, int& sent)
{
    sent = 0;
    // The kernel may take a part: with n 10000 and sent 4096, the caller still has to offer the
    // last 5904 bytes.
    const ssize_t r = send(s, bytes, size_t(n), MSG_NOSIGNAL);
    if (r < 0)
        return Failure(errno);
    sent = int(r);
    return SocketOk;
}

SocketResult SocketsTcpReceive(int s, void* buffer, int capacity, int& n)
{
    n = 0;
    const ssize_t r = recv(s, buffer, size_t(capacity), 0);
    if (r < 0)
        return Failure(errno);
    n = int(r);
    return SocketOk;
}

bool SocketsPeerAddress(int s, Ipv4Bytes& bytes, uint16_t& port)
{
    sockaddr_in a{};
    socklen_t n = sizeof(a);
    if (getpeername(s, reinterpret_cast<sockaddr*>(&a), &n) != 0)
    {
        SocketsRecordErrno(errno);
        return false;
    }
    std::memcpy(bytes.data(), &a.sin_addr.s_addr, 4);
    port = ntohs(a.sin_port);
    return true;
}

// Data already queued is still delivered before the peer sees the end, and receiving goes on
// working.
void SocketsShutdownSend(int s) { shutdown(s, SHUT_WR); }
