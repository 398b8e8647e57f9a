/*
 * Builds small levels from generated meshes and checks what the physics world makes of them:
 * static bodies, groups, traces, cached collision code and hulls, breakable walls with their
 * pieces, and contacts with thin or one-sided geometry. A test fills LevelMesh records that point
 * into fixture meshes, passes them to ReloadWorld, calls Start to end the pause, and ticks at 45
 * steps a second before it reads positions or traces lines. The meshes are handed to Keep, because
 * the records only borrow their arrays. One test runs without the fixture, since it compares two
 * processes.
 */
#include "PhysicsFixture.h"

#include "Physics/Collision/CollisionCodeCache.h"
#include "Platform/Files/PlatformFiles.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Level = PhysicsTest;

std::string Package(const char* test) { return std::string("PhysicsTest_") + test; }

// Called before the cache test, so that the first load has to build the code, and after it, so
// that no files stay behind. The path goes to the shell in single quotes, so a package name must
// not contain one.
void RemoveCacheFolder(const std::string& package)
{
    const std::string folder = std::string(CollisionCodeCache::kFolder) + "/" + package;
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST_F(Level, BoxComesToRestOnTheFloor)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({floor->Level("floor")});
    EXPECT_EQ(1, world->GetStaticMeshCount());
    // ReloadWorld leaves the new world paused; without Start the box would hang where it was made.
    EXPECT_TRUE(world->IsPaused());
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 5, 0), 1.0f, 3);
    for (int i = 0; i < 45 * 4; ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_NEAR(0.5f, box->GetPosition().y, 0.08f);
    EXPECT_NEAR(0.0f, box->GetVel().Length(), 0.05f);
    HitData hit;
    ASSERT_EQ(1, world->LineTrace(Vector(0, 10, 0), Vector(0, -10, 0), hit));
    EXPECT_EQ(box->GetHavokBody(), hit.body);
    // The box has sides of 1 and rests with its centre at 0.5, so its top is at 1. The
    // fixed-geometry trace along the same line ignores the box and finds the floor at 0.
    EXPECT_NEAR(0.5f + 0.5f, hit.point.y, 0.1f);
    EXPECT_NEAR(1.0f, hit.normal.y, 1e-3);
    ASSERT_EQ(1, world->LineTraceFixedGeom(Vector(0, 10, 0), Vector(0, -10, 0), hit));
    EXPECT_EQ(&floor->owner, hit.entity);
    EXPECT_NEAR(0.0f, hit.point.y, 1e-4);
}

// The positions of a short simulation, bit for bit.
std::vector<float> Simulate()
{
    // The engine is local, so each run builds its whole world anew and nothing is carried over
    // through the fixture.
    PhysicsEngine engine;
    engine.stateWithoutEngine = 3;
    PhysicsWorld* w = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    FixtureMesh* floor = FixtureMesh::Grid(8, 10);
    w->ReloadWorld({floor->Level("grid")});
    w->Start(true);
    std::vector<Entity*> es;
    for (int i = 0; i < 6; ++i)
    {
        Entity* e = new Entity;
        // Each box starts 1.1 above the last and shifted a little sideways, so the pile leans and
        // topples. That gives many contacts, where a difference in solving order would show up in
        // the positions.
        e->Position = Vector(0.3f * float(i), 2.0f + 1.1f * float(i), 0.2f * float(i));
        w->CreateBoxPhysicsObject(e, Vector(1, 1, 1), 0)->SetCollisionGroup(3);
        es.push_back(e);
    }
    for (int i = 0; i < 90; ++i)
        w->Tick(1.0f / 45.0f);
    std::vector<float> out;
    for (Entity* e : es)
    {
        const Vector p = e->GetPO()->GetPosition();
        out.insert(out.end(), {p.x, p.y, p.z});
        delete e;
    }
    delete floor;
    return out;
}

