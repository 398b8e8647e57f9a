// A multiplayer missile's state as networking applies it: the type (1),
// position (3 floats), packed velocity (3 x 16 bits), flags (1), flight
// time (16 bits), then steps of a length byte and an operation byte (even:
// apply the state, odd: a display update of a later frame). The state
// stays numbers and the body stays where the state or its prediction is.
#include "Fuzz/MultiplayerFixture.h"
#include "Net/Message/UdpMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MultiplayerWorld& w = fuzz::World();
    std::vector<uint8_t> bytes(data, data + size);
    UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
    const int type = m.ReadByte();
    Float4 p{m.ReadFloat(), m.ReadFloat(), m.ReadFloat(), 0};
    int16_t v[3] = {m.ReadShort(), m.ReadShort(), m.ReadShort()};
    const uint8_t flags = m.ReadByte();
    const uint16_t flight = m.ReadUShort();
    if (m.Failed())
        return 0;
    Entity* e = new Entity;
    e->Position = Vector(0, 2, 0);
    PhysicsObject* po = w.world->CreateBoxPhysicsObject(e, Vector(0.2f, 0.2f, 0.2f), 10);
    po->SetCollisionGroup(10);
    po->size = 0.1f;
    po->SetMPMissileController(type % 8);
    MPMissileController* c = po->GetMPMissileController();
    if (!c)
        std::abort();
    const bool taken = c->SetNetState(p, v, flags, flight);
    if (taken != (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::fabs(p.x) <= 1e5f &&
                  std::fabs(p.y) <= 1e5f && std::fabs(p.z) <= 1e5f))
        std::abort();
    while (!m.ReadFinished() && !m.Failed())
    {
        const int ms = m.ReadByte();
        const uint8_t op = m.ReadByte();
        if (m.Failed())
            break;
        if (op & 1)
        {
            w.now += uint32_t(ms);
            ++w.frame;
            c->UpdateDisplay();
        }
        else
        {
            c->ApplyState(ms);
            const kit::Vec3 b = kit::GetPosition(c->body);
            if (b.x != c->state.position.x || b.y != c->state.position.y || b.z != c->state.position.z)
                std::abort();
        }
        if (!fuzz::MultiplayerWorld::Finite(c->state.position))
            std::abort();
    }
    e->RemovePhysicsObject();
    delete e;
    return 0;
}
