/*
 * Checks the world's support for movement prediction: extra ticks that move bodies, and two ways
 * to shield bodies from them. Moving ragdoll bodies are saved before a tick and restored after it,
 * while other moving bodies can be taken out of the world as a batch and added back later, one by
 * one or all together. The tests build loose boxes with a starting velocity and compare position,
 * velocity and world membership around these calls.
 */
#include "Physics/Multiplayer/ControllerFixture.h"
#include "Physics/Objects/PhysicsActions.h"

namespace
{
// Moving loose boxes, one of them marked as a ragdoll limb.
class Prediction : public ControllerTest
{
protected:
    // A non-null property 6 on the body is what marks it as a limb.
    PhysicsObject* Moving(Vector p, Vector v, bool limb = false)
    {
        PhysicsObject* po = Box(p, 1.0f, 1);
        po->SetVel(v);
        if (limb)
            kit::SetProperty(po->havokObject->body, 6, reinterpret_cast<void*>(1));
        return po;
    }
    static bool InWorld(PhysicsObject* po) { return kit::GetWorld(po->havokObject->body) != nullptr; }
};

TEST_F(Prediction, ATickMovesBodiesButNotTheFrameCounters)
{
    PhysicsObject* po = Moving(Vector(0, 10, 0), Vector(1, 0, 0));
    const unsigned long frame = world->GetPhysicsFrame();
    const float part = world->GetTickPart();
    // Queued before the tick, so that the empty list afterwards shows the tick itself emptied it.
    Havok().bodiesToRemove.push_back(po->havokObject->body);
    engine->UpdatePredictionTick(0.1f);
    EXPECT_GT(po->GetPosition().x, 0.05f);
    EXPECT_EQ(world->GetPhysicsFrame(), frame);
    EXPECT_EQ(world->GetTickPart(), part);
    EXPECT_TRUE(Havok().bodiesToRemove.empty());
    EXPECT_TRUE(InWorld(po)) << "dropped from the list, not taken out of play";
}

TEST_F(Prediction, MovingRagdollBodiesAreSavedAndPutBack)
{
    PhysicsObject* limb = Moving(Vector(0, 10, 0), Vector(0, 0, 5), true);
    PhysicsObject* still = Moving(Vector(5, 10, 0), Vector(0, 0, 0), true);
    PhysicsObject* plain = Moving(Vector(10, 10, 0), Vector(0, 0, 5));
    world->MPPredRestore(); // nothing saved: nothing happens
    world->MPPredSaveRagdolls();
    const Vector l0 = limb->GetPosition(), s0 = still->GetPosition(), p0 = plain->GetPosition();
    // At 5 units a second, 0.2 s carries a box about 1 unit along z, well past the 0.5 asked of
    // the plain one.
    engine->UpdatePredictionTick(0.2f);
    world->MPPredRestore();
    EXPECT_NEAR(limb->GetPosition().z, l0.z, 1e-5f);
    EXPECT_NEAR(limb->GetVel().z, 5.0f, 1e-4f);
    EXPECT_LT(still->GetPosition().y, s0.y) << "a still body was not saved, so it keeps its fall";
    EXPECT_GT(plain->GetPosition().z, p0.z + 0.5f) << "not a ragdoll body";
}

TEST_F(Prediction, TheBatchTakesMovingBodiesOutAndPutsThemBackWithTheirActions)
{
    PhysicsObject* a = Moving(Vector(0, 10, 0), Vector(1, 0, 0));
    PhysicsObject* b = Moving(Vector(5, 10, 0), Vector(1, 0, 0));
    PhysicsObject* limb = Moving(Vector(10, 10, 0), Vector(1, 0, 0), true);
    // Turning gravity off gives the body a Gravity action, needed below to see that actions return
    // with it.
    a->EnableGravity(false);
    ASSERT_NE(a->havokObject->FindAction(PhysicsAction::Gravity), nullptr);
    world->MPPredRemoveAllFromWorld();
    EXPECT_FALSE(InWorld(a));
    EXPECT_FALSE(InWorld(b));
    EXPECT_TRUE(InWorld(limb));
    b->MPPredRemoveFromBatch(false);
    world->MPPredAddRestToWorld();
    EXPECT_TRUE(InWorld(a));
    EXPECT_NE(a->havokObject->FindAction(PhysicsAction::Gravity)->world, nullptr) << "actions back with the body";
    EXPECT_FALSE(InWorld(b)) << "taken from the batch without adding back";
    b->MPPredRemoveFromBatch(true); // not in the batch any more: nothing
    EXPECT_FALSE(InWorld(b));
    // The batch left b out of the world, so it must be enabled before a second batch can take it.
    b->Enable(true);
    world->MPPredRemoveAllFromWorld();
    // With true, b returns at once, while a waits for the call that adds the rest.
    b->MPPredRemoveFromBatch(true);
    EXPECT_TRUE(InWorld(b));
    world->MPPredAddRestToWorld();
    EXPECT_TRUE(InWorld(a));
}
} // namespace
