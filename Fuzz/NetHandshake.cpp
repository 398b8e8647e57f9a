// The connect handshake's parsers: a Connect on a server (after a real
// challenge), and Challenge, Error and ClientConnect on a client in each of
// its handshake states. The input is the payload after the command byte;
// its first byte picks the command.

#include <cstdint>
#include <vector>

#include "NetFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1400)
        return 0;
    fuzz::NetWorld& w = fuzz::Net();
    w.Reset();
    static const uint8_t commands[] = {0, 1, 3, 4, 5};
    const uint8_t command = commands[data[0] % sizeof(commands)];
    std::vector<char> bytes = {char(0xFF), char(0xFF), char(0xFF), char(0xFF), char(command)};
    bytes.insert(bytes.end(), data + 1, data + size);
    // A real challenge record on the server for the client's address (no
    // live peer there), given the fixed offer the seeds answer.
    {
        std::vector<char> ask = {char(0xFF), char(0xFF), char(0xFF), char(0xFF), 2};
        ask.resize(NetworkDevice2::kChallengeDatagramSize, 0); // padded as a client pads it
        w.server.pendingConnections.clear();
        w.server.peers.clear();
        UdpMessage m(ask.data(), int(ask.size()));
        w.server.HandleDatagram(&m, w.clientAddress);
        for (auto& p : w.server.pendingConnections)
        {
            p.challenge = fuzz::Offer().offer.challenge;
            p.exchange = fuzz::Offer().exchange;
        }
    }
    {
        std::vector<char> copy = bytes;
        UdpMessage m(copy.data(), int(copy.size()));
        w.server.HandleDatagram(&m, w.clientAddress);
    }
    for (int32_t state : {DeviceChallenging, DeviceConnecting, DeviceClient})
    {
        w.client.peers.clear();
        w.client.state = state;
        std::vector<char> copy = bytes;
        UdpMessage m(copy.data(), int(copy.size()));
        w.client.HandleDatagram(&m, w.serverAddress);
    }
    return 0;
}
