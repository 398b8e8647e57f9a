// Items exploding into the pieces of a package, damaged meshes swapped in,
// and the level's mesh groups.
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

using namespace worldtest;

namespace
{
// An engine with a physics world and a package "pieces.dat" of four box
// meshes: "lid", "side_pinned", "hull_proxy" and "base".
class Destruction : public TempFolderTest
{
protected:
    // The temporary folder comes first, because the package is written into it and later read back
    // by its file name. The world and the physics are members of the fixture, and the engine only
    // borrows the world.
    void SetUp() override
    {
        TempFolderTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->meshPackageCache = new MeshPackageCache(64);
        GEngine->world = &world;
        physics.stateWithoutEngine = 4;
        world.physicsWorld = physics.MakePhysicsWorld(&world, 5.0f, 0.3f);
        ObjectPackage package("pieces.dat");
        package.SetOwnsObjects(true);
        // All four get the same box, so whatever ExplodeItem does differently with one of them can
        // only come from its name.
        for (char const* name : {"lid", "side_pinned", "hull_proxy", "base"})
        {
            WorldMesh* m = static_cast<WorldMesh*>(package.CreateObject("WorldMesh", name));
            // A scratch mesh that lives for one round: its contents are copied into the package's
            // object, which then works out its box again.
            std::unique_ptr<WorldMesh> shape(MakeBox(name, Vector(-0.5f, 0, -0.5f), Vector(0.5f, 0.4f, 0.5f)));
            m->CopyFrom(*shape);
            m->RecomputeBox();
        }
        // A failed ASSERT here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(package.Save("pieces.dat"));
        item = MakeItem();
    }
    // The world lets go of its entities while the physics world that holds their bodies still
    // exists. The engine's pointer is cleared before the engine is deleted, because the world is a
    // member and not the engine's to delete.
    void TearDown() override
    {
        world.Release(nullptr);
        delete world.physicsWorld;
        world.physicsWorld = nullptr;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        TempFolderTest::TearDown();
    }
    // The item: a body of the package's "base" at (5, 1, 0), moving.
    Entity* MakeItem()
    {
        Entity* e = world.CreateEntity(EntityKindWorldMesh, "pieces.dat", "base", 1.0f, false, -1);
        // EXPECT, as this function returns a value. A caller can therefore get null, which is why
        // the tests check the item before they use it.
        EXPECT_NE(nullptr, e);
        if (!e)
            return nullptr;
        e->SetPosition(Vector(5, 1, 0));
        world.AddEntity(e);
        // A box body: bodies made from a world mesh's own geometry are the
        // physics side's.
        PhysicsObject* po = world.physicsWorld->CreateBoxPhysicsObject(e, Vector(1, 0.4f, 1), -1);
        EXPECT_NE(nullptr, po);
        // The body was made directly from the physics world, so it is hooked up by hand; GetPO
        // finds it here.
        e->PO[0] = po;
        if (po)
            po->SetVel(Vector(0, 0, 2));
        return e;
    }
    // Whether pieces get bodies of their geometry here.
    bool PiecesHaveBodies()
    {
        // Tries it out on a lid that is never added to the world, then deletes it. Tests that
        // count meshes take their first count after this call.
        Entity* probe = world.CreateEntity(EntityKindWorldMesh, "pieces.dat", "lid", 1.0f, false, -1);
        const bool has = probe && probe->CreatePhysicsObject(7, 1.0f, -1, false) != nullptr;
        world.DeleteEntity(probe);
        return has;
    }
    Entity* ById(int id) { return world.GetEntityByIndex(id); }

