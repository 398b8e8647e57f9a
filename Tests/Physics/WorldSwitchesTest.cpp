// World switches: one impulse on one body, collision events for bodies by
// mass or by name, the underwater mode.
#include "PhysicsFixture.h"

#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"

namespace
{
class WorldSwitches : public PhysicsTest
{
protected:
    void SetUp() override
    {
        PhysicsTest::SetUp();
        world->Start(true);
    }
    // HitEntity takes an opaque handle instead of an object, so the tests turn the object's body
    // into one first.
    static void* Handle(PhysicsObject* po) { return BodyHandle(static_cast<kit::Body*>(po->GetHavokBody())); }
};

TEST_F(WorldSwitches, AHitPushesOnlyAMovingBodyInTheWorld)
{
    PhysicsObject* free = Box(Vector(0, 5, 0));
    free->SetMass(2.0f);
    // An impulse of 4 on a mass of 2 gives a speed of 2. It takes effect at once, without a step.
    world->HitEntity(Handle(free), free->GetPosition(), Vector(4, 0, 0));
    EXPECT_NEAR(2.0f, free->GetVel().x, 1e-4f) << "impulse over mass";

    PhysicsObject* pinned = Box(Vector(3, 5, 0));
    pinned->SetPinned(true);
    PhysicsObject* out = Box(Vector(6, 5, 0));
    out->Enable(false);
    // Both calls must leave the speed at zero, for different reasons: one body is in the world but
    // fixed, the other can move but is out of the world.
    for (PhysicsObject* po : {pinned, out})
    {
        world->HitEntity(Handle(po), po->GetPosition(), Vector(4, 0, 0));
        EXPECT_EQ(0.0f, po->GetVel().x);
    }
    world->HitEntity(nullptr, Vector(0, 0, 0), Vector(4, 0, 0)); // nothing
}

TEST_F(WorldSwitches, CollisionEventsGoToBodiesInTheMassRange)
{
    std::vector<PhysicsObject*> boxes;
    for (float mass : {0.05f, 1.0f, 5.0f, 20.0f})
    {
        // The size is read before the new box is added, so the boxes stand at x = 0, 3, 6 and 9
        // and do not touch.
        boxes.push_back(Box(Vector(float(boxes.size()) * 3, 5, 0)));
        boxes.back()->SetMass(mass);
    }
    struct Case
    {
        float minMass, maxMass, chance;
        int switched;
    } const cases[] = {
        {0.1f, 10.0f, 100.0f, 2}, // 1 and 5; a chance of 100 always passes
        {0.1f, 10.0f, 0.0f, 0},
        {0.0f, 0.0f, 100.0f, 0}, // nothing weighs less than 0
        {1.0f, 20.0f, 100.0f, 1}, // strictly between
    };
    for (const Case& c : cases)
    {
        // Switched off before every case, or boxes switched on by the case before would be counted
        // again below.
        for (PhysicsObject* po : boxes)
            po->SetCollisionCallbacks(false, 0, 0, 0);
        // The returned count is checked against the flags on the boxes themselves, so a wrong
        // count and a wrong switch both show. In the last case masses 1 and 20 sit on the limits
        // and only 5 is left.
        EXPECT_EQ(c.switched, world->SetCollisionToAll(true, 0.5f, 1.0f, c.minMass, c.maxMass, c.chance, -1))
            << c.minMass << " " << c.maxMass << " " << c.chance;
        int on = 0;
        for (PhysicsObject* po : boxes)
            on += po->GetCollisionCallbacks();
        EXPECT_EQ(c.switched, on);
    }
    // A body out of the world is left alone.
    boxes[1]->SetCollisionCallbacks(false, 0, 0, 0);
    boxes[1]->Enable(false);
    // Only the box of mass 5 remains in range. The last case left its events on, so a body that is
    // already switched still counts.
    EXPECT_EQ(1, world->SetCollisionToAll(true, 0.5f, 1.0f, 0.1f, 10.0f, 100.0f, -1));
}

TEST_F(WorldSwitches, CollisionEventsByName)
{
    PhysicsObject* po = Box(Vector(0, 5, 0));
    po->GetEntity()->SetName(String("barrel"));
    EXPECT_FALSE(world->EnableCollisionToMesh(true, "crate", 0.5f, 5.0f));
    EXPECT_FALSE(po->GetCollisionCallbacks());
    EXPECT_TRUE(world->EnableCollisionToMesh(true, "barrel", 0.5f, 5.0f));
    EXPECT_TRUE(po->GetCollisionCallbacks());
    // The result tells whether a body of that name was found, not the new state, so switching off
    // also returns true.
    EXPECT_TRUE(world->EnableCollisionToMesh(false, "barrel", 0.5f, 5.0f));
    EXPECT_FALSE(po->GetCollisionCallbacks());
}

// The damping turns from d into 1 - (1 - d) / raise, so 0.2 becomes 1 - 0.8 / raise. With a raise
// of 2 that would be 0.6, and applying it again would give 0.8, which is why the loop switches the
// mode on twice and expects the same values.
TEST_F(WorldSwitches, UnderwaterLightensGravityAndRaisesDampingOnce)
{
    PhysicsObject* po = Box(Vector(0, 5, 0));
    kit::Body* b = static_cast<kit::Body*>(po->GetHavokBody());
    kit::SetLinearDamping(b, 0.2f);
    kit::SetAngularDamping(b, 0.4f);

    world->EnableUnderwaterWorld(false); // not underwater: nothing
    EXPECT_FLOAT_EQ(0.2f, kit::GetLinearDamping(b));
    for (int twice = 0; twice < 2; ++twice)
    {
        world->EnableUnderwaterWorld(true);
        EXPECT_TRUE(world->IsUnderwaterWorld());
        EXPECT_FLOAT_EQ(-2.0f * engine->Underwater.Gravity, kit::GetGravity(Havok().kitWorld).y);
        EXPECT_FLOAT_EQ(1.0f - 0.8f / engine->Underwater.RaiseLinear, kit::GetLinearDamping(b));
        EXPECT_FLOAT_EQ(1.0f - 0.6f / engine->Underwater.RaiseAngular, kit::GetAngularDamping(b));
    }
    // The object's own accessors read the damping as it was set.
    EXPECT_NEAR(0.2f, po->GetLinearDamping(), 1e-5f);
    // Going back undoes the formula instead of leaving the raised values, hence the small
    // tolerance on both dampings.
    world->EnableUnderwaterWorld(false);
    EXPECT_FALSE(world->IsUnderwaterWorld());
    EXPECT_NEAR(0.2f, kit::GetLinearDamping(b), 1e-5f);
    EXPECT_NEAR(0.4f, kit::GetAngularDamping(b), 1e-5f);
    EXPECT_FLOAT_EQ(-engine->GlobalData.Gravity, kit::GetGravity(Havok().kitWorld).y);
}
} // namespace
