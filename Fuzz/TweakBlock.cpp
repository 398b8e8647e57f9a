// Reads arbitrary bytes as a server's movement-tweak block. Whatever the
// reader takes packs into a block that reads back to the same values.
#include "Net/Message/UdpMessage.h"
#include "Physics/Tweaks/MovementTweaks.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // A copy, because UdpMessage takes a pointer to bytes that are not const and the input must
    // not be changed.
    std::vector<std::uint8_t> bytes(data, data + size);
    UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(std::int32_t(bytes.size())));
    MovementTweaks t;
    if (!t.Unpack(m))
        return 0;
    if (m.GetPos() < 0 || m.GetPos() > m.GetSize())
        std::abort();
    // The negated comparison also stops a NaN in ShockedTime, which a plain <= 0 would let
    // through.
    if (!std::isfinite(t.MultiPlayerMove.PlayerSpeed) || !(t.MultiPlayerMove.ShockedTime > 0.0f) ||
        t.MultiPlayerMove.DecelerationWhenWalking < 0.0f || t.MultiPlayerMove.DecelerationWhenWalking > 1.0f)
        std::abort();
    std::vector<std::uint8_t> packed(MovementTweaks::kBlockLength);
    UdpMessage out(reinterpret_cast<char*>(packed.data()), int(std::int32_t(packed.size())));
    if (!t.Pack(out))
        std::abort();
    MovementTweaks again;
    // Only the bytes Pack wrote are offered, so Unpack must manage without the rest of the buffer.
    UdpMessage back(reinterpret_cast<char*>(packed.data()), int(out.GetPos()));
    if (!again.Unpack(back))
        std::abort();
    // Both buffers start as zeros, so bytes that Pack leaves alone compare equal and the whole
    // blocks can be compared.
    std::vector<std::uint8_t> repacked(MovementTweaks::kBlockLength);
    UdpMessage out2(reinterpret_cast<char*>(repacked.data()), int(std::int32_t(repacked.size())));
    again.Pack(out2);
    if (packed != repacked)
        std::abort();
    return 0;
}
