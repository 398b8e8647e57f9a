// A relay frame read from an arbitrary message, without a base or against a
// fixture base of six records; what it reads is built again and read back.
//   byte 0: bit 0 set = against the base.

#include <cstdint>
#include <memory>

#include "Net/IWTV/IWTVFrame.h"
#include "Net/Message/UdpMessage.h"

namespace
{
// Records of every class: world meshes (ids 9, 2), a model (5), a light (12),
// a particle effect with two emitters (7) and a billboard (3).
const IWTVFrame& Base()
{
    static IWTVFrame* base = [] {
        auto* f = new IWTVFrame;
        f->number = 4;
        f->time = 200;
        f->mapName = String("DM_Sacred");
        const std::pair<uint32_t, uint32_t> records[] = {{9, 1}, {5, 4}, {2, 1}, {12, 2}, {7, 3}, {3, 8}};
        for (auto [id, kind] : records)
        {
            auto r = IWTVRecord::ForKind(kind);
            r->kind = kind;
            r->identity->id = id;
            r->identity->resourceName = String("sample_chain");
            if (kind == 3)
                static_cast<IWTVParticleRecord&>(*r).emitters.resize(2);
            f->records.push_back(std::move(r));
        }
        f->Sort();
        return f;
    }();
    return *base;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65537)
        return 0;
    const IWTVFrame* base = (data[0] & 1) ? &Base() : nullptr;
    auto m = std::make_unique<UdpMessage>(int(size - 1));
    m->WriteData(reinterpret_cast<const char*>(data + 1), int(size - 1));
    m->EndWriting(true);
    IWTVFrame f;
    f.ReadMessage(std::move(m), base);
    // What was read is whole: it is written and read again as the same.
    f.number = 5;
    f.time = base ? base->time + 50 : 0;
    auto again = f.BuildMessage(base);
    if (again)
    {
        IWTVFrame g;
        if (!g.ReadMessage(std::move(again), base) || g.records.size() != f.records.size())
            __builtin_trap();
        for (size_t i = 0; i < g.records.size(); ++i)
            if (g.records[i]->Id() != f.records[i]->Id())
                __builtin_trap();
    }
    return 0;
}
