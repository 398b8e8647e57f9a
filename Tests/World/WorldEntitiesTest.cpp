/*
 * Checks how a World creates, pools, indexes and places its entities, using CreateEntity,
 * AddEntity, DeleteEntity and Release. The mesh tests share a fixture that saves a package with
 * one mesh and sets up the global engine with a mesh package cache, so a mesh can be asked for by
 * package and object name. They create, add, delete and create again, and look at the pool, the
 * slot map, the name table or the environment lists between those steps. The zone test needs no
 * engine and checks the links an entity gets from its box.
 */
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "Core/GFileTestSupport.h"
#include "Core/Object/ObjectPackage.h"
#include "Entities/Environment.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Zone.h"

using namespace worldtest;

static_assert(!std::is_copy_constructible_v<Entity> && !std::is_copy_assignable_v<Entity>,
              "entities own their bodies: copies would share them");
// A derived class can declare copy operations of its own even when its base has none, so WorldMesh
// is checked apart from Entity. CopyFrom is the explicit way to duplicate a mesh.
static_assert(!std::is_copy_constructible_v<WorldMesh> && !std::is_copy_assignable_v<WorldMesh>);

namespace
{
// An engine with a mesh package cache, and an object package of one item.
class PackageEntities : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->meshPackageCache = new MeshPackageCache(64);
        // The package is a local and is gone when SetUp returns, so the tests get the mesh from
        // the saved file and not from this object.
        ObjectPackage package("items.dat");
        package.SetOwnsObjects(true);
        WorldMesh* crate = static_cast<WorldMesh*>(package.CreateObject("WorldMesh", "crate"));
        std::unique_ptr<WorldMesh> shape(MakeBox("crate", Vector(1, 1, 1), Vector(3, 2, 5)));
        crate->CopyFrom(*shape);
        crate->RecomputeBox();
        // A fatal failure here makes googletest skip the test body but still run TearDown, which
        // is why GEngine is set before anything can fail.
        ASSERT_TRUE(package.Save("items.dat"));
    }
    void TearDown() override
    {
        // The World of each test is a local of the test body, so it is destroyed before the engine
        // is deleted here.
        delete GEngine;
        GEngine = nullptr;
        TempFolderTest::TearDown();
    }
};
} // namespace

TEST_F(PackageEntities, AWorldMeshIsCopiedFromItsPackage)
{
    World world;
    Entity* e = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 2.0f, true, 0);
    ASSERT_NE(nullptr, e);
    WorldMesh* m = e->AsMesh();
    ASSERT_NE(nullptr, m);
    // Both sides are masked with the same bits, so other flags may be set without failing the
    // test.
    EXPECT_EQ(0x800004u | EntityFlagRunTime | EntityFlagCentred,
              m->Flags & (0x800004u | EntityFlagRunTime | EntityFlagCentred));
    EXPECT_STREQ("items.dat", m->ResourceName.AsChar());
    EXPECT_EQ(2.0f, m->Scale);
    // The shape runs from (1, 1, 1) to (3, 2, 5), which gives half sizes of 1, 0.5 and 2. The
    // scale of 2 does not show in LocalBox.
    EXPECT_EQ(Vector(-1, -0.5f, -2), m->LocalBox.min); // centred on its box
    EXPECT_EQ(0, world.GetKindSlot(m));
    EXPECT_EQ(m, world.meshes[0]);
    EXPECT_EQ(m, world.GetEntityByName("crate"));
    // An unknown object in a good package and a missing package both give null, not an empty mesh.
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindWorldMesh, "items.dat", "nothing", 1, false, 0));
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindWorldMesh, "missing.dat", "crate", 1, false, 0));
    // The package was opened once.
    EXPECT_EQ(GEngine->meshPackageCache->Get("items.dat"), GEngine->meshPackageCache->Get("items.dat"));
    // The cache tells names apart by case, so the other spelling does not reach the package
    // already held.
    EXPECT_NE(GEngine->meshPackageCache->Get("items.dat"), GEngine->meshPackageCache->Get("ITEMS.dat"));
}

TEST_F(PackageEntities, DeletedLevelMeshesWaitInThePoolWhileTheLevelIsUp)
{
    World world;
    world.Init(1.0f);
    Entity* e = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, 0);
    world.AddEntity(e);
    // The id is read before the delete because the same object comes back from the pool under a
    // new one.
    const int id = e->Id;
    world.DeleteEntity(e);
    EXPECT_EQ(nullptr, world.GetEntityByIndex(id));
    ASSERT_EQ(1, world.staticMeshPool.count);
    Entity* again = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, 0);
    EXPECT_EQ(e, again);
    EXPECT_NE(id, again->Id);
    // A hidden flag left over from the time in the pool would make the reused mesh invisible.
    EXPECT_FALSE(again->Flags & EntityFlagNoDraw);
    EXPECT_EQ(0, world.staticMeshPool.count);
    // Puts the mesh back in the pool, so that Release has something to empty.
    world.DeleteEntity(again);
    world.Release(nullptr); // the pool is emptied and its meshes deleted
    EXPECT_EQ(0, world.staticMeshPool.count);
    EXPECT_EQ(0, world.meshes.count);
}

