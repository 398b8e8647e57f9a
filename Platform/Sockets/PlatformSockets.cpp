/*
 * Wraps the Linux IPv4 socket calls and reports their failures in Winsock numbering. A failing
 * call's errno goes through ToSocketCode into tLastError, a thread-local value that the name and
 * code getters read back on the same thread. A UDP socket is created, made non-blocking and bound
 * in that order; datagrams then go through the send and receive calls, whose results sort failures
 * into retry, reset and error. Resolver failures have no errno and are stored as 11001 directly.
 * Successful calls leave the last error as it was, so it means something just after a failure.
 */
#include "Platform/Sockets/PlatformSockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
// Per thread, as errno is, so one thread's failure does not overwrite the code another is about to
// read. Starts at 0, which has no name in the table.
thread_local int tLastError = 0;

// errno to the socket library's codes.
int ToSocketCode(int e)
{
    switch (e)
    {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so this case covers both; a second label
    // would not compile.
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ECONNREFUSED: return 10054; // a UDP port-unreachable report
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // Other values pass through unchanged: ENOMEM stays 12, which SocketsErrorName then reports as
    // UNKNOWN ERROR.
    default: return e;
    }
}

void SetError(int e) { tLastError = ToSocketCode(e); }
} // namespace

std::string SocketsErrorName(int code)
{
    static const struct
    {
        int code;
        const char* name;
    } names[] = {
        {10004, "WSAEINTR"}, {10009, "WSAEBADF"}, {10013, "WSAEACCES"}, {10014, "WSAEFAULT"},
        {10022, "WSAEINVAL"}, {10024, "WSAEMFILE"}, {10035, "WSAEWOULDBLOCK"}, {10036, "WSAEINPROGRESS"},
        {10037, "WSAEALREADY"}, {10038, "WSAENOTSOCK"}, {10039, "WSAEDESTADDRREQ"}, {10040, "WSAEMSGSIZE"},
        {10041, "WSAEPROTOTYPE"}, {10042, "WSAENOPROTOOPT"}, {10043, "WSAEPROTONOSUPPORT"},
        {10044, "WSAESOCKTNOSUPPORT"}, {10045, "WSAEOPNOTSUPP"}, {10046, "WSAEPFNOSUPPORT"},
        {10047, "WSAEAFNOSUPPORT"}, {10048, "WSAEADDRINUSE"}, {10049, "WSAEADDRNOTAVAIL"}, {10050, "WSAENETDOWN"},
        {10051, "WSAENETUNREACH"}, {10052, "WSAENETRESET"}, {10053, "WSAECONNABORTED"}, {10054, "WSAECONNRESET"},
        {10055, "WSAENOBUFS"}, {10056, "WSAEISCONN"}, {10057, "WSAENOTCONN"}, {10058, "WSAESHUTDOWN"},
        {10059, "WSAETOOMANYREFS"}, {10060, "WSAETIMEDOUT"}, {10061, "WSAECONNREFUSED"}, {10062, "WSAELOOP"},
        {10063, "WSAENAMETOOLONG"}, {10064, "WSAEHOSTDOWN"}, {10091, "WSASYSNOTREADY"},
        {10092, "WSAVERNOTSUPPORTED"}, {10093, "WSANOTINITIALISED"}, {10101, "WSAEDISCON"},
        {11001, "WSAHOST_NOT_FOUND"}, {11002, "WSATRY_AGAIN"}, {11003, "WSANO_RECOVERY"}, {11004, "WSANO_DATA"},
    };
    // A linear search over the codes; the table also holds codes that ToSocketCode does not
    // produce, such as 11001, which the lookups store themselves.
    for (const auto& n : names)
        if (n.code == code)
            return n.name;
    return "UNKNOWN ERROR";
}

std::string SocketsLastErrorName() { return SocketsErrorName(tLastError); }

void SocketsRecordErrno(int e) { SetError(e); }

int SocketsLastErrorCode() { return tLastError; }

bool SocketsHostName(std::string& out)
{
    char name[256] = {};
    // gethostname may leave a cut name without a terminator; passing one byte less than the zeroed
    // buffer keeps the last byte 0.
    if (gethostname(name, sizeof(name) - 1) != 0)
    {
        SetError(errno);
        return false;
    }
    out = name;
    return true;
}

