// A stream of player commands into a pawn's controller, as a server gets
// them: records of an operation byte and its operands (0 a full input,
// 1 a delta input against the previous one, 2 a position, 3 a velocity
// push; the high bits move the clock). The pawn's state stays numbers, the
// command time is used up, and the pawn moves no farther than the real
// time allows.
#include "Fuzz/MultiplayerFixture.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/PlayerActions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MultiplayerWorld& w = fuzz::World();
    PhysicsObject* po = w.NewPawn(Vector(0, 0, 0));
    PawnController* c = po->GetPawnController();
    if (!c)
        std::abort();
    std::vector<uint8_t> bytes(data, data + size);
    UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
    PlayerInput previous;
    const uint32_t start = w.now;
    float reach = 0;
    while (!m.ReadFinished() && !m.Failed())
    {
        const uint8_t op = m.ReadByte();
        w.now += op >> 2;
        switch (op & 3)
        {
        case 0:
        case 1:
        {
            PlayerInput in;
            if (op & 1)
                ReadDeltaInput(m, previous, in);
            else
                ReadFullInput(m, in);
            if (m.Failed())
                break;
            previous = in;
            const Float4 before = c->move.position;
            po->MultiPlayerActionNonPhysic(&in, true, true);
            if (c->command.msec != 0)
                std::abort();
            const float dx = c->move.position.x - before.x, dz = c->move.position.z - before.z;
            reach += std::sqrt(dx * dx + dz * dz);
            break;
        }
        case 2:
        {
            Float4 p{m.ReadFloat(), m.ReadFloat(), m.ReadFloat(), 0};
            if (!m.Failed())
                po->SetPosition(Vector(p.x, p.y, p.z));
            break;
        }
        default:
        {
            Float4 v{m.ReadFloat(), m.ReadFloat(), m.ReadFloat(), 0};
            if (!m.Failed())
                c->AddVelocity(v);
            break;
        }
        }
        po->UpdateEntity();
        if (!fuzz::MultiplayerWorld::Finite(c->move.position) || !fuzz::MultiplayerWorld::Finite(c->move.velocity))
            std::abort();
    }
    // Ground covered by commands (never faster than the largest packed
    // speed, 190 m/s a component) is bounded by the real time plus the
    // allowance; put-backs are not counted.
    const float seconds = float(w.now - start + PawnController::kCommandTimeAllowance) * 0.001f;
    if (reach > 190.0f * 1.4143f * seconds + 1.0f)
        std::abort();
    w.Drop(po);
    return 0;
}
