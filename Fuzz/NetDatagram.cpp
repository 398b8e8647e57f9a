// Received datagrams on the network device: the dispatcher (listing
// queries, connectionless messages, peer packets) on a server and on a
// client, from the peer's address and from a stranger.

#include <cstdint>
#include <vector>

#include "NetFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1400)
        return 0;
    fuzz::NetWorld& w = fuzz::Net();
    w.Reset();
    IpAddress stranger;
    ResolveAddress("10.1.2.3:999", &stranger);
    for (NetworkDevice2* d : {&w.server, &w.client})
        for (const IpAddress* from : {&w.clientAddress, &w.serverAddress, &stranger})
        {
            std::vector<char> bytes(data, data + size);
            UdpMessage m(bytes.data(), int(bytes.size()));
            d->HandleDatagram(&m, *from);
        }
    return 0;
}
