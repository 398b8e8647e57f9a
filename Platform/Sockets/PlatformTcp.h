#pragma once

#include "Platform/Sockets/PlatformSockets.h"

// Non-blocking TCP sockets over the same address form and error record as
// the UDP layer (PlatformSockets.h). Sends never raise SIGPIPE.

// A non-blocking TCP socket bound to the address and port (0 = any port);
// -1 on failure (the last error says why).
int SocketsTcpOpen(const Ipv4Bytes& address, uint16_t port);
// Puts a bound socket into the listening state.
bool SocketsTcpListen(int socket, int backlog);
// Accepts one waiting connection as a non-blocking socket.
SocketResult SocketsTcpAccept(int listening, int& accepted, Ipv4Bytes& from, uint16_t& fromPort);
// Starts a connect: SocketWouldBlock while it is in progress (the usual
// answer), SocketOk when it completed at once.
SocketResult SocketsTcpConnect(int socket, const Ipv4Bytes& to, uint16_t toPort);
// Polls one socket with a zero time-out.
void SocketsPoll(int socket, bool& readable, bool& writable, bool& failed);
// Many sockets in one call, with a zero time-out: for each, bit 0 set when it
// is readable (or has reached its end), bit 1 when it has failed.
void SocketsPollReadable(const int* sockets, size_t n, uint8_t* state);
// The pending error of a socket (0 when none), in the library's numbering.
int SocketsPendingError(int socket);
// Sends what the kernel takes; sent is the count taken.
SocketResult SocketsTcpSend(int socket, const void* bytes, int n, int& sent);
// Receives up to capacity bytes; SocketOk with n == 0 means the peer closed.
SocketResult SocketsTcpReceive(int socket, void* buffer, int capacity, int& n);
// The peer's address of a connected socket.
bool SocketsPeerAddress(int socket, Ipv4Bytes& address, uint16_t& port);
// Shuts the sending side down.
void SocketsShutdownSend(int socket);
