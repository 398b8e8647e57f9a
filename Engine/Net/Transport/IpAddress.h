#pragma once

#include <cstdint>

#include "Core/Text/String.h"

// An IPv4 address and port of the game protocol: the four address bytes in
// network order as the socket layer delivers them, the port in host order.
// Printed "%d.%d.%d.%d:%d".
struct IpAddress
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint16_t port = 0;

    bool operator==(const IpAddress& o) const
    {
        return bytes[0] == o.bytes[0] && bytes[1] == o.bytes[1] && bytes[2] == o.bytes[2] && bytes[3] == o.bytes[3] &&
               port == o.port;
    }
    bool operator!=(const IpAddress& o) const { return !(*this == o); }
    bool SameHost(const IpAddress& o) const
    {
        return bytes[0] == o.bytes[0] && bytes[1] == o.bytes[1] && bytes[2] == o.bytes[2] && bytes[3] == o.bytes[3];
    }
    uint32_t Host() const { return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3]; }
    String ToString() const;
    String HostText() const;
};

// Parses an address text: optional surrounding quotes, a dotted IPv4
// address or a host name, optionally ":port". The port of out is 0 unless
// the text names one. False for a null or empty text, a text of more than
// 255 characters, a digit-led text that is no dotted address, and a name
// that does not resolve within a few seconds.
bool ResolveAddress(const char* text, IpAddress* out);

// The name of the socket library's last error of this thread.
String GetSocketErrorName(String* out);
