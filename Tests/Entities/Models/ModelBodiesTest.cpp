// A model's two physics bodies travel in its save record.
#include <gtest/gtest.h>

#include "Entities/Models/Model.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace
{
// Round-trips a model with two physics bodies through its save record and compares what comes
// back. The fixture builds the global engine, world and physics world that the models live in, and
// its helpers turn a model into bytes and bytes back into a model. A saved model is deleted before
// its record is loaded, because the record brings the entity id with it. A second test spoils one
// byte and expects the load to fail.
class ModelBodies : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        GEngine->world->physicsWorld = GEngine->physics->MakePhysicsWorld(GEngine->world, 5.0f, 0.3f);
        GEngine->world->physicsWorld->Start(true);
    }
    void TearDown() override
    {
        // The world goes first, while the physics engine that made its physics world still exists.
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
    }
    Model* Make() { return static_cast<Model*>(GEngine->world->CreateEntity(EntityKindModel, "sample_chain", "m", 1, false, -1)); }
    std::string Saved(Model* m)
    {
        worldtest::MemWriter w;
        EXPECT_TRUE(m->SaveEntity(&w.file));
        return w.Bytes();
    }
    bool Load(Model* m, std::string bytes)
    {
        worldtest::MemReader r(bytes);
        EntityCreationHeader header;
        return header.Read(&r.file) && m->LoadEntity(&r.file);
    }
};

TEST_F(ModelBodies, BothBodiesAndTheSelectorComeBack)
{
    Model* a = Make();
    ASSERT_NE(nullptr, a);
    a->SetPosition(Vector(0, 5, 0));
    ASSERT_NE(nullptr, a->CreatePhysicsObject(0, 1.0f, -1, false));
    a->GetPO()->SetVel(Vector(1, 2, 3));
    // Selects slot 1, so the next body goes there and the one in slot 0 keeps its type and
    // velocity.
    a->SwitchPO(1);
    ASSERT_NE(nullptr, a->CreatePhysicsObject(3, 2.0f, 20, true));
    const std::string record = Saved(a);
    EXPECT_EQ(1, a->CurrentPO) << "saving leaves the selector where it was";
    GEngine->world->DeleteEntity(a); // its id comes back with the record

    Model* b = Make();
    ASSERT_TRUE(Load(b, record));
    EXPECT_EQ(1, b->CurrentPO);
    ASSERT_TRUE(b->PO[0] && b->PO[1]);
    EXPECT_EQ(0, b->PO[0]->GetType());
    EXPECT_EQ(3, b->PO[1]->GetType());
    EXPECT_EQ(2.0f, b->PO[1]->size);
    EXPECT_TRUE(b->PO[0]->IsEnabled());
    EXPECT_FALSE(b->PO[1]->IsEnabled());
    EXPECT_EQ(20, b->PO[1]->GetCollisionGroup());
    EXPECT_EQ(Vector(1, 2, 3), b->PO[0]->GetVel());
    // Saving the loaded model again must give the same bytes, which also covers saved fields not
    // compared above.
    EXPECT_EQ(record, Saved(b));
}

TEST_F(ModelBodies, ADamagedBodyRecordFailsTheLoad)
{
    Model* a = Make();
    ASSERT_NE(nullptr, a->CreatePhysicsObject(0, 1.0f, -1, false));
    std::string record = Saved(a);
    // The body's magic follows its kind and size.
    const size_t at = record.find(std::string("\x46\x5E", 2));
    ASSERT_NE(std::string::npos, at);
    // Changes one byte and keeps the length, so the record is damaged but not cut short.
    record[at] = 0;
    GEngine->world->DeleteEntity(a);
    EXPECT_FALSE(Load(Make(), record));
}
} // namespace
