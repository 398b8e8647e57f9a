// The sample level as the level builder writes it, loaded into a world with
// physics the way the game loads it: its zones, portal and ladder, how its
// triangles face, and pawns on its floor and against its walls.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Entities/Entity.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "Tools/LevelBuilder/LevelBuilder.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class SampleLevel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ghlevelXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp = std::string(pattern) + "/";
        // The collision caches go to ../Data/Maps/MOPPCode under the folder.
        fs::create_directories(temp + "Tests");
        previous = fs::current_path();
        fs::current_path(temp + "Tests");

        std::vector<LevelBuilder::Item> items;
        std::string error;
        const std::string text = ReadText(GH_TEST_SOURCE_DIR "/../Tools/LevelBuilder/Levels/DM_Sacred.level");
        ASSERT_FALSE(text.empty());
        ASSERT_TRUE(LevelBuilder::Parse(text, items, error)) << error;
        const std::string miw = temp + "DM_Sacred.miw", dat = temp + "DM_Sacred.dat";
        ASSERT_TRUE(LevelBuilder::Build(items, miw, dat, error)) << error;

        GEngine = new VyxSystem;
        world = GEngine->world = new World;
        GEngine->physics = new PhysicsEngine;
        ASSERT_EQ(1, world->LoadMeshPak(miw.c_str()));
        ASSERT_EQ(1, world->LoadMeshPak(dat.c_str()));
        world->physicsWorld = GEngine->physics->MakePhysicsWorld(world, 5.0f, 0.3f);
        ASSERT_NE(nullptr, world->physicsWorld);
        world->Init(1.0f);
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
        std::error_code ec;
        fs::current_path(previous, ec);
        fs::remove_all(temp, ec);
    }

    // A player pawn of size 1 (2.2 tall) with its feet at the point.
    PhysicsObject* Pawn(const Vector& feet)
    {
        Entity* e = world->CreateEntity(EntityKindPlain, "pawn", "pawn", 1.0f, false, -1);
        EXPECT_NE(nullptr, e);
        if (!e)
            return nullptr;
        world->AddEntity(e);
        e->SetPosition(feet);
        return e->CreatePhysicsObject(100, 1.0f, -1, false);
    }

    // One frame at 60 a second: a step, then an action with these bits,
    // looking along the direction.
    void Frame(PhysicsObject* po, uint32_t bits, const Vector& look = Vector(0, 0, 1))
    {
        world->physicsWorld->Tick(1.0f / 60.0f);
        po->actionBits = bits;
        po->PlayerAction(look, Cross(look, Vector(0, 1, 0)));
    }

    std::string temp;
    fs::path previous;
    World* world = nullptr;
};

Zone* Named(const DynamicArray<Zone*>& list, const char* name)
{
    for (int i = 0; i < list.count; ++i)
        if (std::strcmp(list.data[i]->GetName().AsChar(), name) == 0)
            return list.data[i];
    return nullptr;
}