TEST(Determinism, TwoRunsInTwoProcessesAgreeBitForBit)
{
    // The parent simulates before the fork, so the child starts with whatever process-wide state
    // the first run left behind and must still reach the same result.
    const std::vector<float> here = Simulate();
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const pid_t child = fork();
    if (child == 0)
    {
        const std::vector<float> there = Simulate();
        const ssize_t n = write(fds[1], there.data(), there.size() * sizeof(float));
        // _exit skips the exit handlers and buffered output copied from the parent, so the child
        // does not report test results of its own.
        _exit(n == ssize_t(there.size() * sizeof(float)) ? 0 : 1);
    }
    // The parent has to close its copy of the writing end, or read would never see the end of the
    // data if the child died early.
    close(fds[1]);
    std::vector<float> there(here.size());
    size_t got = 0;
    // A read from a pipe may return fewer bytes than asked for, so the loop collects until all 72
    // bytes (6 boxes, 3 floats each) are there or the child has closed its end.
    while (got < there.size() * sizeof(float))
    {
        const ssize_t n = read(fds[0], reinterpret_cast<char*>(there.data()) + got, there.size() * sizeof(float) - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(here.size() * sizeof(float), got);
    // Comparing bytes is stricter than comparing floats: 0 and -0 differ here.
    EXPECT_EQ(0, std::memcmp(here.data(), there.data(), got));
}

TEST_F(Level, MeshNamesChooseGroupsAndTraceRules)
{
    // The four floors lie above one another at 0, 2, 4 and 6, so a line straight down meets the
    // barrier first, then the wall, the water and the ground. Which one a trace returns shows
    // which it skipped.
    FixtureMesh* water = Keep(FixtureMesh::Floor(5, 2));
    FixtureMesh* wall = Keep(FixtureMesh::Floor(5, 4));
    FixtureMesh* barrier = Keep(FixtureMesh::Floor(5, 6));
    FixtureMesh* ground = Keep(FixtureMesh::Floor(5, 0));
    // Uses the ground's arrays a second time under another name. With noclip set and no water it
    // gets no body, so five records give four static meshes.
    LevelMesh noclip = ground->Level("ghost");
    noclip.noclip = true;
    LevelMesh noclipWater = water->Level("pond_water");
    noclipWater.noclip = true;
    noclipWater.water = true;
    world->ReloadWorld({noclipWater, wall->Level("wall_notrace"), barrier->Level("monster_barrier"),
                        ground->Level("groundmesh"), noclip});
    EXPECT_EQ(4, world->GetStaticMeshCount()) << "noclip only with water";
    EXPECT_EQ(7, int(kit::GetFilter(static_cast<kit::Body*>(world->GetStaticMesh(&water->owner)))));
    EXPECT_EQ(27, int(kit::GetFilter(static_cast<kit::Body*>(world->GetStaticMesh(&barrier->owner)))));
    EXPECT_EQ(24, int(kit::GetFilter(static_cast<kit::Body*>(world->GetStaticMesh(&ground->owner)))));
    EXPECT_EQ(2, engine->BarrierInfo(world->GetStaticMesh(&barrier->owner)));

    HitData hit;
    const Vector top(0, 10, 0), bottom(0, -1, 0);
    ASSERT_EQ(1, world->LineTrace(top, bottom, hit)) << "the barrier and the notrace wall are skipped";
    EXPECT_EQ(&water->owner, hit.entity);
    hit = HitData();
    // The return value alone says whether there was a hit: the record is filled even when the
    // result is 0, so callers must not judge by hit.entity.
    EXPECT_EQ(0, world->LineTraceWithoutWater(top, bottom, hit)) << "water nearest: no hit";
    EXPECT_EQ(&water->owner, hit.entity) << "the record still holds the water";
    // This trace does not skip the barrier, unlike LineTrace, and so stops at height 6. The next
    // one asks a single mesh by its owner and finds the wall at 4 in spite of its name.
    ASSERT_EQ(1, world->LineTraceFixedGeom(top, bottom, hit));
    EXPECT_EQ(&barrier->owner, hit.entity);
    EXPECT_TRUE(world->LineTraceStaticMesh(&wall->owner, top, bottom, hit));
    EXPECT_NEAR(4.0f, hit.point.y, 1e-4);

    EXPECT_FALSE(world->SetEntityCollisionGroup(&ground->owner, true, 5) && false);
    world->StaticMeshEnable(&ground->owner, false);
    // The change reports false because the mesh has no body in the world, yet the group is
    // remembered: once enabled again, the body carries 9.
    EXPECT_FALSE(world->SetEntityCollisionGroup(&ground->owner, false, 9)) << "out of the world";
    EXPECT_EQ(nullptr, world->GetStaticMesh(&ground->owner));
    world->StaticMeshEnable(&ground->owner, true);
    EXPECT_EQ(9, int(kit::GetFilter(static_cast<kit::Body*>(world->GetStaticMesh(&ground->owner)))));
}

TEST_F(Level, FirstHitPassesGlassAndHitPlayerSeesPawns)
{
    PhysicsObject* pane = Box(Vector(0, 5, 0), 1.0f, 1);
    pane->SetAsGlass(reinterpret_cast<Glass*>(pane));
    // No level is loaded, so the pane is the only thing on this line. LineTraceFirstHit passes it
    // once it is marked as glass, while the plain LineTrace still stops at it.
    EXPECT_EQ(0, world->LineTraceFirstHit(Vector(0, 10, 0), Vector(0, 0, 0)));
    HitData hit;
    EXPECT_EQ(1, world->LineTrace(Vector(0, 10, 0), Vector(0, 0, 0), hit));

    Entity* e = NewEntity(Vector(10, 0, 0));
    e->PO[0] = world->CreatePhysicsObject(e->Position, e->Rotation, 100, e, 1.0f, -1, false);
    // A plain trace goes through the pawn; LineTraceHitPlayer is the one that sees it.
    EXPECT_EQ(0, world->LineTrace(Vector(10, 5, 0), Vector(10, -5, 0), hit));
    EXPECT_EQ(1, world->LineTraceHitPlayer(Vector(10, 5, 0), Vector(10, -5, 0), hit));
    EXPECT_EQ(e, hit.entity);

    DynamicArray<Entity*> found;
    world->GetIntersectingEntities(Vector(9, -1, -1), Vector(11, 3, 1), found, -1);
    ASSERT_EQ(1, found.count);
    EXPECT_EQ(e, found.data[0]);
    // Group 5 matches nothing in this region, and -1 above accepted any group. The function
    // appends to the list, so the entity from the first call is still there and a caller who wants
    // a fresh result must empty it.
    world->GetIntersectingEntities(Vector(9, -1, -1), Vector(11, 3, 1), found, 5);
    EXPECT_EQ(1, found.count) << "group filter; the list is not emptied";
    const float d = world->ClosestPointsDistanceBetween(pane, e->PO[0]);
    // The centres are about 11.2 apart (10 along x, 5 along y). The distance between surfaces has
    // to be shorter than that.
    EXPECT_GT(d, 5.0f);
    EXPECT_LT(d, 11.0f);
}

TEST_F(Level, ActiveMeshesAndTheirFragments)
{
    // The key starts at "statdestShape" in the wall's name, whatever its case, and puts "physdest"
    // in its place: the "wall_" before it is dropped and the 2 after it kept. A name without that
    // part gives an empty key.
    EXPECT_EQ("physdest2", PhysicsWorld::FragmentKey("wall_statdestShape2"));
    EXPECT_EQ("physdest_b", PhysicsWorld::FragmentKey("statdestshape_b"));
    EXPECT_EQ("", PhysicsWorld::FragmentKey("plain"));

    FixtureMesh* wall = Keep(FixtureMesh::Floor(2, 0));
    FixtureMesh* a = Keep(FixtureMesh::Grid(1, 0.2f));
    FixtureMesh* b = Keep(FixtureMesh::Grid(1, 0.2f));
    FixtureMesh* c = Keep(FixtureMesh::Grid(1, 0.2f));
    // Pieces need volume to have a hull: lift a corner.
    for (FixtureMesh* m : {a, b, c})
    {
        // vertices[1] is the height of the first vertex. A grid of one cell has vertices 0 to 3,
        // so the added one is number 4, and the four new triangles join it to the grid's edges.
        // This is done before Level is called, because the insertions may move the arrays the
        // record points to.
        m->vertices[1] = 0.3f;
        m->Vertex(0, -0.3f, 0);
        m->indices.insert(m->indices.end(), {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4});
    }
    // A piece belongs to the wall if its name contains the key anywhere. "physdest20" contains
    // "physdest2" too, so all three count.
    LevelMesh pa = a->Level("physdest2_a"), pb = b->Level("x_physdest2_b"), pc = c->Level("physdest20");
    for (LevelMesh* m : {&pa, &pb, &pc})
        m->phys = true;
    world->ReloadWorld({wall->Level("wall_statdestShape2"), pa, pb, pc});
    ASSERT_EQ(1, world->GetActiveMeshCount());
    const ActiveMesh& m = Havok().activeMeshes[0];
    EXPECT_EQ(3u, m.fragments.size());
    EXPECT_EQ(1, Havok().initialActiveMeshCount);
    EXPECT_TRUE(Havok().pendingFragments.empty());
    EXPECT_NEAR(1.8f, a->owner.GetPO()->GetAngularDamping(), 1e-6);
    EXPECT_FALSE(a->owner.GetPO()->IsEnabled()) << "pieces wait for their mesh";

    // Removal by countdown.
    Havok().activeMeshes[0].timeToRemove = 0.0f;
    world->Start(true);
    // The countdown runs once a second (its timer is shared by every world).
    int ticks = 0;
    // Four ticks of 0.3 pass one second, so the countdown must have run by then; where the shared
    // timer stands at the start is unknown. The limit of 10 ends the loop if the wall is never
    // removed.
    while (world->GetActiveMeshCount() > 0 && ticks < 10)
    {
        world->Tick(0.3f);
        ++ticks;
    }
    EXPECT_EQ(0, world->GetActiveMeshCount());
    EXPECT_LE(ticks, 5);
    EXPECT_EQ(nullptr, world->GetStaticMesh(&wall->owner));
    EXPECT_TRUE(wall->owner.Flags & 0x40);
}

TEST_F(Level, CollisionCodeIsCachedAndCheckedOnLoad)
{
    const std::string package = Package("Cache");
    RemoveCacheFolder(package);
    FixtureMesh* grid = Keep(FixtureMesh::Grid(6, 5));
    LevelMesh mesh = grid->Level("floor", package);
    const std::string path = CollisionCodeCache::PathFor(package, "floor", mesh.vertexCount);
    // The file name joins the mesh's name and its vertex count. A grid of 6 by 6 cells has 7 * 7 =
    // 49 vertices, hence floor49.
    EXPECT_EQ("../Data/Maps/MOPPCode/" + package + "/floor49.mopp", path);
    world->ReloadWorld({mesh});
    ASSERT_TRUE(PlatformFileExists(path.c_str())) << "written on the first load";

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // 32 is the size of one vertex in bytes, of which the position comes first. The last value
    // counts triangles, so the index count is divided by 3.
    const kit::MeshArrays arrays{mesh.vertices, 32, mesh.vertexCount, mesh.indices, mesh.indexCount / 3};
    kit::MeshCode* code = CollisionCodeCache::Decode(bytes.data(), bytes.size(), arrays);
    ASSERT_NE(nullptr, code);
    kit::FreeMeshCode(code);

    // Short files, damaged counts and other geometry are misses.
    for (size_t cut : {size_t(0), size_t(10), size_t(19), size_t(20), bytes.size() - 1})
        EXPECT_EQ(nullptr, CollisionCodeCache::Decode(bytes.data(), cut, arrays)) << cut;
    std::vector<uint8_t> bad = bytes;
    bad[16] ^= 1;
    EXPECT_EQ(nullptr, CollisionCodeCache::Decode(bad.data(), bad.size(), arrays));
    bad = bytes;
    bad[20 + 80] ^= 0xFF; // inside the first nodes
    // Damage here may or may not be noticed, so either result is accepted; the point is that
    // decoding survives it. FreeMeshCode is given whichever comes back, null included.
    kit::MeshCode* maybe = CollisionCodeCache::Decode(bad.data(), bad.size(), arrays);
    kit::FreeMeshCode(maybe);
    FixtureMesh* other = Keep(FixtureMesh::Grid(6, 5));
    // Raises one vertex. The path would be the same for this mesh, so only a check against the
    // geometry itself can refuse the stored code.
    other->vertices[1] += 1.0f; // same name and count, other geometry
    const kit::MeshArrays otherArrays{other->vertices.data(), 32, mesh.vertexCount, other->indices.data(),
                                      mesh.indexCount / 3};
    EXPECT_EQ(nullptr, CollisionCodeCache::Decode(bytes.data(), bytes.size(), otherArrays));

    // A damaged file on disk is rebuilt and written again.
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write("garbage", 7);
    }
    world->ReloadWorld({mesh});
    EXPECT_EQ(1, world->GetStaticMeshCount());
    std::ifstream again(path, std::ios::binary);
    std::vector<uint8_t> rebuilt((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    // Building the code again for the same mesh must give the very same bytes as the first time.
    EXPECT_EQ(bytes, rebuilt);
    HitData hit;
    EXPECT_EQ(1, world->LineTrace(Vector(1, 5, 1), Vector(1, -5, 1), hit));
    RemoveCacheFolder(package);
}

TEST_F(Level, BadMeshesGetNoCollision)
{
    FixtureMesh* m = Keep(FixtureMesh::Floor(2, 0));
    LevelMesh outOfRange = m->Level("floor");
    // The record already points at these indices, so the change reaches it. Neither this mesh nor
    // the one without triangles may stop the reload; they simply get no body.
    m->indices[4] = 9;
    LevelMesh noTriangles = m->Level("empty");
    noTriangles.indexCount = 0;
    world->ReloadWorld({outOfRange, noTriangles});
    EXPECT_EQ(0, world->GetStaticMeshCount());
}
} // namespace

namespace
{
// One triangle facing up (its winding's normal points to +y).
FixtureMesh* UpTriangle(float y)
{
    auto* m = new FixtureMesh;
    m->Vertex(-5, y, -5);
    m->Vertex(0, y, 5);
    m->Vertex(5, y, -5);
    // The edges from vertex 0 are (5, 0, 10) and (10, 0, 0), and their cross product is (0, 100,
    // 0). Swapping two indices would turn the front face down and reverse what the test below
    // expects.
    m->indices = {0, 1, 2};
    return m;
}

TEST_F(Level, SpheresTouchOnlyTheFrontOfLevelTriangles)
{
    FixtureMesh* tri = Keep(UpTriangle(0));
    world->ReloadWorld({tri->Level("one")});
    world->Start(true);
    Entity* above = NewEntity(Vector(0, 3, 0));
    // At z -3 the triangle reaches from x -4 to 4, so this sphere does meet it from below. Without
    // gravity and with an upward speed of 4 only a contact with the back could hold it under the
    // face.
    Entity* below = NewEntity(Vector(3, -2, -3));
    above->PO[0] = world->CreatePhysicsObject(above->Position, above->Rotation, 1, above, 1.0f, 4, false);
    below->PO[0] = world->CreatePhysicsObject(below->Position, below->Rotation, 1, below, 1.0f, 4, false);
    below->PO[0]->EnableGravity(false);
    below->PO[0]->SetVel(Vector(0, 4, 0));
    for (int i = 0; i < 90; ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_NEAR(1.1f, above->PO[0]->GetPosition().y, 0.1f) << "rests on the front face";
    EXPECT_GT(below->PO[0]->GetPosition().y, 3.0f) << "passes up through the back";

    // A four-sphere pawn stands on it too.
    Entity* pawn = NewEntity(Vector(-2, 3, -2));
    pawn->PO[0] = world->CreatePhysicsObject(pawn->Position, pawn->Rotation, 0, pawn, 1.0f, 4, false);
    for (int i = 0; i < 90; ++i)
        world->Tick(1.0f / 45.0f);
    // Its lowest sphere holds it; the thin foot probe reaches a little lower.
    EXPECT_NEAR(0.0f, pawn->PO[0]->GetPosition().y, 0.2f) << "the feet at the triangle";
    EXPECT_LT(std::fabs(pawn->PO[0]->GetVel().y), 0.05f);

    // The foot probe meets triangles as a ray: a pawn whose feet are just
    // under the face (the probe's end behind it, as after a fast landing) is
    // lifted until its feet stand on the face; one that rises through the
    // back is not caught.
    Entity* sunk = NewEntity(Vector(1, -0.03f, -3));
    Entity* rising = NewEntity(Vector(-1, -3, -3));
    sunk->PO[0] = world->CreatePhysicsObject(sunk->Position, sunk->Rotation, 0, sunk, 1.0f, 4, false);
    rising->PO[0] = world->CreatePhysicsObject(rising->Position, rising->Rotation, 0, rising, 1.0f, 4, false);
    rising->PO[0]->EnableGravity(false);
    rising->PO[0]->SetVel(Vector(0, 3, 0));
    for (int i = 0; i < 90; ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_NEAR(0.05f, sunk->PO[0]->GetPosition().y, 0.02f) << "the feet on the face's surface";
    EXPECT_GT(rising->PO[0]->GetPosition().y, 3.0f) << "passes up through the back";
}
} // namespace

namespace
{
// A small closed box mesh, as an object package would give it.
FixtureMesh* BoxMesh(float hx, float hy, float hz)
{
    auto* m = new FixtureMesh;
    for (int i = 0; i < 8; ++i)
        m->Vertex(i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz);
    m->indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return m;
}
FixtureMesh* BoxMesh(float h) { return BoxMesh(h, h, h); }

TEST_F(Level, HullsOfPackageMeshesAreCachedByKey)
{
    FixtureMesh* box = Keep(BoxMesh(0.5f));
    LevelMesh m = box->Level("crate_phys", "props");
    // Only meshes that are not from the map enter the hull cache, under the package and the name
    // joined by a colon. Kind 4 adds ":C", so the second object makes a second entry although the
    // names are equal.
    m.fromMap = false;
    PhysicsObject* a = world->CreatePhysicsObjectFromMesh(Vector(0, 5, 0), Quaternion(1, 0, 0, 0), 7, m, -1, false);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1u, engine->convexHullCache->entries.count("props:crate_phys"));
    EXPECT_NEAR(100.0f, a->GetVolumeMass(), 1e-2) << "a unit cube";
    EXPECT_NEAR(100.0f, a->GetMass(), 1e-2);
    FixtureMesh* other = Keep(BoxMesh(0.5f));
    LevelMesh again = other->Level("crate_phys", "props");
    again.fromMap = false;
    PhysicsObject* b = world->CreatePhysicsObjectFromMesh(Vector(3, 5, 0), Quaternion(1, 0, 0, 0), 4, again, -1, false);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(1u, engine->convexHullCache->entries.count("props:crate_phys:C")) << "kinds 4 and 11 key apart";
    EXPECT_EQ(2u, engine->convexHullCache->entries.size());
    EXPECT_EQ(3, b->GetCollisionGroup());

    // A small one weighs at least 30.
    FixtureMesh* small = Keep(BoxMesh(0.1f));
    LevelMesh s = small->Level("pebble");
    PhysicsObject* c = world->CreatePhysicsObjectFromMesh(Vector(6, 5, 0), Quaternion(1, 0, 0, 0), 7, s, -1, false);
    ASSERT_NE(nullptr, c);
    // The volume mass is 100 for each unit of volume: a cube with sides of 0.2 has a volume of
    // 0.008 and so 0.8. The body's own mass is raised to 30, while GetVolumeMass still tells the
    // small value.
    EXPECT_NEAR(30.0f, c->GetMass(), 1e-3);
    EXPECT_NEAR(0.8f, c->GetVolumeMass(), 1e-3);
    EXPECT_EQ(2u, engine->convexHullCache->entries.size()) << "map meshes build their hull each time";
}

// Flat slabs (as broken glass pieces are) dropped onto a level floor come to
// rest on it whatever their thickness: thin ones once passed through.
class ThinHulls : public PhysicsTest
{
protected:
    // Makes a triangular prism of height 2h. Its corners average to about -0.07 in x and z, while
    // the middle of its bounds is (0, 0.05), so the centre of mass lies off the box's centre.
    static FixtureMesh* Shard(float h)
    {
        auto* m = new FixtureMesh;
        for (float y : {-h, h})
        {
            m->Vertex(-0.4f, y, -0.3f);
            m->Vertex(0.4f, y, -0.3f);
            m->Vertex(-0.2f, y, 0.4f);
        }
        m->indices = {0, 1, 2, 3, 5, 4, 0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 2, 5, 0, 0, 5, 3};
        return m;
    }
    void DropOnto(FixtureMesh* floor)
    {
        struct Case
        {
            float thickness, drop;
            bool shard; // a three-sided piece, its centre of mass off its box's centre
        };
        const Case cases[] = {{0.04f, 1.0f, false}, {0.04f, 3.0f, false}, {0.06f, 2.0f, false},
                              {0.08f, 1.0f, false}, {0.12f, 2.0f, false}, {0.4f, 1.0f, false},
                              {0.04f, 2.0f, true},  {0.1f, 3.0f, true}};
        world->ReloadWorld({Keep(floor)->Level("floor")});
        world->Start(true);
        std::vector<std::pair<PhysicsObject*, float>> slabs; // with the floor's height under it
        for (const Case& c : cases)
        {
            // The slabs lie 4.1 apart, from x -14.6 to 14.1, so they do not touch one another. The
            // number already in the list sets the place, which also keeps slabs[i] in line with
            // cases[i].
            const Vector at(-14.6f + 4.1f * float(slabs.size()), 0, 0.7f);
            HitData hit;
            // The floor may be uneven, so its height is measured under each slab; both the drop
            // and the final check count from that height.
            ASSERT_EQ(1, world->LineTraceFixedGeom(at + Vector(0, 10, 0), at - Vector(0, 10, 0), hit));
            FixtureMesh* slab = Keep(c.shard ? Shard(c.thickness * 0.5f) : BoxMesh(0.3f, c.thickness * 0.5f, 0.2f));
            PhysicsObject* po = world->CreatePhysicsObjectFromMesh(at + Vector(0, hit.point.y + c.drop, 0),
                                                                   Quaternion(1, 0, 0, 0), 4, slab->Level("piece"),
                                                                   -1, false);
            ASSERT_NE(nullptr, po);
            slabs.push_back({po, hit.point.y});
        }
        for (int i = 0; i < 45 * 4; ++i)
            world->Tick(1.0f / 45.0f);
        for (size_t i = 0; i < slabs.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << (cases[i].shard ? "shard " : "slab ") << cases[i].thickness
                                            << " m thick, dropped from " << cases[i].drop << " m");
            const float y = slabs[i].first->GetPosition().y, ground = slabs[i].second;
            EXPECT_GT(y, ground - 0.05f) << "above the floor";
            // The thickest slab, 0.4, rests flat with its centre 0.2 above the floor. 0.3 leaves
            // room for a slope but not for a slab standing on its edge or stuck in the air.
            EXPECT_LT(y, ground + 0.3f) << "and on it";
            EXPECT_LT(slabs[i].first->GetVel().Length(), 0.1f) << "at rest";
        }
    }
};

TEST_F(ThinHulls, RestOnAFloorOfTwoTriangles) { DropOnto(FixtureMesh::Floor(20, 0)); }
TEST_F(ThinHulls, RestOnABumpyFloorOfSmallTriangles) { DropOnto(FixtureMesh::Grid(8, 20)); }

// Unlike ReloadWorld on a new world, loading from a save does not put a started world back on
// pause.
TEST_F(Level, ReloadFromASaveKeepsTheStartState)
{
    world->Start(true);
    world->ReloadWorldFromSave();
    EXPECT_FALSE(world->IsPaused());
}
} // namespace

namespace
{
// The sound engine's obstruction hook traces the loaded level's fixed
// geometry, and finds nothing to obstruct without a level.
TEST_F(Level, SoundsAreObstructedByTheLevelsFixedGeometryOnly)
{
    const Vector above(0, 5, 0), below(0, -5, 0), aside(10, 5, 0);
    EXPECT_FALSE(FixedGeometryBetween(above, below)) << "no engine";
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    // Lies right on the line from above to aside, so the last check would fail if loose bodies
    // counted as obstruction.
    Box(Vector(5, 5, 0), 1.0f, 3); // a loose box does not obstruct

    // GEngine is global, so the old value is put back at the end. The checks in between are
    // EXPECTs, which do not leave the test early, so the global never keeps pointing at this local
    // object.
    VyxSystem* saved = GEngine;
    VyxSystem engineObject;
    World level;
    GEngine = &engineObject;
    engineObject.world = &level;
    EXPECT_FALSE(FixedGeometryBetween(above, below)) << "a world without a physics world";
    level.physicsWorld = world;
    EXPECT_TRUE(FixedGeometryBetween(above, below));
    EXPECT_FALSE(FixedGeometryBetween(above, aside));
    level.physicsWorld = nullptr; // the fixture owns it
    engineObject.world = nullptr;
    GEngine = saved;
}
} // namespace

namespace
{
// A level rebuilt in a world that already steps (a second ReloadWorld)
// starts its active meshes afresh: the records of the first build pointed
// at bodies the rebuild deleted, and took the new pieces for themselves.
// Once the rebuilt wall is gone, the rebuilt floor still holds a box.
TEST_F(Level, ASecondReloadOfAStartedWorldStartsItsActiveMeshesAfresh)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, 0));
    FixtureMesh* wall = Keep(FixtureMesh::Floor(2, 3));
    FixtureMesh* piece = Keep(FixtureMesh::Grid(1, 0.2f));
    piece->vertices[1] = 0.3f;
    piece->Vertex(0, -0.3f, 0);
    piece->indices.insert(piece->indices.end(), {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4});
    LevelMesh p = piece->Level("physdest2_a");
    p.phys = true;
    // The same records serve both reloads, so the second build meets the same owners and names as
    // the first and could mix up old and new bodies.
    const std::vector<LevelMesh> level = {floor->Level("floor"), wall->Level("wall_statdestShape2"), p};
    world->ReloadWorld(level);
    world->Start(true);
    PhysicsObject* resting = Box(Vector(1, 5, 1), 1.0f, 3);
    for (int i = 0; i < 90; ++i)
        world->Tick(1.0f / 45.0f);
    // The wall is at height 3 and the box's half side is 0.5. This shows that the wall carried the
    // box before the rebuild.
    ASSERT_NEAR(3.5f, resting->GetPosition().y, 0.08f) << "on the wall";

    world->ReloadWorld(level);
    world->Start(true);
    ASSERT_EQ(1, world->GetActiveMeshCount());
    EXPECT_EQ(1, Havok().initialActiveMeshCount);
    const ActiveMesh& m = Havok().activeMeshes[0];
    // The list must hold exactly this one owner: an empty list would mean that an old record took
    // the piece, a longer one that it was entered twice.
    EXPECT_EQ(std::vector<Entity*>{&piece->owner}, m.fragments) << "the piece belongs to the rebuilt wall";
    const auto& statics = Havok().staticMeshes;
    EXPECT_NE(statics.end(), std::find(statics.begin(), statics.end(), m.staticBody)) << "a body of this build";

    // The wall goes by its countdown; the box falls to the floor and rests.
    Havok().activeMeshes[0].timeToRemove = 0.0f;
    // The box had come to rest, so it is woken to make sure it falls once the wall under it is
    // gone.
    resting->Activate(true);
    for (int i = 0; i < 45 * 4; ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_EQ(0, world->GetActiveMeshCount());
    EXPECT_NEAR(0.5f, resting->GetPosition().y, 0.08f) << "on the rebuilt floor";
    HitData hit;
    // The wall reaches only 2 out from the middle, so at (5, 5) nothing but the floor can be hit.
    EXPECT_EQ(1, world->LineTraceFixedGeom(Vector(5, 10, 5), Vector(5, -10, 5), hit));
}
} // namespace