bool SocketsHostAddresses(std::vector<Ipv4Bytes>& out)
{
    std::string name;
    if (!SocketsHostName(name))
        return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result)
    {
        // getaddrinfo returns its own codes and not errno, so each failure here is reported as
        // host not found.
        tLastError = 11001;
        return false;
    }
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

int SocketsUdpCreate()
{
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        SetError(errno);
    return s;
}

bool SocketsMakeNonBlocking(int s)
{
    const int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        SetError(errno);
        return false;
    }
    return true;
}

bool SocketsBind(int s, const Ipv4Bytes& bytes, uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is turned to network order here; the address bytes already are in it and are copied
    // as they stand.
    address.sin_port = htons(port);
    std::memcpy(&address.sin_addr.s_addr, bytes.data(), 4);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
    {
        SetError(errno);
        return false;
    }
    return true;
}

int SocketsUdpOpenOn(const Ipv4Bytes& bytes, uint16_t port)
{
    const int s = SocketsUdpCreate();
    if (s < 0)
        return -1;
    if (!SocketsMakeNonBlocking(s) || !SocketsBind(s, bytes, port))
    {
        // The failing step has already recorded its error, so closing cannot disturb it; the
        // descriptor would otherwise leak.
        close(s);
        return -1;
    }
    return s;
}

int SocketsUdpOpen(char const* interfaceAddress, uint16_t port)
{
    Ipv4Bytes bytes = {0, 0, 0, 0};
    if (interfaceAddress && *interfaceAddress)
    {
        in_addr a{};
        if (inet_pton(AF_INET, interfaceAddress, &a) != 1)
        {
            // inet_pton returns 0 for malformed text without setting errno, so the
            // invalid-argument code is stored directly. No socket exists yet, so there is nothing
            // to close.
            tLastError = 10022;
            return -1;
        }
        std::memcpy(bytes.data(), &a.s_addr, 4);
    }
    return SocketsUdpOpenOn(bytes, port);
}

void SocketsClose(int socket)
{
    if (socket >= 0)
        close(socket);
}

bool SocketsBoundAddress(int socket, Ipv4Bytes& bytes, uint16_t& port)
{
    sockaddr_in address{};
    socklen_t n = sizeof(address);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &n) != 0)
    {
        SetError(errno);
        return false;
    }
    std::memcpy(bytes.data(), &address.sin_addr.s_addr, 4);
    port = ntohs(address.sin_port);
    return true;
}

bool SocketsRouteAddress(const Ipv4Bytes& to, uint16_t toPort, Ipv4Bytes& out)
{
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(toPort);
    std::memcpy(&address.sin_addr.s_addr, to.data(), 4);
    sockaddr_in local{};
    socklen_t n = sizeof(local);
    // Connecting a UDP socket just fixes its peer and makes the kernel choose a route and source
    // address, which getsockname then reads. out is written on success alone.
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr*>(&local), &n) == 0;
    ::close(s);
    if (ok)
        std::memcpy(out.data(), &local.sin_addr.s_addr, 4);
    return ok;
}

SocketResult SocketsReceive(int socket, void* buffer, int capacity, int& n, Ipv4Bytes& from, uint16_t& fromPort)
{
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    // MSG_DONTWAIT keeps this call from blocking even on a socket still in blocking mode. A
    // negative capacity becomes 0, and an empty datagram is a success with n set to 0.
    const ssize_t got = recvfrom(socket, buffer, size_t(capacity > 0 ? capacity : 0), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&address), &length);
    if (got < 0)
    {
        const int e = errno;
        SetError(e);
        // An interrupted call counts as nothing waiting, so the caller simply tries again later.
        // The outputs keep their old values on each failure path.
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR)
            return SocketWouldBlock;
        if (e == ECONNREFUSED || e == ECONNRESET)
            return SocketConnectionReset;
        return SocketError;
    }
    n = int(got);
    std::memcpy(from.data(), &address.sin_addr.s_addr, 4);
    fromPort = ntohs(address.sin_port);
    return SocketOk;
}

