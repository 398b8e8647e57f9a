/*
 * Exercises a World first as a registry of entities that are made, looked up by id or name and
 * deleted, then as a level built from mesh packages. CreateEntity hands out the id, and AddEntity
 * follows it in most of the tests. The level tests write a small package, load it with LoadMeshPak
 * and call Init before they look at volume members or at the links between portals and zones.
 * Release empties the world, so the same package can be loaded again.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Core/GFileTestSupport.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "Entities/Volume.h"
#include "Entities/Models/Model.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

using namespace worldtest;

TEST(WorldRegistry, IdsGrowThroughALevelAndStartAgainAfterRelease)
{
    World world;
    Entity* a = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 0, false, 0);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->Id);
    EXPECT_EQ(1.0f, a->Scale); // scale 0 means 1
    world.AddEntity(a);
    world.DeleteEntity(a);
    EXPECT_EQ(nullptr, world.GetEntityByIndex(1));
    // The id of a deleted entity is not handed out again within a level: a had 1, so b gets 2
    // although slot 1 is now empty.
    Entity* b = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    EXPECT_EQ(2, b->Id);
    world.AddEntity(b);
    world.Release(nullptr);
    EXPECT_EQ(nullptr, world.GetEntityByIndex(2));
    EXPECT_EQ(nullptr, world.firstEntity);
    Entity* c = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    EXPECT_EQ(1, c->Id);
    // Made but never added: the release still frees it.
    world.Release(nullptr);
    // The one remaining entry is slot 0, which no entity uses because ids start at 1.
    EXPECT_EQ(1, world.entities.count);
}

TEST(WorldRegistry, KindsWithoutWhatTheyNeedGiveNull)
{
    World world;
    for (int kind : {int(EntityKindVolume), 12, -1, int(EntityKindLight), int(EntityKindParticleEffect),
                     int(EntityKindDecal), int(EntityKindBillboard), int(EntityKindEnvironment), int(EntityKindTrail),
                     int(EntityKindSound)})
        EXPECT_EQ(nullptr, world.CreateEntity(kind, "x", "y", 1, false, 0)) << kind;
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindModel, nullptr, "y", 1, false, 0));
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindWorldMesh, "a.dat", nullptr, 1, false, 0));
    Entity* region = world.CreateEntity(EntityKindRegion, nullptr, nullptr, 1, false, 0);
    ASSERT_NE(nullptr, region);
    EXPECT_TRUE(region->Flags & EntityFlagRunTime);
    // One is taken off for slot 0, which leaves the region alone: the refused calls above used up
    // no slot. The region was never added, so CreateEntity itself fills the slot.
    EXPECT_EQ(1, world.entities.count - 1);
}

TEST(WorldRegistry, TheNewestNameWins)
{
    World world;
    Entity* first = world.CreateEntity(EntityKindModel, "sample_chain", "a", 1, false, -1);
    Entity* second = world.CreateEntity(EntityKindModel, "sample_chain", "a", 1, false, -1);
    world.AddEntity(first);
    world.AddEntity(second);
    EXPECT_EQ(second, world.GetEntityByName("a"));
    // Models have a kind list of their own, which a deleted model leaves.
    ASSERT_EQ(2, world.models.count);
    EXPECT_EQ(first, static_cast<Entity*>(world.models[0]));
    EXPECT_EQ(1, world.GetKindSlot(second));
    world.DeleteEntity(second);
    // The deleted model's slot reads as null, so code that walks a kind list must expect empty
    // entries.
    EXPECT_EQ(nullptr, world.models[1]);
    EXPECT_EQ(-1, world.GetKindSlot(second));
    // The first model still exists under the same name, yet the lookup finds nothing: deleting the
    // newest holder does not bring an older one back.
    EXPECT_EQ(nullptr, world.GetEntityByName("a"));
    EXPECT_EQ(nullptr, world.GetEntityByName("never"));
}

TEST(WorldRegistry, DelayedDeletionQueuesOnce)
{
    World world;
    Entity* e = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    world.AddEntity(e);
    world.DeleteEntityDelayed(e);
    world.DeleteEntityDelayed(e);
    EXPECT_EQ(1, world.delayedDeletes.count);
    world.DeleteEntity(e); // waiting in the queue: nothing happens
    EXPECT_EQ(e, world.GetEntityByIndex(1));
    world.DeleteDelayedEntities();
    EXPECT_EQ(nullptr, world.GetEntityByIndex(1));
    EXPECT_EQ(0, world.delayedDeletes.count);

    Entity* s = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    world.SelectEntity(s);
    // The second call with the same entity leaves nothing selected, so selecting is not a plain
    // assignment.
    world.SelectEntity(s);
    EXPECT_EQ(nullptr, world.selectedEntity);
}

namespace
{
class LevelBuild : public TempFolderTest
{
protected:
    // Two box zones side by side with a portal in their shared face.
    void WriteLevel(std::vector<WorldMesh*> extra = {})
    {
        // The portal at x = 10 lies in the face both zones share, the one at x = 5 lies inside
        // zone_a, the pillar stands in zone_a, and the floor runs from x = 0 to 20 under both
        // zones. The counts and indices in the tests below depend on this set.
        std::vector<WorldMesh*> list{
            MakeBox("zone_a", Vector(0, 0, 0), Vector(10, 10, 10)),
            MakeBox("zone_b", Vector(10, 0, 0), Vector(20, 10, 10)),
            MakeQuad("portal_ab", Vector(10, 2, 2), Vector(10, 6, 2), Vector(10, 6, 6), Vector(10, 2, 6)),
            MakeQuad("portal_lonely", Vector(5, 2, 2), Vector(5, 6, 2), Vector(5, 6, 6), Vector(5, 2, 6)),
            MakeBox("pillar_antyp", Vector(2, 0, 2), Vector(4, 10, 4)),
            MakeBox("floor", Vector(0, -1, 0), Vector(20, 0, 10)),
        };
        // WritePackage deletes the meshes it is given, so the caller must not use or delete the
        // extra ones afterwards.
        list.insert(list.end(), extra.begin(), extra.end());
        ASSERT_TRUE(WritePackage("level.miw", list));
    }
};
} // namespace

// The level build gathers the level's meshes inside each volume (boxes that
// touch count); a "fast" volume takes none; a deleted mesh leaves them.
TEST_F(LevelBuild, VolumesTakeTheMeshesInsideThem)
{
    // The room ends at x = 10. The crate lies inside, the touching box starts exactly at 10 and
    // counts, and the outside box starts at 10.01 and does not.
    ASSERT_TRUE(WritePackage(
        "volumes.miw", {MakeBox("room_volfog", Vector(0, 0, 0), Vector(10, 10, 10)),
                        MakeBox("fast_fog_volfog", Vector(0, 0, 0), Vector(10, 10, 10)),
                        MakeBox("crate", Vector(2, 0, 2), Vector(3, 1, 3)),
                        MakeBox("touching", Vector(10, 0, 0), Vector(12, 1, 1)),
                        MakeBox("outside", Vector(10.01f, 0, 0), Vector(12, 1, 1))}));
    World world;
    ASSERT_EQ(1, world.LoadMeshPak("volumes.miw"));
    ASSERT_EQ(2, world.volumes.count);
    ASSERT_EQ(3, world.meshes.count);
    world.Init(1.0f);
    Volume* room = Volume::Of(world.volumes[0]);
    Volume* fast = Volume::Of(world.volumes[1]);
    ASSERT_TRUE(room && fast);
    ASSERT_EQ(2, room->staticMembers.count);
    EXPECT_EQ(world.meshes[0], room->staticMembers[0]);
    EXPECT_EQ(world.meshes[1], room->staticMembers[1]);
    EXPECT_EQ(0, fast->staticMembers.count);
    // Deleting the crate closes the gap in the member list, so the touching mesh moves from place
    // 1 to place 0.
    world.DeleteEntity(world.meshes[0]);
    ASSERT_EQ(1, room->staticMembers.count);
    EXPECT_STREQ("touching", room->staticMembers[0]->GetName().AsChar());
    world.Release(nullptr);
    EXPECT_EQ(0, world.volumes.count);
    // A scaled level scales its volumes with its meshes.
    ASSERT_EQ(1, world.LoadMeshPak("volumes.miw"));
    world.Init(2.0f);
    EXPECT_FLOAT_EQ(20.0f, world.volumes[0]->WorldBox.max.x);
    EXPECT_EQ(2, Volume::Of(world.volumes[0])->staticMembers.count);
    world.Release(nullptr);
}

// Movable meshes and models join the volumes their box touches when the
// view asks (once a frame, however often asked); static meshes do not.
TEST_F(LevelBuild, MovableMeshesAndModelsJoinTheVolumesTheyTouch)
{
    World world;
    WorldMesh* box = MakeBox("room_volfog", Vector(0, 0, 0), Vector(10, 10, 10));
    auto* room = new Volume(*box, Volume::TypeFog);
    delete box;
    world.AddEntity(room);
    world.volumes.Add(room);
    world.volumes.Add(nullptr); // an emptied slot
    auto place = [&](Entity* e, Vector lo, Vector hi) {
        world.AddEntity(e);
        e->WorldBox = BoundingBox(lo, hi);
        return e;
    };
    WorldMesh* crate = MakeBox("crate_phys", Vector(0, 0, 0), Vector(1, 1, 1));
    crate->Flags |= WorldMesh::FlagMovable;
    // Overlaps the room between 9 and 10 on each axis. The first model touches the face at x = 10,
    // the second starts at 10.5, and the pillar lies well inside but lacks the movable flag.
    Entity* movable = place(crate, Vector(9, 9, 9), Vector(11, 11, 11));
    Entity* fixed = place(MakeBox("pillar", Vector(0, 0, 0), Vector(1, 1, 1)), Vector(1, 1, 1), Vector(2, 2, 2));
    Entity* model = place(new Model, Vector(10, 0, 0), Vector(11, 1, 1));
    Entity* away = place(new Model, Vector(10.5f, 0, 0), Vector(11, 1, 1));
    // Each entity asks twice and nothing between the rounds starts a new frame, so entering the
    // same entity again would show as a count of 4.
    for (int frame = 0; frame < 2; ++frame)
        for (Entity* e : {movable, fixed, model, away})
            e->UpdateVolEntity();
    ASSERT_EQ(2, room->frameMembers.count);
    EXPECT_EQ(movable, room->frameMembers[0]);
    EXPECT_EQ(model, room->frameMembers[1]);
    world.DeleteEntity(model);
    ASSERT_EQ(1, room->frameMembers.count);
    EXPECT_EQ(movable, room->frameMembers[0]);
}

TEST_F(LevelBuild, ZonesPortalsAndEntitiesAreLinked)
{
    WriteLevel();
    World world;
    ASSERT_EQ(1, world.LoadMeshPak("level.miw"));
    ASSERT_EQ(2, world.portals.count);
    world.Init(1.0f);
    ASSERT_EQ(1, world.portals.count); // the lonely portal lies in one zone
    Portal* p = world.portals[0];
    EXPECT_STREQ("portal_ab", p->GetName().AsChar());
    ASSERT_EQ(2, p->Zones.count);
    ASSERT_EQ(2, p->ZoneIndices.count);
    for (int i = 0; i < 2; ++i)
    {
        // Zones and ZoneIndices run side by side: entry i of both stands for the same zone. Each
        // of these zones lists the portal in turn, so the link can be followed both ways.
        EXPECT_EQ(world.zones[p->ZoneIndices[i]], p->Zones[i]);
        ASSERT_EQ(1, p->Zones[i]->Portals.count);
        EXPECT_EQ(p, p->Zones[i]->Portals[0]);
    }
    ASSERT_EQ(1, world.antiPortals.count);
    EXPECT_EQ(1, world.zones[0]->AntiPortals.count);
    EXPECT_EQ(0, world.zones[1]->AntiPortals.count);
    // The floor overlaps both zones.
    WorldMesh* floor = world.meshes[0];
    // An entity's link for a zone sits at that zone's own index, so the floor uses places 0 and 1.
    EXPECT_EQ(world.zones[0], floor->zoneLinks[0].zone);
    EXPECT_EQ(world.zones[1], floor->zoneLinks[1].zone);
    EXPECT_TRUE(world.initialised);
    world.Release(nullptr);
    EXPECT_EQ(0, world.zones.count);
    EXPECT_EQ(0, world.portals.count);
    EXPECT_EQ(0, world.meshes.count);
    EXPECT_FALSE(world.initialised);
    // The counter numbers the names of anti-portals, so it has to be back at 0 for the next load
    // to give the same names.
    EXPECT_EQ(0, AntiPortal::Counter);
}

TEST_F(LevelBuild, ReleasingAndLoadingAgainGivesTheSameIds)
{
    WriteLevel();
    World world;
    std::vector<int> ids[2];
    for (auto& list : ids)
    {
        ASSERT_EQ(1, world.LoadMeshPak("level.miw"));
        world.Init(1.0f);
        for (int i = 0; i < world.meshes.count; ++i)
            list.push_back(world.meshes[i]->Id);
        world.Release(nullptr);
    }
    EXPECT_EQ(ids[0], ids[1]);
    ASSERT_EQ(1u, ids[0].size());
    EXPECT_EQ(1, ids[0][0]);
}

TEST_F(LevelBuild, ScalingKeepsBothSidesOfAPortalAlike)
{
    WriteLevel();
    World world;
    ASSERT_EQ(1, world.LoadMeshPak("level.miw"));
    world.Init(2.0f);
    EXPECT_EQ(2.0f, world.WorldScale);
    ASSERT_EQ(1, world.portals.count);
    Portal* p = world.portals[0];
    const int n = p->Polygon.count;
    // The reverse outline holds the same corners backwards: with 4 vertices, 0 pairs with 3 and 1
    // with 2. Scaling has to change both outlines alike.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(p->Polygon.verts[i], p->ReversePolygon.verts[n - 1 - i]);
    EXPECT_EQ(Vector(20, 12, 12), p->Polygon.verts[2]);
    // The plane must move with the portal: the normal stays (1, 0, 0) and the distance goes from
    // 10 to 20.
    EXPECT_EQ(Plane(1, 0, 0, 20), world.planes[p->PlaneIndex]);
    EXPECT_EQ(Vector(40, 20, 20), world.zones[1]->Box.max);
    EXPECT_EQ(2, p->Zones.count);
}

TEST_F(LevelBuild, APortalInManyZonesKeepsItsListsAlike)
{
    // Four zones meeting along one edge; the portal lies in the middle of
    // the four.
    std::vector<WorldMesh*> list{
        MakeBox("zone_1", Vector(0, 0, 0), Vector(10, 10, 10)), MakeBox("zone_2", Vector(10, 0, 0), Vector(20, 10, 10)),
        MakeBox("zone_3", Vector(0, 0, 10), Vector(10, 10, 20)), MakeBox("zone_4", Vector(10, 0, 10), Vector(20, 10, 20)),
        MakeBox("zone_5", Vector(9, 0, 9), Vector(11, 10, 11)),
        MakeQuad("portal_x", Vector(10, 2, 8), Vector(10, 6, 8), Vector(10, 6, 12), Vector(10, 2, 12))};
    ASSERT_TRUE(WritePackage("many.miw", list));
    World world;
    ASSERT_EQ(1, world.LoadMeshPak("many.miw"));
    world.Init(1.0f);
    ASSERT_EQ(1, world.portals.count);
    Portal* p = world.portals[0];
    ASSERT_EQ(p->Zones.count, p->ZoneIndices.count);
    // The portal touches all five zone boxes, but its list stays below five entries, so at least
    // one zone finds no place.
    EXPECT_LT(p->Zones.count, 5);
    for (int i = 0; i < p->Zones.count; ++i)
        EXPECT_EQ(world.zones[p->ZoneIndices[i]], p->Zones[i]);
    // A zone that found no place must not list the portal either. Which zone misses out is left
    // open.
    for (int z = 0; z < world.zones.count; ++z)
    {
        const bool listed = p->Zones.Find(world.zones[z]) >= 0;
        EXPECT_EQ(listed, world.zones[z]->Portals.Find(p) >= 0) << z;
    }
}

TEST_F(LevelBuild, ReleaseWithoutMapKeepsTheLevel)
{
    WriteLevel();
    World world;
    ASSERT_EQ(1, world.LoadMeshPak("level.miw"));
    world.Init(1.0f);
    Entity* made = world.CreateEntity(EntityKindRegion, nullptr, nullptr, 1, false, 0);
    world.AddEntity(made);
    // Read before the release, since the region is gone after it and must not be touched.
    const int id = made->Id;
    world.ReleaseWithoutMap();
    EXPECT_EQ(nullptr, world.GetEntityByIndex(id));
    EXPECT_EQ(1, world.meshes.count);
    EXPECT_EQ(2, world.zones.count);
}
