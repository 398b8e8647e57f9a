// Pawn probes around models with ragdolls: a pawn does not take the limbs of
// its own model for a floor, while another model's ragdoll under its feet is
// one; and a monster that has gone limp is no longer steered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Entities/Models/Model.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "System/VyxSystem.h"
#include "Tests/Physics/PhysicsFixture.h"
#include "Tools/ModelBuilder/SampleModel.h"
#include "World/World.h"

namespace
{
constexpr float kStep = 1.0f / 45.0f;

// The sample model (its ragdoll a column of three boxes 0.4 wide and 1
// high, one a joint, from the model's place up) in a world with a floor at
// y 0.
class RagdollProbes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        world = GEngine->world;
        floor = FixtureMesh::Floor(40, 0);
        world->physicsWorld = GEngine->physics->MakePhysicsWorld(world, 5.0f, 0.3f);
        world->physicsWorld->ReloadWorld({floor->Level("floor")});
        world->physicsWorld->Start(true);
    }
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        delete floor;
    }
    Entity* Add(Entity* e, const Vector& at)
    {
        world->AddEntity(e);
        e->SetPosition(at);
        return e;
    }
    // A model whose pinned ragdoll stands on it where it is, in a group the
    // floor rays see (the default group 6 they never see).
    Model* Doll(const Vector& at)
    {
        Entity* e = world->CreateEntity(EntityKindModel, SampleModel::Name, "m", 1.0f, false, -1);
        if (!e)
            return nullptr;
        Add(e, at);
        Model* m = static_cast<Model*>(e);
        Ragdoll* r = m->GetRagdoll();
        if (!r)
            return nullptr;
        r->SetCollisionGroup(10);
        DynamicArray<Matrix> frames;
        m->matricesFrame = -1;
        m->ComputeFrameMatrix(frames, m->WorldMatrix);
        r->Animate(frames);
        return m;
    }
    // A pawn of size 0.5 on the entity: its unit is 0.1, so the floor rays
    // of FloorCheckRandom wander at most 0.2 to the sides (the width of the
    // model's boxes) and reach from 1.0 above to 0.15 below the feet.
    PhysicsObject* Pawn(Entity* e, const Vector& feet)
    {
        PhysicsObject* po =
            world->physicsWorld->CreatePhysicsObject(feet, Quaternion(1, 0, 0, 0), 100, e, 0.5f, -1, false);
        if (po)
        {
            e->SetPO(po);
            po->EnableGravity(false);
        }
        return po;
    }
    static Vector Limb(Model* m, int joint)
    {
        Vector p(0, 0, 0);
        m->GetRagdoll()->Joint_GetPosition(joint, p);
        return p;
    }

    World* world = nullptr;
    FixtureMesh* floor = nullptr;
};

// High above the level floor, the only thing under the pawn's feet is a
// ragdoll reaching up into its body: its own model's, which hangs about it
// and is no floor, or another model's, which is. Either way the ragdoll leaves
// the probes taking line traces as it did before them.
TEST_F(RagdollProbes, AFloorRayLooksThroughThePawnsOwnRagdollOnly)
{
    struct Case
    {
        const char* what;
        bool own;
        bool traceable;
        bool floor;
    } cases[] = {
        {"own ragdoll", true, true, false},
        {"own ragdoll already out of traces", true, false, false},
        {"another model's ragdoll", false, true, true},
    };
    float x = -30.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Vector feet(x, 10, 0);
        x += 10.0f;
        // The top box of the column reaches from 0.5 below the feet to 0.5
        // above them.
        Model* doll = Doll(feet - Vector(0, 2.5f, 0));
        ASSERT_NE(nullptr, doll);
        ASSERT_NEAR(feet.y - 0.5f, Limb(doll, 2).y, 0.01f);
        ASSERT_NEAR(feet.x, Limb(doll, 2).x, 0.01f);
        Entity* owner = c.own ? static_cast<Entity*>(doll) : Add(new Entity(EntityKindPlain), feet);
        PhysicsObject* po = Pawn(owner, feet);
        ASSERT_NE(nullptr, po);
        doll->GetRagdoll()->EnableLineTraceCollision(c.traceable);

        std::srand(7);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(c.floor, po->FloorCheckRandom(-7.0f, 4.5f)) << "ray " << i;
        EXPECT_EQ(c.traceable, doll->GetRagdoll()->CanLineTraceCollision()) << "after the floor rays";

        // The anti-tunnelling check casts with its own ragdoll switched out
        // too, and puts it back as it found it.
        po->SetPosition(feet);
        po->FixPlayerMovement(owner);
        ++world->FrameCounter;
        // One frame later the body has moved 1 on, out through the boxes.
        kit::SetPosition(static_cast<kit::Body*>(po->GetHavokBody()), kit::Vec3{feet.x, feet.y + 0.55f, 1.0f});
        po->FixPlayerMovement(owner);
        EXPECT_NEAR(1.0f, po->GetPosition().z, 1e-4f) << "nothing fixed crossed: not put back";
        EXPECT_EQ(c.traceable, doll->GetRagdoll()->CanLineTraceCollision()) << "after the anti-tunnelling check";
    }
}

// A monster whose model its ragdoll drives is not on the floor and its move
// vector no longer steers it; the same monster standing moves.
TEST_F(RagdollProbes, AMonsterInRagdollModeIsNotSteered)
{
    struct Case
    {
        const char* what;
        bool limp;
    } cases[] = {{"standing", false}, {"limp", true}};
    float x = -10.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Model* m = Doll(Vector(x, 0, 0));
        ASSERT_NE(nullptr, m);
        PhysicsObject* po =
            world->physicsWorld->CreatePhysicsObject(Vector(x, 0, 0), Quaternion(1, 0, 0, 0), 3, m, 5.0f, -1, false);
        ASSERT_NE(nullptr, po);
        m->SetPO(po);
        x += 20.0f;
        po->flags |= PhysicsObject::FlagMonster;
        if (c.limp)
        {
            m->SetRagdoll(true, 6);
            ASSERT_TRUE(m->IsRagdoll());
        }
        po->SetMoveVector(Vector(4, 0, 0));
        const float from = po->GetPosition().x;
        for (int i = 0; i < 45; ++i)
            world->physicsWorld->Tick(kStep);
        const float moved = po->GetPosition().x - from;
        if (c.limp)
        {
            EXPECT_FALSE(po->onFloor);
            EXPECT_LT(std::fabs(moved), 0.1f);
        }
        else
        {
            EXPECT_TRUE(po->onFloor);
            EXPECT_GT(moved, 3.0f);
        }
    }
}
} // namespace
