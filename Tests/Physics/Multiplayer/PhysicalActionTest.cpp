/*
 * Checks how MultiPlayerAction turns key bits into the velocity of a pawn's body once its
 * controller is gone. The fixture builds such a pawn, and its frame helper steps the world before
 * running the action. Walking is tested over many such frames, while the jump test writes the pawn
 * state's flags and timers by hand and steps nothing between hops. The last case disables the body
 * first.
 */
#include <cmath>

#include "Physics/Multiplayer/ControllerFixture.h"

namespace
{
constexpr uint32_t kForward = 0x02, kJump = 0x20;

// The physical multiplayer action steers a free body: no controller.
class PhysicalAction : public ControllerTest
{
protected:
    PhysicsObject* FreePawn(Vector feet)
    {
        PhysicsObject* po = Pawn(feet);
        // The pointer has to be cleared along with the delete, or the pawn state would keep
        // pointing at freed memory.
        delete po->pawnState->controller;
        po->pawnState->controller = nullptr;
        return po;
    }
    void Action(PhysicsObject* po, uint32_t bits)
    {
        world->Tick(1.0f / 60.0f);
        // The action clears the bits, so a held key must be set again for each frame.
        po->actionBits = bits;
        po->MultiPlayerAction(Vector(0, 0, -1), Vector(1, 0, 0), false);
    }
};

TEST_F(PhysicalAction, WalksAtPlayerSpeedWithoutFriction)
{
    Floor();
    PhysicsObject* po = FreePawn(Vector(0, 0.05f, 0));
    for (int i = 0; i < 30; ++i)
        Action(po, 0);
    for (int i = 0; i < 90; ++i)
        Action(po, kForward);
    const Vector v = po->GetVel();
    EXPECT_NEAR(std::sqrt(v.x * v.x + v.z * v.z), 9.0f, 0.3f);
    EXPECT_LT(v.z, -8.5f) << "forward is along the look vector";
    EXPECT_EQ(po->GetFriction(), 0.0f);
    EXPECT_EQ(po->actionBits, 0u);
}

TEST_F(PhysicalAction, JumpsAndBunnyHopsRaiseTheSpeed)
{
    Floor();
    PhysicsObject* po = FreePawn(Vector(0, 0.05f, 0));
    for (int i = 0; i < 30; ++i)
        Action(po, 0);
    ASSERT_TRUE(po->onFloor);
    PawnState* ps = po->pawnState;
    // Speed carries over from one hop to the next, so the order matters: the gains shrink from
    // 12.24 (9 to 21.24) to 6.06, 3.51 and 2.23.
    const float expected[] = {21.24f, 27.30f, 30.81f, 33.04f};
    ps->speed = 9.0f;
    for (float e : expected)
    {
        // Landed within the window, on the floor, the last hop long ago.
        ps->Set(PawnState::Landed, true);
        ps->Set(PawnState::InAir, false);
        ps->timeSinceBunnyHop = 1.0f;
        ps->timeSinceJump = 1.0f;
        ps->jumpKeyTime = 0.0f;
        // No tick runs in this loop, so the pawn is put back at rest by hand and the upward speed
        // checked below comes from this jump alone.
        po->ZeroVelocity();
        po->SetPosition(Vector(0, 0.05f, 0));
        ps->actionTime = 1.0f / 60.0f;
        po->actionBits = kJump;
        po->MultiPlayerAction(Vector(0, 0, -1), Vector(1, 0, 0), false);
        EXPECT_NEAR(ps->speed, e, 0.01f);
        EXPECT_NEAR(po->GetVel().y, 8.8f, 1e-4f) << "a ground jump sets 8 x JumpStrength";
        EXPECT_FALSE(ps->Has(PawnState::Landed));
    }
    // Too soon after the last hop: the speed does not change (the jump itself
    // closes the landing window, as every ground jump does).
    ps->Set(PawnState::Landed, true);
    ps->Set(PawnState::InAir, false);
    ps->timeSinceBunnyHop = 0.1f;
    ps->timeSinceJump = 1.0f;
    po->ZeroVelocity();
    po->SetPosition(Vector(0, 0.05f, 0));
    ps->actionTime = 1.0f / 60.0f;
    po->actionBits = kJump;
    po->MultiPlayerAction(Vector(0, 0, -1), Vector(1, 0, 0), false);
    EXPECT_NEAR(ps->speed, 33.04f, 0.01f);
}

TEST_F(PhysicalAction, WithoutABodyInAWorldOnlyTheBitsClear)
{
    PhysicsObject* po = FreePawn(Vector(0, 5, 0));
    po->Enable(false);
    po->actionBits = kForward;
    po->MultiPlayerAction(Vector(0, 0, -1), Vector(1, 0, 0), false);
    EXPECT_EQ(po->actionBits, 0u);
    EXPECT_EQ(po->GetVel().z, 0.0f);
}
} // namespace
