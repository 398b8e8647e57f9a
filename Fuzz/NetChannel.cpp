// The channel messages of a packet's content (the part after a packet
// header that passed its tag), on a server's peer and on a client's peer
// in each peer state.

#include <cstdint>
#include <vector>

#include "NetFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1400)
        return 0;
    fuzz::NetWorld& w = fuzz::Net();
    for (int state = EStateDisconnected; state <= EStatePlaying; ++state)
    {
        w.Reset();
        for (NetworkDevice2* d : {&w.server, &w.client})
        {
            if (d->peers.empty())
                continue;
            NetworkPeer2* p = d->peers.front().get();
            p->state = state;
            std::vector<char> bytes(data, data + size);
            UdpMessage m(bytes.data(), int(bytes.size()));
            p->DispatchContent(&m);
        }
    }
    return 0;
}
