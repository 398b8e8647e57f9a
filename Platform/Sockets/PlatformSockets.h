#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The small part of the socket layer the engine core needs: this host's
// IPv4 addresses, and a non-blocking UDP socket bound to a port.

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
// Closes a socket from SocketsUdpOpen; -1 is ignored.
void SocketsClose(int socket);
