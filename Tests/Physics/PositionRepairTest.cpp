// A body whose position stopped being a usable number is rebuilt at its
// entity's transform with everything the object had hung on it.
#include <cmath>
#include <limits>

#include "Physics/Events/ContactListeners.h"
#include "Physics/Multiplayer/ControllerFixture.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/PhysicsEngine.h"

namespace
{
// Asks the object afresh on each call, because a repair swaps the body and a pointer taken earlier
// still names the old one.
kit::Body* BodyOf(PhysicsObject* po) { return static_cast<kit::Body*>(po->GetHavokBody()); }

using PositionRepair = PhysicsTest;

// Only the body is moved to the bad x; the entity stays at (2, 3, 4), which is where a rebuilt
// body has to turn up. The limit is on magnitude: 2^127 itself passes, the next float above it
// does not, and the sign makes no difference.
TEST_F(PositionRepair, OnlyAnXThatIsNoUsableNumberRebuildsTheBody)
{
    world->Start(true);
    const struct
    {
        float x;
        bool rebuilt;
    } cases[] = {
        {0.0f, false},
        {-1.0e38f, false},
        {std::ldexp(1.0f, 127), false}, // 0x7F000000, the last usable value
        {std::nextafter(std::ldexp(1.0f, 127), std::numeric_limits<float>::infinity()), true},
        {-std::numeric_limits<float>::max(), true},
        {std::numeric_limits<float>::infinity(), true},
        {-std::numeric_limits<float>::infinity(), true},
        {std::numeric_limits<float>::quiet_NaN(), true},
    };
    // Each case gets its own box at the same spot. The world is never ticked here, so the
    // overlapping boxes cannot push each other away.
    for (const auto& c : cases)
    {
        PhysicsObject* po = Box(Vector(2, 3, 4));
        kit::Body* before = BodyOf(po);
        kit::SetPosition(before, kit::Vec3{c.x, 3, 4});
        EXPECT_EQ(c.rebuilt, po->PositionBugFixed()) << c.x;
        EXPECT_EQ(c.rebuilt, BodyOf(po) != before) << c.x;
        if (c.rebuilt)
        {
            const kit::Vec3 p = kit::GetPosition(BodyOf(po));
            EXPECT_NEAR(2.0f, p.x, 0.05f) << "at the entity's position, give or take the jitter";
            EXPECT_NEAR(3.0f, p.y, 0.05f);
            EXPECT_NEAR(4.0f, p.z, 0.05f);
        }
    }
}

// Gives a box settings that differ from one another, breaks its x with a NaN, and checks that the
// replacement body carries them all.
TEST_F(PositionRepair, TheNewBodyKeepsMakeUpMarksActionsAndListener)
{
    world->Start(true);
    PhysicsObject* po = Box(Vector(0, 5, 0), 1.0f, 3);
    po->SetMass(7.0f);
    po->SetFriction(0.3f);
    po->SetLinearDamping(0.1f);
    po->EnableLineTraceCollision(false);
    po->SetNotPredictionAffected();
    po->SetHardDeactivator();
    po->SetGravity(Vector(0, -3, 0));
    po->SetAsTransporter(true, Vector(2, 0, 0), 4.0f);
    po->SetCollisionCallbacks(true, 0.5f, 2.0f, 9.0f);
    // Both counts are taken before the repair: an old body left behind would show as one too many,
    // a lost registration as one too few.
    const int deactivated = Havok().deactivator->Count();
    const int bodies = kit::GetBodyCount(Havok().kitWorld);
    kit::Body* old = BodyOf(po);
    // Copied by value now, since the old body is not to be read once it has been replaced.
    const kit::Vec3 inertia = kit::GetInertia(old);
    kit::SetPosition(old, kit::Vec3{std::numeric_limits<float>::quiet_NaN(), 5, 0});
    ASSERT_TRUE(po->PositionBugFixed());

    kit::Body* b = BodyOf(po);
    ASSERT_NE(old, b);
    EXPECT_EQ(Havok().kitWorld, kit::GetWorld(b));
    EXPECT_EQ(bodies, kit::GetBodyCount(Havok().kitWorld)) << "the old body left the world";
    EXPECT_EQ(deactivated, Havok().deactivator->Count());
    EXPECT_FLOAT_EQ(7.0f, po->GetMass());
    EXPECT_FLOAT_EQ(0.3f, po->GetFriction());
    EXPECT_NEAR(0.1f, po->GetLinearDamping(), 1e-6f);
    EXPECT_EQ(inertia.x, kit::GetInertia(b).x);
    EXPECT_EQ(3, po->GetCollisionGroup());
    EXPECT_FALSE(po->CanLineTraceCollision());
    EXPECT_TRUE(kit::HasProperty(b, 4)) << "not affected by prediction";
    EXPECT_EQ(po->GetEntity(), kit::GetProperty(b, 1));
    // The two are the gravity from SetGravity and the transporter from SetAsTransporter. Each must
    // point at the new body, or it would go on acting on the replaced one.
    EXPECT_EQ(2, po->havokObject->CountActions());
    for (int type : {int(PhysicsAction::Gravity), int(PhysicsAction::Transporter)})
    {
        PhysicsAction* a = po->havokObject->FindAction(type);
        ASSERT_NE(nullptr, a) << type;
        EXPECT_EQ(b, a->body) << type;
        EXPECT_EQ(Havok().kitWorld, a->world) << type;
    }
    ASSERT_NE(nullptr, po->havokObject->contactListener);
    // The object and the body each hold the listener, so both ends have to agree after the swap.
    EXPECT_EQ(po->havokObject->contactListener, kit::GetContactListener(b));
    float interval = 0, minSpeed = 0, breakMass = 0;
    po->havokObject->contactListener->GetParameters(interval, minSpeed, breakMass);
    EXPECT_EQ(9.0f, breakMass);

    // The repaired object goes on: it falls under its own gravity.
    for (int i = 0; i < 10; ++i)
        engine->Tick(1.0f / 60.0f, false);
    // A NaN height would fail this comparison too, so it also shows that the bad number did not
    // spread to y.
    EXPECT_LT(kit::GetPosition(b).y, 5.0f);
    EXPECT_TRUE(std::isfinite(kit::GetPosition(b).x));
}

using PawnRepair = ControllerTest;

// A pawn's counter-gravity and its controller move to the new body; a
// pinned body stays pinned.
TEST_F(PawnRepair, APawnKeepsItsCounterGravityAndController)
{
    Floor();
    PhysicsObject* po = Pawn(Vector(0, 0.2f, 0));
    ASSERT_NE(nullptr, C(po));
    Command(po, 20, 0);
    kit::Body* old = BodyOf(po);
    // Starts with a difference of 1 in y, so that the check against the world's gravity further
    // down can tell a renewed value from this one.
    po->pawnState->counterGravity = new GravityAction(old, kit::Vec3{0, 1, 0});
    kit::AddAction(Havok().kitWorld, po->pawnState->counterGravity);
    ASSERT_EQ(kit::Motion::Keyframed, kit::GetMotion(old));
    kit::SetPosition(old, kit::Vec3{std::numeric_limits<float>::infinity(), 1, 0});
    ASSERT_TRUE(po->PositionBugFixed());
    kit::Body* b = BodyOf(po);
    EXPECT_EQ(kit::Motion::Keyframed, kit::GetMotion(b));
    // Read again from the pawn state, because the repair may have put another action there.
    GravityAction* g = po->pawnState->counterGravity;
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(b, g->body);
    EXPECT_EQ(Havok().kitWorld, g->world);
    EXPECT_EQ(kit::GetGravity(Havok().kitWorld).y, g->difference.y) << "the world's gravity, corrected next action";
    // The controller names the body twice, in itself and in its phantom's ownBody, and both have
    // to follow the swap.
    EXPECT_EQ(b, C(po)->body);
    EXPECT_EQ(b, C(po)->phantom.ownBody);
    // Taken after the repair, so the distance covered below comes from commands given to the new
    // body alone.
    const float z = C(po)->move.position.z;
    for (int i = 0; i < 10; ++i)
        Command(po, 25, 0x02);
    EXPECT_GT(C(po)->move.position.z, z + 1.0f) << "the controller moves the new body";
    // Compared exactly: the body must sit at the very z the controller worked out, not merely near
    // it.
    EXPECT_EQ(C(po)->move.position.z, kit::GetPosition(b).z);
}
} // namespace
