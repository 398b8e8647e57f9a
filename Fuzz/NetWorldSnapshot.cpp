// World snapshot messages (type 18) read by a client that has just loaded
// the map; the input may hold several messages, each prefixed by its
// length (two bytes).

#include <cstdint>
#include <vector>

#include "EntitySyncScene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    entityscene::Scene& s = entityscene::Get();
    s.ResetClient(false);
    size_t at = 0;
    while (at + 2 <= size)
    {
        const size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (n > size - at || n > 1400)
            break;
        std::vector<char> bytes(data + at, data + at + n);
        at += n;
        UdpMessage m(bytes.data(), int(bytes.size()));
        if (!s.client->ReadWorldSnapshot(s.clientPeer, &m))
            break;
    }
    GEngine->world->DeleteDelayedEntities();
    return 0;
}
