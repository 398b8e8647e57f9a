// A client's upstream datagram contents as a server reads them: frames of a
// 16-bit length and that many bytes, one after the other, into one peer
// whose actions go to a pawn. The history stays within its bound and
// numbered without gaps, no more actions are applied than the frames
// carried, and the pawn's state stays numbers.
#include <cstring>

#include "Fuzz/MultiplayerFixture.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Protocol/PlayerActions.h"
#include "Net/Transport/NetworkPeer2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MultiplayerWorld& w = fuzz::World();
    PhysicsObject* po = w.NewPawn(Vector(0, 0, 0));
    NetworkPeer2 peer(nullptr, IpAddress(), SessionKey{});
    peer.state = EStatePlaying;
    peer.maxPlayerActionsPassed = 1 + (size > 0 ? data[0] % 50 : 0);
    peer.RestartActionFrames();
    size_t applied = 0, carried = 0;
    GUpstreamApply = [&](NetworkDevice2*, NetworkPeer2*, PlayerInput& in) {
        ++applied;
        po->MultiPlayerActionNonPhysic(&in, true, true);
    };
    size_t at = size > 0 ? 1 : 0;
    while (at + 2 <= size)
    {
        const size_t n = std::min<size_t>(size - at - 2, size_t(data[at] | data[at + 1] << 8));
        at += 2;
        std::vector<uint8_t> frame(data + at, data + at + n);
        at += n;
        if (frame.size() > 14)
            carried += frame[14];
        UdpMessage m(reinterpret_cast<char*>(frame.data()), int(frame.size()));
        ReadPlayerActionFrame(nullptr, &peer, &m);
        w.now += 20;
        const auto& h = peer.actionFrames;
        if (h.size() > size_t(kMaxActionHistory))
            std::abort();
        for (size_t i = 1; i < h.size(); ++i)
            if (h[i]->number != h[i - 1]->number + 1)
                std::abort();
        if (!fuzz::MultiplayerWorld::Finite(po->GetPawnController()->move.position))
            std::abort();
    }
    if (applied > carried)
        std::abort();
    GUpstreamApply = nullptr;
    w.Drop(po);
    return 0;
}