    // Declared before the world, so it is destroyed after it.
    PhysicsEngine physics;
    World world;
    Entity* item = nullptr;
};

TEST_F(Destruction, AnExplosionMakesThePiecesWithTheItemsMotion)
{
    ASSERT_NE(nullptr, item);
    if (!PiecesHaveBodies())
        GTEST_SKIP() << "world meshes get no bodies of their geometry yet";
    // Returns the id of the piece with the wanted name, "lid" here; ids of pieces are above zero,
    // which leaves 0 to mean no match.
    const int lid = world.ExplodeItem(item, "pieces.dat", 10.0f, 5.0f, 2.0f, 1.0f, false, "lid", Vector(0, 0, 0), false);
    ASSERT_GT(lid, 0);
    // Three pieces: the proxy is never made.
    ASSERT_EQ(3, world.lastExploded.count);
    for (int i = 0; i < world.lastExploded.count; ++i)
    {
        Entity* p = ById(world.lastExploded[i]);
        ASSERT_NE(nullptr, p);
        // The allowed names stand in one string and the piece's name is looked up in it.
        // "hull_proxy" is not there, so a proxy that was made would fail.
        EXPECT_NE(std::string::npos, std::string("lid side_pinned base").find(p->GetName().AsChar()));
        EXPECT_TRUE(p->Flags & EntityFlagRunTime);
        EXPECT_EQ(Vector(5, 1, 0), p->Position);
        ASSERT_NE(nullptr, p->GetPO());
        EXPECT_NE(26, p->GetPO()->GetCollisionGroup()) << "without either flag";
        // The package gives this piece nothing special but its name, so the pin and the missing
        // time limit follow from the name.
        if (p->GetName() == String("side_pinned"))
        {
            EXPECT_TRUE(p->GetPO()->IsPinned());
            EXPECT_EQ(-1.0f, p->timeToDie) << "a pinned piece never times out";
        }
        else
        {
            // The lifetime is drawn from a range, so only its ends, 2 and 5 seconds, can be
            // checked.
            EXPECT_GE(p->timeToDie, 2.0f);
            EXPECT_LE(p->timeToDie, 5.0f);
        }
    }
    EXPECT_EQ(String("lid"), ById(lid)->GetName());
}

TEST_F(Destruction, TheWantedIdIsZeroWithoutAMatchAndPiecesGoWithoutALifetime)
{
    ASSERT_NE(nullptr, item);
    // "Lid" does not match "lid": the comparison minds upper and lower case. The pieces are made
    // all the same, only the id is missing.
    EXPECT_EQ(0, world.ExplodeItem(item, "pieces.dat", 1, 1, 2.0f, 1.0f, true, "Lid", Vector(0, 0, 0), false));
    // A null name is allowed and asks for no id.
    EXPECT_EQ(0, world.ExplodeItem(item, "pieces.dat", 1, 1, 2.0f, 1.0f, true, nullptr, Vector(0, 0, 0), false));
    if (PiecesHaveBodies())
    {
        // With either flag the pieces collide in group 26.
        ASSERT_GT(world.lastExploded.count, 0);
        EXPECT_EQ(26, ById(world.lastExploded[0])->GetPO()->GetCollisionGroup());
    }
    else
        EXPECT_EQ(0, world.lastExploded.count) << "pieces without a body are deleted again";

    // Counted only now, so the pieces of the two explosions above are already in it.
    const int before = world.meshes.count;
    // The lifetime argument is 0 this time. The name does match, but the piece is deleted again
    // before the call returns, so there is no id to give back.
    EXPECT_EQ(0, world.ExplodeItem(item, "pieces.dat", 1, 1, 0.0f, 1.0f, false, "lid", Vector(0, 0, 0), false));
    EXPECT_EQ(0, world.lastExploded.count);
    EXPECT_EQ(before, world.meshes.count) << "each piece was made and deleted again";
}

TEST_F(Destruction, AnItemWithoutABodyDoesNotExplode)
{
    // Made like the item but without the box body that MakeItem adds, which is the one difference
    // that matters here.
    Entity* bare = world.CreateEntity(EntityKindWorldMesh, "pieces.dat", "base", 1.0f, false, -1);
    world.AddEntity(bare);
    const int before = world.meshes.count;
    EXPECT_EQ(0, world.ExplodeItem(bare, "pieces.dat", 1, 1, 2, 1, false, "lid", Vector(0, 0, 0), false));
    EXPECT_EQ(before, world.meshes.count);
    // A null item is answered like one without a body: 0, and nothing is made.
    EXPECT_EQ(0, world.ExplodeItem(nullptr, "pieces.dat", 1, 1, 2, 1, false, "lid", Vector(0, 0, 0), false));
}

TEST_F(Destruction, ADamagedItemIsSwappedForTheNamedMesh)
{
    ASSERT_NE(nullptr, item);
    WorldMesh* old = item->AsMesh();
    // The name is not in the package, so there is no new mesh, and the old one must stay as it is.
    EXPECT_EQ(nullptr, world.DamageItem(old, "pieces.dat", "missing"));
    EXPECT_EQ(-1, world.delayedDeletes.Find(item)) << "a failed swap leaves the item";
    WorldMesh* damaged = world.DamageItem(old, "pieces.dat", "lid");
    ASSERT_NE(nullptr, damaged);
    EXPECT_EQ(Vector(5, 1, 0), damaged->Position);
    EXPECT_TRUE(damaged->Flags & EntityFlagRunTime);
    // The old item is only queued for deletion, so it is still valid for the check of its body
    // below.
    EXPECT_GE(world.delayedDeletes.Find(item), 0);
    // The body is switched off at once, so it takes no part in the physics while the item waits to
    // be deleted.
    EXPECT_FALSE(item->GetPO()->IsEnabled());
    EXPECT_EQ(damaged->WorldBox.min, damaged->LocalBox.min);
}

TEST_F(Destruction, MeshGroupsAreHiddenAndRemovedTogether)
{
    // Three meshes cover the cases: one in the group with a body, one with a body outside the
    // group, and one in the group without a body.
    Entity* a = MakeItem();
    Entity* b = MakeItem();
    Entity* bodiless = world.CreateEntity(EntityKindWorldMesh, "pieces.dat", "lid", 1.0f, false, -1);
    world.AddEntity(bodiless);
    ASSERT_TRUE(a && b && bodiless);
    a->AsMesh()->activeGroup = 3;
    bodiless->AsMesh()->activeGroup = 3;
    // Drawing needs no body, so the bodiless mesh is hidden as well. The calls further down work
    // on bodies and must step over it.
    world.MeshesActiveGroupEnableDraw(3, false);
    EXPECT_TRUE(a->Flags & EntityFlagNoDraw);
    EXPECT_TRUE(bodiless->Flags & EntityFlagNoDraw);
    EXPECT_FALSE(b->Flags & EntityFlagNoDraw);
    world.MeshesActiveGroupEnableDraw(3, true);
    EXPECT_FALSE(a->Flags & EntityFlagNoDraw);

    // The bodiless mesh is still in group 3 here, so this also shows that a member without a body
    // does no harm.
    world.MeshesActiveGroupSetCollisionGroup(3, 12);
    EXPECT_EQ(12, a->GetPO()->GetCollisionGroup());
    EXPECT_NE(12, b->GetPO()->GetCollisionGroup());

    // Four seconds with a spread of one to either side, so the result lies between 3 and 5.
    world.MeshesActiveGroupSetTimeToRemove(3, 4.0f, 1.0f);
    EXPECT_GE(a->timeToDie, 3.0f);
    EXPECT_LE(a->timeToDie, 5.0f);
    EXPECT_TRUE(a->Flags & EntityFlagKeepOnDeath);
    EXPECT_EQ(-1.0f, bodiless->timeToDie) << "a mesh without a body is not affected";
    EXPECT_EQ(-1.0f, b->timeToDie);

    // Takes the mesh out of the world, drops its body and sets its timer back to -1, but does not
    // delete it: the checks below still read it. The bodiless member stays in the world although
    // its group was removed.
    world.MeshesActiveGroupRemove(3);
    EXPECT_EQ(nullptr, a->world);
    EXPECT_EQ(nullptr, a->GetPO());
    EXPECT_EQ(-1.0f, a->timeToDie);
    EXPECT_EQ(&world, bodiless->world);
    EXPECT_EQ(&world, b->world);
}

TEST_F(Destruction, DefaultNormalMapsAreNamedWithoutADevice)
{
    ASSERT_NE(nullptr, item);
    WorldMesh* m = item->AsMesh();
    // The two calls differ: the cube map's name stays empty on this mesh, while the normal map's
    // name is stored straight away.
    world.MeshesSetDefaultCubeMaps(String("levels/sky_cube"));
    EXPECT_EQ(String(""), m->cubeMapName);
    world.MeshesSetDefaultNormalMaps(String("levels/flat_nm"));
    EXPECT_EQ(String("levels/flat_nm"), m->normalMapName);
}

} // namespace
