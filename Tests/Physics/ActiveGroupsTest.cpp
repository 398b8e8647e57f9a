// Active-mesh groups: switching, breaking with the spread to touching
// meshes, removal times, group settings and the static meshes by group.
#include "PhysicsFixture.h"

#include "Physics/Objects/HavokObject.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

#include <memory>

namespace
{
// Breakable walls side by side along x, one unit wide each, every one a
// world mesh of its own group.
class ActiveGroups : public PhysicsTest
{
protected:
    struct Wall
    {
        std::unique_ptr<FixtureMesh> geometry;
        std::unique_ptr<WorldMesh> mesh;
    };
    // A wall spanning x0..x0+1 in the group; breakable ("statdest").
    void AddWall(float x0, uint8_t group, const char* name)
    {
        Wall w;
        w.geometry.reset(new FixtureMesh);
        FixtureMesh& g = *w.geometry;
        g.Vertex(x0, 0, 0);
        g.Vertex(x0 + 1, 0, 0);
        g.Vertex(x0 + 1, 1, 0);
        g.Vertex(x0, 1, 0);
        g.indices = {0, 1, 2, 0, 2, 3};
        w.mesh.reset(new WorldMesh);
        w.mesh->activeGroup = group;
        w.mesh->WorldBox = BoundingBox(Vector(x0, 0, -0.1f), Vector(x0 + 1, 1, 0.1f));
        LevelMesh l = g.Level(name);
        l.owner = w.mesh.get();
        level.push_back(l);
        walls.push_back(std::move(w));
    }
    void Build()
    {
        world->ReloadWorld(level);
        world->Start(true);
    }
    // The active-mesh record of a wall, or null once it broke or went.
    ActiveMesh* Record(size_t wall)
    {
        for (ActiveMesh& m : Havok().activeMeshes)
            if (m.mesh == walls[wall].mesh.get())
                return &m;
        return nullptr;
    }
    kit::Body* StaticBody(size_t wall)
    {
        for (kit::Body* b : Havok().staticMeshes)
            if (kit::GetProperty(b, 1) == walls[wall].mesh.get())
                return b;
        return nullptr;
    }
    std::vector<LevelMesh> level;
    std::vector<Wall> walls;
};

TEST_F(ActiveGroups, SwitchesActOnTheirGroupOnly)
{
    AddWall(0, 5, "a_statdestShape1");
    AddWall(3, 5, "b_statdestShape2");
    AddWall(6, 6, "c_statdestShape3");
    Build();
    ASSERT_EQ(3, world->GetActiveMeshCount());

    world->ActiveMeshGroupEnable(5, false);
    world->ActiveMeshGroupRecurrentActivationEnable(5, false);
    for (size_t i : {0u, 1u})
        EXPECT_EQ(ActiveMesh::Disabled | ActiveMesh::NoRecurrentActivation, Record(i)->flags) << i;
    EXPECT_EQ(0, Record(2)->flags);
    world->ActiveMeshGroupEnable(5, true);
    EXPECT_EQ(ActiveMesh::NoRecurrentActivation, Record(0)->flags);

    world->ActiveMeshGroupStaticMeshEnable(5, false);
    EXPECT_EQ(nullptr, kit::GetWorld(Record(0)->staticBody));
    EXPECT_NE(nullptr, kit::GetWorld(Record(2)->staticBody));
    world->ActiveMeshGroupStaticMeshEnable(5, true);
    EXPECT_NE(nullptr, kit::GetWorld(Record(0)->staticBody));

    world->ActiveMeshGroupSetCollisionGroup(6, 9);
    EXPECT_EQ(9u, kit::GetFilter(Record(2)->staticBody));
    EXPECT_EQ(1u, kit::GetFilter(Record(0)->staticBody));

    // The level's static bodies by group: out of the world and hidden, and
    // back.
    world->StaticMeshesEnableByGroup(6, false);
    EXPECT_EQ(nullptr, kit::GetWorld(StaticBody(2)));
    EXPECT_TRUE(walls[2].mesh->Flags & 0x40);
    EXPECT_NE(nullptr, kit::GetWorld(StaticBody(0)));
    world->StaticMeshesEnableByGroup(6, true);
    EXPECT_NE(nullptr, kit::GetWorld(StaticBody(2)));
    EXPECT_FALSE(walls[2].mesh->Flags & 0x40);

    world->ActiveMeshGroupSetActivationSettings(5, true, 1, 2, 3, 4, 5, 6, 7);
    world->ActiveMeshGroupSetActivationSettings(5, false, 8, 8, 8, 8, 8, 8, 8);
    ASSERT_EQ(1u, Havok().activationSettings.size());
    EXPECT_FALSE(Havok().activationSettings[5].callbacks);
    EXPECT_EQ(8.0f, Havok().activationSettings[5].removeTimeRandom);
    world->SetActiveMeshMaxRecursiveActivationDistance(-1);
    EXPECT_EQ(0.0f, Havok().maxRecursiveActivationDistance);
}

TEST_F(ActiveGroups, ActivationSpreadsToTouchingEnabledMeshes)
{
    AddWall(0, 1, "a_statdestShape1");  // the group woken
    AddWall(1, 2, "b_statdestShape2");  // touches a: woken, passes it on
    AddWall(2, 3, "c_statdestShape3");  // touches b but disabled: stays
    AddWall(-1, 4, "d_statdestShape4"); // touches a, passes it on to no one
    AddWall(-2, 5, "e_statdestShape5"); // touches d only: stays
    AddWall(7, 6, "f_statdestShape6");  // touches nothing: stays
    Build();
    world->ActiveMeshGroupEnable(3, false);
    world->ActiveMeshGroupRecurrentActivationEnable(4, false);
    world->ActiveMeshGroupSetActivationSettings(1, true, 0.5f, 1, 0, 10, 50, 10, 0);
    events.clear();
    world->ActiveMeshGroupActivate(1);
    for (size_t i : {0u, 1u, 3u})
    {
        EXPECT_EQ(nullptr, Record(i)) << "wall " << i << " broke";
        EXPECT_EQ(nullptr, kit::GetWorld(StaticBody(i))) << "wall " << i << " left the world";
    }
    for (size_t i : {2u, 4u, 5u})
    {
        EXPECT_NE(nullptr, Record(i)) << "wall " << i << " stands";
        EXPECT_NE(nullptr, kit::GetWorld(StaticBody(i))) << i;
    }
    // Only the group with settings that ask for events says it broke.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("EXPLODEMESH", events[0].name);
    EXPECT_EQ(1.0, events[0].args[0].number);
    EXPECT_EQ(0.5, events[0].args[1].number) << "the blast is the mesh's own centre";
}

TEST_F(ActiveGroups, RemovalTimesOfAGroup)
{
    for (int i = 0; i < 20; ++i)
        AddWall(float(3 * i), i < 10 ? 1 : 2, ("w_statdestShape" + std::to_string(i)).c_str());
    Build();
    world->ActiveMeshGroupSetTimeToRemove(1, 5, 10);
    bool early = false, late = false;
    for (size_t i = 0; i < 10; ++i)
    {
        const ActiveMesh* m = Record(i);
        if (!m)
            continue; // exactly 0 removes at once
        EXPECT_TRUE(m->timeToRemove == 1e-8f || (m->timeToRemove > 0 && m->timeToRemove <= 15)) << m->timeToRemove;
        early = early || m->timeToRemove == 1e-8f || m->timeToRemove < 5;
        late = late || m->timeToRemove > 5;
    }
    EXPECT_TRUE(early && late) << "times spread on both sides of 5";
    EXPECT_EQ(-1.0f, Record(15)->timeToRemove) << "other groups keep theirs";
    world->ActiveMeshGroupSetTimeToRemove(2, 0, 3);
    for (size_t i = 10; i < 20; ++i)
        EXPECT_EQ(nullptr, Record(i)) << "time 0 removes the group now";
    EXPECT_EQ(nullptr, world->GetEntityByActiveMeshIndex(-1));
    EXPECT_EQ(nullptr, world->GetEntityByActiveMeshIndex(400));
}

TEST_F(ActiveGroups, ABrokenMeshGivesWayToItsPieces)
{
    AddWall(0, 1, "wall_statdestShape2");
    std::vector<std::unique_ptr<FixtureMesh>> pieces;
    for (const char* name : {"physdest2_a", "physdest2_pinned"})
    {
        auto* m = FixtureMesh::Grid(1, 0.2f);
        m->vertices[1] = 0.3f;
        m->Vertex(0, -0.3f, 0);
        m->indices.insert(m->indices.end(), {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4});
        m->owner.SetName(name);
        LevelMesh l = m->Level(name);
        l.phys = true;
        level.push_back(l);
        pieces.emplace_back(m);
    }
    Build();
    ASSERT_EQ(2u, Record(0)->fragments.size());
    Entity child(EntityKindPlain);
    walls[0].mesh->RegisterChild(&child, true, -1);
    world->ActiveMeshGroupActivate(1);
    EXPECT_EQ(nullptr, Record(0));
    EXPECT_TRUE(child.Flags & 0x40) << "the broken mesh's children are hidden";
    PhysicsObject* loose = pieces[0]->owner.GetPO();
    PhysicsObject* pinned = pieces[1]->owner.GetPO();
    ASSERT_TRUE(loose && pinned);
    EXPECT_TRUE(loose->IsEnabled());
    EXPECT_TRUE(loose->IsActive());
    EXPECT_GE(pieces[0]->owner.timeToDie, 10.0f);
    EXPECT_LT(pieces[0]->owner.timeToDie, 20.0f);
    EXPECT_TRUE(pinned->IsPinned());
    EXPECT_EQ(-1.0f, pieces[1]->owner.timeToDie);
    walls[0].mesh->UnregisterChild(&child);
}
// A breakable mesh removed before it broke (its group's time set to 0, or
// its countdown run out) takes its pieces with it: the level deletes them
// with their physics objects, and the mesh and its children are hidden.
TEST_F(ActiveGroups, ARemovedMeshTakesItsUnbrokenPiecesWithIt)
{
    enum class Way
    {
        GroupTimeZero,
        Countdown
    };
    for (Way way : {Way::GroupTimeZero, Way::Countdown})
    {
        SCOPED_TRACE(way == Way::GroupTimeZero ? "group time 0" : "countdown");
        auto levelWorld = std::make_unique<World>();
        world->world = levelWorld.get();
        AddWall(0, 1, "wall_statdestShape2");
        std::vector<int32_t> ids;
        for (const char* name : {"physdest2_a", "physdest2_b"})
        {
            FixtureMesh* m = Keep(FixtureMesh::Grid(1, 0.2f));
            auto* piece = new WorldMesh;
            piece->SetName(name);
            levelWorld->AddEntity(piece);
            ids.push_back(piece->Id);
            LevelMesh l = m->Level(name);
            l.owner = piece;
            l.phys = true;
            level.push_back(l);
        }
        Build();
        ASSERT_EQ(2u, Record(0)->fragments.size());
        const size_t objects = Havok().allObjects.size();
        Entity child(EntityKindPlain);
        walls[0].mesh->RegisterChild(&child, true, -1);

        if (way == Way::GroupTimeZero)
            world->ActiveMeshGroupSetTimeToRemove(1, 0, 0);
        else
        {
            world->ActiveMeshGroupSetTimeToRemove(1, 0.5f, 0);
            ASSERT_NE(nullptr, Record(0));
            // The countdown takes a frame's time off once a second (its
            // timer is shared by every world): two turns of it, maybe three.
            for (int i = 0; i < 40 && Record(0); ++i)
                world->Tick(0.3f);
        }
        EXPECT_EQ(nullptr, Record(0));
        for (int32_t id : ids)
            EXPECT_EQ(nullptr, levelWorld->GetEntityByIndex(id)) << "a piece of the removed mesh is still listed";
        EXPECT_EQ(objects - 2, Havok().allObjects.size()) << "the pieces' physics objects went with them";
        for (PhysicsObject* po : Havok().activeMeshObjects)
            EXPECT_EQ(nullptr, po);
        EXPECT_TRUE(walls[0].mesh->Flags & 0x40);
        EXPECT_TRUE(child.Flags & 0x40) << "the removed mesh's children are hidden";
        walls[0].mesh->UnregisterChild(&child);

        levelWorld.reset();
        world->world = nullptr;
        walls.clear();
        level.clear();
    }
}

// An explosion wakes the meshes it reaches, then those their boxes touch,
// and on from those, never farther than the recursion distance in x and z.
TEST_F(ActiveGroups, AnExplosionSpreadsToTouchingMeshesWithinTheRecursionDistance)
{
    AddWall(0, 1, "a_statdestShape1");   // reached by the blast
    AddWall(1, 2, "b_statdestShape2");   // touches a: woken, passes it on
    AddWall(2, 3, "c_statdestShape3");   // touches b, beyond the distance: stays
    AddWall(-1, 4, "d_statdestShape4");  // touches a
    AddWall(-2, 5, "e_statdestShape5");  // touches d only, which passes it on to no one
    Build();
    world->ActiveMeshGroupRecurrentActivationEnable(4, false);
    world->SetActiveMeshMaxRecursiveActivationDistance(2.0f);
    world->Explosion(Vector(0.5f, 0.5f, 0.3f), 10, 0.4f, -1, 0, 1);
    for (size_t i : {0u, 1u, 3u})
        EXPECT_EQ(nullptr, Record(i)) << "wall " << i << " broke";
    for (size_t i : {2u, 4u})
        EXPECT_NE(nullptr, Record(i)) << "wall " << i << " stands";
}

// The script events of an explosion's active meshes come after the walk
// over the list: a handler that sets off another explosion then finds the
// list settled.
TEST_F(ActiveGroups, ActiveMeshEventsWaitForTheEndOfTheWalk)
{
    for (int i = 0; i < 4; ++i)
        AddWall(float(2 * i), 1, ("w_statdestShape" + std::to_string(i)).c_str());
    Build();
    world->ActiveMeshGroupSetActivationSettings(1, true, 0.5f, 1, 0, 10, 50, 10, 0);
    std::vector<size_t> standing;
    PhysicsEvents::SetSink([&](const std::string& e, const std::vector<PhysicsEvents::Arg>&) {
        events.push_back({e, {}});
        standing.push_back(Havok().activeMeshes.size());
        if (standing.size() == 1)
            world->Explosion(Vector(3.5f, 0.5f, 0), 10, 3, -1, 0, 1);
    });
    world->Explosion(Vector(3.5f, 0.5f, 0), 10, 3, -1, 0, 1);
    ASSERT_EQ(4u, standing.size());
    for (size_t n : standing)
        EXPECT_EQ(0u, n) << "an event came while meshes were still being woken";
}
} // namespace
