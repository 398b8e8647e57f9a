// A downstream frame (type 16) read by a client that holds the server's
// world snapshot (three crates, a pawn and a model) and two actions.

#include <cstdint>
#include <vector>

#include "EntitySyncScene.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1400)
        return 0;
    entityscene::Scene& s = entityscene::Get();
    s.ResetClient(true);
    std::vector<char> bytes(data, data + size);
    UdpMessage m(bytes.data(), int(bytes.size()));
    s.client->ReadDownstreamFrame(s.clientPeer, &m);
    // A second frame after it, as a stream of frames would bring.
    std::vector<char> again(data, data + size);
    UdpMessage n(again.data(), int(again.size()));
    if (again.size() > 6)
        again[6] = 2; // acknowledging action 2
    s.client->ReadDownstreamFrame(s.clientPeer, &n);
    GEngine->world->DeleteDelayedEntities();
    if (fuzz::Outcome::Wanted())
    {
        // Where the client's world stands after the frames.
        fuzz::Outcome o;
        for (Entity* e = GEngine->world->firstEntity; e; e = e->Next)
        {
            o.Add(e->Kind);
            o.Add(e->GetPosition());
            o.Add(e->GetRotation());
        }
        o.Add(s.client->synchronisers.size());
        o.Print(data, size);
    }
    // What the client made goes with the input, so that the input leaves
    // the heap as it found it (a leak check follows every input that does
    // not).
    s.ForgetClient();
    return 0;
}