// A pooled mesh leaves its environment: the environment no longer lists
// it, and the mesh made again from the pool joins the environment it is
// placed in anew, blending into its ambient.
TEST_F(PackageEntities, APooledMeshLeavesItsEnvironmentAndJoinsTheNextOneAnew)
{
    World world;
    world.Init(1.0f);
    Environment* cave = new Environment;
    cave->LocalBox = BoundingBox(Vector(0, 0, 0), Vector(10, 10, 10));
    world.AddEntity(cave);
    cave->UpdateTransform(false);
    // The cave is made with new and not through CreateEntity, so the test lists it in environments
    // itself before anything is placed.
    world.environments.Add(cave);
    Entity* e = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, 0);
    ASSERT_NE(nullptr, e);
    world.AddEntity(e);
    world.UpdateEntityEnv(e);
    ASSERT_EQ(cave, e->environment);
    ASSERT_EQ(1, cave->entities.count);
    cave->blendTime = 3.0f;
    e->ambientBlend = 1.0f; // blended in

    world.DeleteEntity(e);
    ASSERT_EQ(1, world.staticMeshPool.count);
    // Both directions are checked: a pointer left on either side would outlive the membership.
    EXPECT_EQ(nullptr, e->environment);
    EXPECT_EQ(0, cave->entities.count);

    Entity* again = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, 0);
    ASSERT_EQ(e, again);
    world.AddEntity(again);
    world.UpdateEntityEnv(again);
    EXPECT_EQ(cave, again->environment);
    EXPECT_EQ(1, cave->entities.count);
    // The 1.0 set before the delete is gone, so blending starts over, and the time of 3 comes from
    // the cave's blendTime.
    EXPECT_EQ(0.0f, again->ambientBlend);
    EXPECT_EQ(3.0f, again->ambientBlendTime);
    world.Release(nullptr);
}

// A world that makes and deletes meshes all game long (network entities,
// pieces) keeps in its slot map only the meshes it holds, and in its name
// table one entry a name: the maps of every mesh ever made made each later
// creation walk them all. A name still stands for its newest entity.
TEST_F(PackageEntities, DeletedMeshesLeaveTheSlotMapAndANameIsKeptOnce)
{
    World world;
    Entity* kept = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, 0);
    world.AddEntity(kept);
    for (int i = 0; i < 300; ++i)
    {
        Entity* e = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, 0);
        ASSERT_NE(nullptr, e);
        world.AddEntity(e);
        world.DeleteEntity(e);
    }
    // The pairs array also counts freed places, so the live entries are its size less the free
    // ones. After 300 rounds only the kept mesh remains.
    EXPECT_EQ(1, world.entityToSlot.pairs.Size() - world.entityToSlot.freeSlots.Size());
    EXPECT_EQ(0, world.GetKindSlot(kept));
    EXPECT_EQ(kept, world.meshes[0]);
    EXPECT_EQ(1, world.nameTable.pairs.Size());
    // The kept mesh is alive and has the same name, yet the lookup does not fall back to it.
    EXPECT_EQ(nullptr, world.GetEntityByName("crate")) << "the newest crate is gone";
    Entity* last = world.CreateEntity(EntityKindWorldMesh, "items.dat", "crate", 1.0f, false, 0);
    world.AddEntity(last);
    EXPECT_EQ(last, world.GetEntityByName("crate"));
}

TEST(WorldZonesOfEntities, EntitiesArePlacedByTheirBoxes)
{
    World world;
    for (float x : {0.0f, 10.0f})
    {
        Zone* z = new Zone;
        z->Box = BoundingBox(Vector(x, 0, 0), Vector(x + 10, 10, 10));
        // The zones span x from 0 to 10 and from 10 to 20, and each stores its own place in the
        // list.
        z->ListIndex = world.zones.Add(z);
    }
    Entity* both = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    both->LocalBox = BoundingBox(Vector(-1, 0, 0), Vector(1, 1, 1));
    both->Position = Vector(10, 1, 1);
    both->UpdateTransform(false);
    world.AddEntity(both);
    // Local x from -1 to 1 at position 10 covers 9 to 11, across the shared face, so both zones
    // are linked.
    EXPECT_EQ(world.zones[0], both->zoneLinks[0].zone);
    EXPECT_EQ(world.zones[1], both->zoneLinks[1].zone);
    Entity* out[4];
    // The entity is linked to two zones but is returned once.
    EXPECT_EQ(1, world.GetEntities(EntityKindPlain, BoundingBox(Vector(0, 0, 0), Vector(20, 10, 10)), out, 4));
    EXPECT_EQ(both, out[0]);
    EXPECT_EQ(0, world.GetEntities(EntityKindModel, BoundingBox(Vector(0, 0, 0), Vector(20, 10, 10)), out, 4));

    both->SetPosition(Vector(15, 1, 1)); // now wholly in the second zone
    // At 15 the box covers 14 to 16. The link for the second zone stays at index 1 and is not
    // moved down to the emptied place.
    EXPECT_EQ(nullptr, both->zoneLinks[0].zone);
    EXPECT_EQ(world.zones[1], both->zoneLinks[1].zone);

    Entity* boxless = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    world.AddEntity(boxless);
    EXPECT_EQ(nullptr, boxless->zoneLinks[0].zone);
    Entity* hidden = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    hidden->LocalBox = BoundingBox(Vector(0, 0, 0), Vector(1, 1, 1));
    hidden->UpdateTransform(false);
    hidden->EnableDraw(false);
    world.AddEntity(hidden);
    // The box lies within the first zone, so it is the hiding that keeps the entity unlinked.
    EXPECT_EQ(nullptr, hidden->zoneLinks[0].zone);

    world.RemoveEntity(both);
    EXPECT_EQ(nullptr, both->zoneLinks[1].zone);
    EXPECT_EQ(nullptr, world.zones[1]->FirstEntity);
    world.AddEntity(both);
}
