// A run-time world mesh's physics body travels in its save record.
#include <gtest/gtest.h>

#include <memory>

#include "Core/GFileTestSupport.h"
#include "Core/Object/ObjectPackage.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace
{
// Saves a one-unit cube as "crate" in items.dat, then builds a global engine with a world and a
// started physics world, so the test can create mesh entities by file and mesh name alone.
class MeshRecordBodies : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->meshPackageCache = new MeshPackageCache(64);
        {
            ObjectPackage package("items.dat");
            package.SetOwnsObjects(true);
            WorldMesh* m = static_cast<WorldMesh*>(package.CreateObject("WorldMesh", "crate"));
            std::unique_ptr<WorldMesh> shape(worldtest::MakeBox("crate", Vector(-0.5f, -0.5f, -0.5f), Vector(0.5f, 0.5f, 0.5f)));
            m->CopyFrom(*shape);
            m->RecomputeBox();
            // A failed save returns from SetUp here: the world and physics are not built, and the
            // test body is skipped.
            ASSERT_TRUE(package.Save("items.dat"));
        }
        GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        GEngine->world->physicsWorld = GEngine->physics->MakePhysicsWorld(GEngine->world, 5.0f, 0.3f);
        GEngine->world->physicsWorld->Start(true);
    }
    void TearDown() override
    {
        // The world goes before the physics engine that made its physics world, and GEngine last,
        // since both are reached through it.
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->physics;
        GEngine->physics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        TempFolderTest::TearDown();
    }
};

TEST_F(MeshRecordBodies, TheBodyComesBackWithItsState)
{
    World& w = *GEngine->world;
    Entity* a = w.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, -1);
    ASSERT_NE(nullptr, a);
    a->SetPosition(Vector(0, 4, 0));
    PhysicsObject* po = a->CreatePhysicsObject(7, 1.0f, -1, false);
    ASSERT_NE(nullptr, po) << "a world mesh gets a hull body from its geometry";
    po->SetVel(Vector(0, 0, 2));
    worldtest::MemWriter out;
    ASSERT_TRUE(a->SaveEntity(&out.file));
    std::string record = out.Bytes();
    // The first entity is gone before the second exists, so the type and velocity checked below
    // can come only from the record.
    w.DeleteEntity(a);

    worldtest::MemReader in(record);
    EntityCreationHeader header;
    // The header supplies what CreateEntity needs; LoadEntity then carries on from the same
    // stream, so this order matters.
    ASSERT_TRUE(header.Read(&in.file));
    Entity* b = w.CreateEntity(header.kind, header.resourceName.AsChar(), header.name.AsChar(), header.scale, false, -1);
    ASSERT_NE(nullptr, b);
    ASSERT_TRUE(b->LoadEntity(&in.file));
    ASSERT_NE(nullptr, b->GetPO());
    EXPECT_EQ(7, b->GetPO()->GetType());
    EXPECT_TRUE(b->GetPO()->IsEnabled());
    EXPECT_EQ(Vector(0, 0, 2), b->GetPO()->GetVel());

    // A body record that is damaged fails the load.
    std::string damaged = record;
    // Zeroes one byte, the first of the first 46 5E pair. The length and the other bytes stay the
    // same, so the header still reads and only LoadEntity fails.
    damaged[damaged.find(std::string("\x46\x5E", 2))] = 0;
    w.DeleteEntity(b);
    worldtest::MemReader bad(damaged);
    ASSERT_TRUE(header.Read(&bad.file));
    Entity* c = w.CreateEntity(header.kind, header.resourceName.AsChar(), header.name.AsChar(), header.scale, false, -1);
    EXPECT_FALSE(c->LoadEntity(&bad.file));
}
} // namespace