// Every triangle of the level's drawn and touched meshes faces the side its
// vertex normals give: out of the solid boxes, up for the pond, into the
// yard for the window.
TEST_F(SampleLevel, TrianglesFaceTheirNormals)
{
    int checked = 0;
    for (int i = 0; i < world->meshes.count; ++i)
    {
        const WorldMesh* m = world->meshes.data[i];
        if (!m)
            continue;
        for (int t = 0; t + 2 < m->indices.count; t += 3)
        {
            const MeshVertex& a = m->vertices.data[m->indices.data[t]];
            const MeshVertex& b = m->vertices.data[m->indices.data[t + 1]];
            const MeshVertex& c = m->vertices.data[m->indices.data[t + 2]];
            const Vector front = Cross(b.pos - a.pos, c.pos - a.pos);
            EXPECT_GT(Dot(front, a.lit.normal), 0.0f) << m->GetName().AsChar() << " triangle " << t / 3;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
    for (int i = 0; i < world->meshes.count; ++i)
    {
        const WorldMesh* m = world->meshes.data[i];
        if (m && std::strcmp(m->GetName().AsChar(), "pond_water") == 0)
        {
            EXPECT_GT(m->vertices.data[0].lit.normal.y, 0.99f);
        }
        if (m && std::strcmp(m->GetName().AsChar(), "window_trans_2sided") == 0)
        {
            EXPECT_LT(m->vertices.data[0].lit.normal.x, -0.99f);
        }
    }
}

// The level's textures keep one scale on every face, whatever its size (a
// repeat every 2 metres, a quarter of a square of texture space a square
// metre), and on walls v follows the height alone, so that brick courses
// lie level.
TEST_F(SampleLevel, TexturesKeepTheirScaleAndWallsRunLevel)
{
    int walls = 0;
    for (int i = 0; i < world->meshes.count; ++i)
    {
        const WorldMesh* m = world->meshes.data[i];
        if (!m)
            continue;
        for (int t = 0; t + 2 < m->indices.count; t += 3)
        {
            const MeshVertex* v[3];
            for (int k = 0; k < 3; ++k)
                v[k] = &m->vertices.data[m->indices.data[t + k]];
            const float area = Cross(v[1]->pos - v[0]->pos, v[2]->pos - v[0]->pos).Length();
            const float du1 = v[1]->lit.uv.u - v[0]->lit.uv.u, dv1 = v[1]->lit.uv.v - v[0]->lit.uv.v;
            const float du2 = v[2]->lit.uv.u - v[0]->lit.uv.u, dv2 = v[2]->lit.uv.v - v[0]->lit.uv.v;
            const float uvArea = std::fabs(du1 * dv2 - dv1 * du2);
            EXPECT_NEAR(area / 4.0f, uvArea, 1e-3f * area) << m->GetName().AsChar() << " triangle " << t / 3;
            if (std::fabs(v[0]->lit.normal.y) > 0.5f)
                continue;
            ++walls;
            for (int k = 1; k < 3; ++k)
                EXPECT_NEAR(-(v[k]->pos.y - v[0]->pos.y) / 2.0f, v[k]->lit.uv.v - v[0]->lit.uv.v, 1e-4f)
                    << m->GetName().AsChar() << " triangle " << t / 3;
        }
    }
    EXPECT_GT(walls, 50);
}

// Zones: their planes point out, so a polyhedral test of the same triangles
// agrees with the box; the portal joins the hall and the yard.
TEST_F(SampleLevel, ZonesPortalAndLadder)
{
    // The two of the mesh package, and the object package's spawn boxes.
    ASSERT_EQ(4, world->zones.count);
    ASSERT_NE(nullptr, Named(world->zones, "yard_spawn"));
    ASSERT_NE(nullptr, Named(world->zones, "tank_spawn"));
    Zone* hall = Named(world->zones, "zone_hall");
    Zone* yard = Named(world->zones, "zone_yard");
    ASSERT_NE(nullptr, hall);
    ASSERT_NE(nullptr, yard);
    for (Zone* z : {hall, yard})
    {
        EXPECT_TRUE(z->Flags & Zone::FlagBox) << "axis-aligned planes make a box zone";
        ASSERT_EQ(12, z->Planes.GetCount());
        Zone planes = *z;
        planes.Flags &= ~Zone::FlagBox;
        const Vector centre = (z->Box.min + z->Box.max) * 0.5f;
        EXPECT_TRUE(planes.PointTest(centre));
        for (const Vector& off : {Vector(9, 0, 0), Vector(-9, 0, 0), Vector(0, 5, 0), Vector(0, -5, 0),
                                  Vector(0, 0, 9), Vector(0, 0, -9)})
            EXPECT_FALSE(planes.PointTest(centre + off)) << off.x << " " << off.y << " " << off.z;
        BoundingBox inside(centre - Vector(1, 1, 1), centre + Vector(1, 1, 1));
        EXPECT_EQ(2, planes.BoxTestExact(inside));
        EXPECT_EQ(z->BoxTestExact(inside), planes.BoxTestExact(inside));
    }
    EXPECT_EQ(-1, world->FindZone(Vector(40, 1, 3)));
    EXPECT_EQ(hall->ListIndex, world->FindZone(Vector(4, 1, 3)));
    EXPECT_EQ(yard->ListIndex, world->FindZone(Vector(24, 1, 3)));
    ASSERT_EQ(1, world->portals.count);
    const Portal* door = world->portals.data[0];
    ASSERT_EQ(2, door->Zones.count);
    EXPECT_NE(door->Zones.data[0], door->Zones.data[1]);
    ASSERT_NE(nullptr, Named(world->ladderZones, "zone_ladder_east"));
    EXPECT_TRUE(world->NearLadder(Vector(30, 3, 8.2f)));
    EXPECT_FALSE(world->NearLadder(Vector(24, 3, 8)));
}

// A pawn stands on the floor in each zone, placed there or dropped onto it
// (the feet's probe must not pass the floor's thin triangles however fast it
// lands); a pawn walking at a wall stops in front of it.
TEST_F(SampleLevel, PawnsStandOnTheFloorAndStopAtTheWalls)
{
    PhysicsObject* hall = Pawn(Vector(4, 0.05f, 3));
    ASSERT_NE(nullptr, hall);
    // Up to a fall from just under the yard's glass roof (8 m: a pawn is
    // 2.2 tall).
    const float drops[] = {0.05f, 0.6f, 2.0f, 5.5f};
    std::vector<PhysicsObject*> yard;
    for (float h : drops)
    {
        yard.push_back(Pawn(Vector(18.0f + 3.0f * float(yard.size()), h, 5)));
        ASSERT_NE(nullptr, yard.back());
    }
    for (int i = 0; i < 180; ++i)
    {
        Frame(hall, 0);
        for (PhysicsObject* po : yard)
            Frame(po, 0);
    }
    EXPECT_NEAR(0.0f, hall->GetPawnFloorPos().y, 0.15f);
    EXPECT_LT(std::fabs(hall->GetVel().y), 0.05f);
    for (size_t i = 0; i < yard.size(); ++i)
    {
        EXPECT_NEAR(0.0f, yard[i]->GetPawnFloorPos().y, 0.15f) << "dropped from " << drops[i];
        EXPECT_LT(std::fabs(yard[i]->GetVel().y), 0.05f) << "dropped from " << drops[i];
    }

    // Walking west into the hall's west wall (its face at x = 0) for three
    // seconds: the pawn ends against the wall, on the floor.
    constexpr uint32_t kForward = 0x02;
    for (int i = 0; i < 180; ++i)
        Frame(hall, kForward, Vector(-1, 0, 0));
    const Vector at = hall->GetPawnFloorPos();
    EXPECT_GT(at.x, 0.2f) << "the body stays inside the hall";
    EXPECT_LT(at.x, 1.5f) << "it reached the wall";
    EXPECT_NEAR(0.0f, at.y, 0.15f);
}
} // namespace

namespace
{
// In the local game the physics steps once a frame by the frame's time; at
// a fast frame rate the steps are short, and the floor's push must not
// throw a standing or walking pawn up (it hopped a hand high).
TEST_F(SampleLevel, PawnsDoNotHopAtFastFrameRates)
{
    GEngine->state = 2;
    PhysicsObject* standing = Pawn(Vector(4, 0.05f, 12));
    PhysicsObject* walking = Pawn(Vector(4, 0.05f, 14));
    float highest = 0.0f;
    for (int i = 0; i < 1200; ++i)
    {
        GEngine->physics->Tick(1.0f / 600.0f, false);
        standing->actionBits = 0;
        standing->PlayerAction(Vector(1, 0, 0), Vector(0, 0, 1));
        walking->actionBits = 0x02;
        walking->PlayerAction(Vector(1, 0, 0), Vector(0, 0, 1));
        if (i > 300)
            highest = std::max({highest, standing->GetPawnFloorPos().y, walking->GetPawnFloorPos().y});
    }
    EXPECT_LT(highest, 0.1f);
    EXPECT_NEAR(0.05f, standing->GetPawnFloorPos().y, 0.02f);
    EXPECT_GT(walking->GetPawnFloorPos().x, 8.0f) << "it walked";
}
} // namespace

// A blast at the hall's barrel shatters it into its pieces (its group asks
// for the event), breaks the pane 2 m away and pushes a crate beside it.
TEST_F(SampleLevel, TheBarrelBlastShattersItBreaksThePaneAndPushesTheCrate)
{
    PhysicsWorld* physics = world->physicsWorld;
    Glass* pane = nullptr;
    for (int i = 0; i < world->glasses.count; ++i)
        if (world->glasses[i]->pane && std::strcmp(world->glasses[i]->pane->GetName().AsChar(), "breakglass_hall_pane") == 0)
            pane = world->glasses[i];
    ASSERT_NE(nullptr, pane);
    std::vector<Entity*> pieces;
    for (int i = 0; i < world->meshes.count; ++i)
        if (std::strstr(world->meshes[i]->GetName().AsChar(), "barrel_physdest1"))
            pieces.push_back(world->meshes[i]);
    ASSERT_EQ(2u, pieces.size());
    for (Entity* p : pieces)
    {
        ASSERT_NE(nullptr, p->GetPO());
        EXPECT_EQ(nullptr, p->world) << "a piece waits outside the world's entities until the barrel breaks";
    }
    physics->ActiveMeshGroupSetActivationSettings(4, true, 0.5f, 1, 0, 1000, 0, 10, 0);
    Entity* crate = world->CreateEntity(EntityKindPlain, "crate", "crate", 1.0f, false, -1);
    world->AddEntity(crate);
    crate->SetPosition(Vector(13.3f, 0.5f, 2.3f));
    PhysicsObject* box = physics->CreateBoxPhysicsObject(crate, Vector(1, 1, 1), 3);
    box->SetCollisionGroup(3);

    std::vector<std::pair<std::string, std::vector<PhysicsEvents::Arg>>> events;
    PhysicsEvents::SetSink([&](const std::string& e, const std::vector<PhysicsEvents::Arg>& a) { events.push_back({e, a}); });
    physics->Explosion(Vector(12.3f, 0.5f, 2.3f), 200, 5, -1, 0, 1);
    PhysicsEvents::SetSink(nullptr);

    bool mesh = false, crateHit = false;
    for (const auto& [name, args] : events)
    {
        mesh = mesh || (name == "EXPLODEMESH" && args[0].number == 4);
        crateHit = crateHit || (name == "EXPLOSION" && int(args[0].number) == crate->Id);
    }
    EXPECT_TRUE(mesh) << "the barrel's group says it broke";
    EXPECT_TRUE(crateHit);
    EXPECT_GT(box->GetVel().x, 0.0f) << "pushed away from the barrel";
    EXPECT_TRUE(pane->broken);
    for (Entity* p : pieces)
    {
        EXPECT_TRUE(p->GetPO()->IsEnabled()) << "the pieces fall in the world";
        EXPECT_EQ(world, p->world) << "and are among its entities";
    }
}

// A ball dropped into the hall's trough stays inside it.
TEST_F(SampleLevel, ABallDroppedIntoTheTroughStaysInIt)
{
    PhysicsObject* trough = nullptr;
    for (int i = 0; i < world->meshes.count; ++i)
        if (std::strcmp(world->meshes[i]->GetName().AsChar(), "trough_phys_concave") == 0)
            trough = world->meshes[i]->GetPO();
    ASSERT_NE(nullptr, trough);
    EXPECT_EQ(8, trough->GetType());
    Entity* e = world->CreateEntity(EntityKindPlain, "ball", "ball", 1.0f, false, -1);
    world->AddEntity(e);
    e->SetPosition(Vector(2, 2.5f, 14.5f));
    PhysicsObject* ball = e->CreatePhysicsObject(1, 0.25f, -1, false);
    ASSERT_NE(nullptr, ball);
    for (int i = 0; i < 3 * 45; ++i)
        world->physicsWorld->Tick(1.0f / 45.0f);
    const Vector at = ball->GetPosition();
    EXPECT_LT(at.y, 1.0f) << "below the trough's rim";
    EXPECT_GT(at.y, 0.1f);
    EXPECT_NEAR(2.0f, at.x, 0.8f);
}
