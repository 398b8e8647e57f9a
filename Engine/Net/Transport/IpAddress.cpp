/*
 * Turns IPv4 addresses into text and back, and names the last socket error. Parsing cuts up a
 * local copy of the text, then picks the dotted parser or the name lookup by the first character.
 */
#include "Net/Transport/IpAddress.h"

#include <cstdlib>
#include <cstring>

#include "Platform/Sockets/PlatformSockets.h"

String IpAddress::ToString() const
{
    return String::Sprintf("%d.%d.%d.%d:%d", bytes[0], bytes[1], bytes[2], bytes[3], int(port));
}

String IpAddress::HostText() const { return String::Sprintf("%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]); }

bool ResolveAddress(const char* text, IpAddress* out)
{
    if (!out)
        return false;
    out->port = 0;
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    if (length == 0 || length > 255)
        return false;
    char copy[256];
    std::memcpy(copy, text, length + 1);
    char* start = copy;
    if (start[0] == '"' || start[0] == '\'')
    {
        start[std::strlen(start) - 1] = 0;
        ++start;
    }
    // Cutting at the colon leaves just the host for the parsers: "localhost:7777" gives host
    // "localhost" and port 7777. The port is stored before the host is checked, so a failed call
    // can still change out->port.
    if (char* colon = std::strchr(start, ':'))
    {
        *colon = 0;
        out->port = uint16_t(std::atoi(colon + 1));
    }
    if (!*start)
        return false;
    Ipv4Bytes bytes{};
    if (start[0] >= '0' && start[0] <= '9')
    {
        // A digit-led text must be a whole dotted address.
        if (!SocketsParseDotted(start, bytes))
            return false;
    }
    else if (!SocketsResolveName(start, bytes, 5000))
    {
        return false;
    }
    std::memcpy(out->bytes, bytes.data(), 4);
    return true;
}

String GetSocketErrorName(String* out)
{
    const String name(SocketsLastErrorName().c_str());
    if (out)
        *out = name;
    return name;
}