SocketResult SocketsSend(int socket, const void* bytes, int n, const Ipv4Bytes& to, uint16_t toPort)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(toPort);
    std::memcpy(&address.sin_addr.s_addr, to.data(), 4);
    const ssize_t sent = sendto(socket, bytes, size_t(n > 0 ? n : 0), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<sockaddr*>(&address), sizeof(address));
    if (sent < 0)
    {
        const int e = errno;
        SetError(e);
        // A full device queue (ENOBUFS) is treated as a passing shortage like a full socket
        // buffer, though the recorded code is 10055 and not 10035.
        if (e == EAGAIN || e == EWOULDBLOCK || e == ENOBUFS)
            return SocketWouldBlock;
        if (e == ECONNREFUSED)
            return SocketConnectionReset;
        return SocketError;
    }
    return SocketOk;
}

bool SocketsParseDotted(const char* text, Ipv4Bytes& out)
{
    if (!text)
        return false;
    // Built in a local, so out stays untouched unless the whole text is valid.
    Ipv4Bytes b{};
    const char* p = text;
    for (int i = 0; i < 4; ++i)
    {
        if (*p < '0' || *p > '9')
            return false;
        int v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9')
        {
            v = v * 10 + (*p - '0');
            // Checked after each digit, so v cannot overflow: 256 fails when v goes from 25 to
            // 256, and 0001 fails at its fourth digit. Leading zeros are still decimal, so 010
            // gives 10.
            if (++digits > 3 || v > 255)
                return false;
            ++p;
        }
        b[size_t(i)] = uint8_t(v);
        if (i < 3)
        {
            if (*p != '.')
                return false;
            ++p;
        }
    }
    if (*p != 0)
        return false;
    out = b;
    return true;
}

bool SocketsResolveName(const char* name, Ipv4Bytes& out, int timeoutMs)
{
    if (!name || !*name)
        return false;
    // Shared by the caller and the lookup thread. The lock guards the three result fields;
    // finished tells an answer, good or bad, from none yet.
    struct Job
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        bool ok = false;
        Ipv4Bytes address{};
    };
    // Shared ownership, because either side may be the last to use the job; text is a copy, as
    // name may be gone before the thread reads it.
    auto job = std::make_shared<Job>();
    std::string text(name);
    // The lookup may outlast the wait: the thread keeps the job alive and
    // its answer is dropped.
    std::thread([job, text] {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* result = nullptr;
        bool ok = false;
        Ipv4Bytes address{};
        if (getaddrinfo(text.c_str(), nullptr, &hints, &result) == 0 && result)
        {
            for (addrinfo* a = result; a; a = a->ai_next)
                if (a->ai_family == AF_INET && a->ai_addr)
                {
                    std::memcpy(address.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr, 4);
                    ok = true;
                    break;
                }
            freeaddrinfo(result);
        }
        // The lookup runs without the lock; it is taken just to publish the result, so the waiting
        // caller can time out on schedule.
        std::lock_guard<std::mutex> g(job->lock);
        job->ok = ok;
        job->address = address;
        job->finished = true;
        job->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> g(job->lock);
    // The wait gives up the lock while sleeping so the thread can publish. The predicate covers an
    // answer that came before the wait began and wake-ups without one. A time-out and a failed
    // lookup both end as 11001, stored here because the thread's own tLastError would be invisible
    // to the caller.
    if (!job->done.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return job->finished; }) || !job->ok)
    {
        tLastError = 11001;
        return false;
    }
    out = job->address;
    return true;
}

bool SocketsAllowBroadcast(int s)
{
    const int on = 1;
    // Without SO_BROADCAST the kernel refuses a send to a broadcast address with EACCES, which is
    // recorded as 10013.
    if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0)
    {
        SetError(errno);
        return false;
    }
    return true;
}

bool SocketsInterfaceAddresses(std::vector<Ipv4Bytes>& out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        SetError(errno);
        return false;
    }
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
        {
            Ipv4Bytes a;
            std::memcpy(a.data(), &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr, 4);
            out.push_back(a);
        }
    freeifaddrs(list);
    return true;
}
