// Replays arbitrary bytes as a "movement.bin" recording into a real pawn
// controller: the recorded commands run through its command path and the
// recorded states are forced onto it. The pawn stays made of numbers, its
// button words keep only movement bits, and it goes on moving by ordinary
// commands afterwards.
#include "Core/Files/GFile.h"
#include "Fuzz/MultiplayerFixture.h"
#include "Physics/Pawns/MovementRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    fuzz::MultiplayerWorld& w = fuzz::World();
    PhysicsObject* po = w.NewPawn(Vector(0, 0, 0));
    PawnController* c = po->GetPawnController();
    if (!c)
        std::abort();
    std::vector<uint8_t> bytes(data, data + size);
    GMemFile f;
    if (f.Open(bytes.empty() ? nullptr : bytes.data(), int32_t(bytes.size()), false))
        MovementRecord::Play(f, *c);
    // Commands may carry the pawn past the world's edge (a fall does), but
    // never to a position that is not a number.
    auto inWorld = [](const Float4& p) { return fuzz::MultiplayerWorld::Finite(p); };
    if (!inWorld(c->move.position) || !fuzz::MultiplayerWorld::Finite(c->move.velocity))
        std::abort();
    if ((c->airButtons | c->lastMoveButtons) & ~MPEncoding::kButtonMask)
        std::abort();
    for (int i = 0; i < 4; ++i)
    {
        po->actionBits = MPEncoding::kMoveForward | (i == 1 ? MPEncoding::kJump : 0u);
        po->MultiPlayerActionNonPhysic(0.5f, 0.0f, 0.025f);
        if (!inWorld(c->move.position) || !fuzz::MultiplayerWorld::Finite(c->move.velocity))
            std::abort();
    }
    w.Drop(po);
    return 0;
}
