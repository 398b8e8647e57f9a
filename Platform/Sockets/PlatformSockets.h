#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The socket layer under the game protocol: this host's IPv4 addresses,
// non-blocking UDP sockets, and name resolution with a time limit.
//
// Addresses cross this layer as four bytes in network order; ports in host
// order. Every call records its error for SocketsLastErrorName, which gives
// the symbolic socket-library name the error reports of the game show
// ("WSAEWOULDBLOCK", "WSAECONNRESET", ...).

typedef std::array<uint8_t, 4> Ipv4Bytes; // network order

// Resolves this host's own name and appends its IPv4 addresses (duplicates
// included, as the resolver gives them). False when the name cannot be had
// or resolved.
bool SocketsHostAddresses(std::vector<Ipv4Bytes>& out);

// A non-blocking UDP socket bound to the port on the interface address
// (dotted text; null or empty = every interface). -1 when the address is
// not a dotted IPv4 address or the port cannot be bound (for example when
// it is in use).
int SocketsUdpOpen(char const* interfaceAddress, uint16_t port);
// The same on four address bytes (0.0.0.0 = every interface).
int SocketsUdpOpenOn(const Ipv4Bytes& address, uint16_t port);
// The three steps of SocketsUdpOpenOn, for callers that tell their
// failures apart: a blocking UDP socket (-1 when none can be created), made
// non-blocking, bound. Each records its error; on a failure the caller
// closes the socket.
int SocketsUdpCreate();
bool SocketsMakeNonBlocking(int socket);
bool SocketsBind(int socket, const Ipv4Bytes& address, uint16_t port);
// Closes a socket from SocketsUdpOpen; -1 is ignored.
void SocketsClose(int socket);

// The address and port the socket is bound to; false on failure.
bool SocketsBoundAddress(int socket, Ipv4Bytes& address, uint16_t& port);
// The local address this host sends from to reach `to` (no datagram is
// sent); false when there is no route.
bool SocketsRouteAddress(const Ipv4Bytes& to, uint16_t toPort, Ipv4Bytes& out);

enum SocketResult
{
    SocketOk = 0,
    SocketWouldBlock = 1,     // nothing waiting / the send queue is full
    SocketConnectionReset = 2, // a remote port reported unreachable
    SocketError = 3,
};

// Receives one datagram of at most capacity bytes. On SocketOk, n is its
// length (a longer datagram is cut to capacity).
SocketResult SocketsReceive(int socket, void* buffer, int capacity, int& n, Ipv4Bytes& from, uint16_t& fromPort);
// Sends one datagram.
SocketResult SocketsSend(int socket, const void* bytes, int n, const Ipv4Bytes& to, uint16_t toPort);

// The name of the last error of the calling thread in the socket library's
// symbolic form, "UNKNOWN ERROR" for codes it has no name for.
std::string SocketsLastErrorName();
// The last error's code in the socket library's numbering (10035 ...).
int SocketsLastErrorCode();
// Records an errno value as the calling thread's last error.
void SocketsRecordErrno(int e);
// The symbolic name of a socket-library error code (10004 ...).
std::string SocketsErrorName(int code);

// This host's name; false when it cannot be had.
bool SocketsHostName(std::string& out);

// Parses a dotted IPv4 address of four decimal parts; false for any other
// text.
bool SocketsParseDotted(const char* text, Ipv4Bytes& out);
// Looks a host name up for its first IPv4 address, waiting at most
// timeoutMs (the lookup runs on its own thread); false when it fails or
// takes longer.
bool SocketsResolveName(const char* name, Ipv4Bytes& out, int timeoutMs);

// Lets the socket send to broadcast addresses (255.255.255.255); false on
// failure.
bool SocketsAllowBroadcast(int socket);

// The IPv4 addresses of this machine's network interfaces (loopback
// included); false when they cannot be listed.
bool SocketsInterfaceAddresses(std::vector<Ipv4Bytes>& out);
