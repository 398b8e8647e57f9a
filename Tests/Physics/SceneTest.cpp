// Physics scene files: the reader takes only whole, well-formed files, and
// a level built from a scene stands on its bodies.
#include "PhysicsFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "Physics/Collision/CollisionCodeCache.h"
#include "Platform/PhysicsKit/SceneFile.h"

namespace
{
// A floor of two triangles at height 0 placed at (0, -1, 0), a hinge and a
// spring between it and a second body.
kit::Scene FloorScene()
{
    kit::Scene s;
    kit::SceneBody floor;
    floor.name = "floor";
    floor.fixed = true;
    // The vertices lie at local y 1, so this offset brings the surface to world y 1 + -1 = 0. A
    // loader that dropped the position would leave the floor at 1, and the line trace in the last
    // test would show it.
    floor.position = kit::Vec3{0, -1, 0};
    floor.vertices = {{-10, 1, -10}, {10, 1, -10}, {10, 1, 10}, {-10, 1, 10}};
    // The order within each triangle makes both normals point up: for 0, 2, 1 the edges (20, 0,
    // 20) and (20, 0, 0) have a cross product along +y.
    floor.triangles = {0, 2, 1, 0, 3, 2};
    s.bodies.push_back(floor);
    kit::SceneBody arm;
    arm.name = "arm";
    arm.mass = 2;
    // Vertices without triangles: the arm counts as a body of the scene but adds nothing to the
    // static meshes of a world.
    arm.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    s.bodies.push_back(arm);
    kit::SceneConstraint c;
    c.kind = "Hinge";
    // Constraints and actions refer to bodies by index in s.bodies, so the order of the push_back
    // calls matters: 0 is the floor, 1 the arm.
    c.bodyA = 0;
    c.bodyB = 1;
    c.breakable = true;
    c.threshold = 40;
    s.constraints.push_back(c);
    kit::SceneAction a;
    a.kind = "Spring";
    a.name = "pull";
    a.bodyA = 1;
    a.strength = 3;
    s.actions.push_back(a);
    return s;
}

TEST(SceneFiles, WrittenScenesReadBack)
{
    const std::vector<uint8_t> bytes = kit::WriteScene(FloorScene());
    kit::Scene s;
    ASSERT_TRUE(kit::ReadScene(bytes.data(), bytes.size(), s));
    ASSERT_EQ(2u, s.bodies.size());
    EXPECT_EQ("floor", s.bodies[0].name);
    EXPECT_TRUE(s.bodies[0].fixed);
    EXPECT_EQ(-1.0f, s.bodies[0].position.y);
    EXPECT_EQ(6u, s.bodies[0].triangles.size());
    EXPECT_EQ(2.0f, s.bodies[1].mass);
    ASSERT_EQ(1u, s.constraints.size());
    EXPECT_EQ("Hinge", s.constraints[0].kind);
    EXPECT_TRUE(s.constraints[0].breakable);
    ASSERT_EQ(1u, s.actions.size());
    EXPECT_EQ("pull", s.actions[0].name);
    EXPECT_EQ(-1, s.actions[0].bodyB);
}

TEST(SceneFiles, DamagedScenesAreRefusedWhole)
{
    const std::vector<uint8_t> good = kit::WriteScene(FloorScene());
    auto at = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> b = good;
        // memcpy, because offsets such as 22 and 54 are not multiples of four and a write through
        // a uint32_t pointer would be misaligned.
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    // Offsets in the floor body: name count at 12, its flags at 21, mass
    // at 22, the vertex count at 54, the first index at 54 + 4 + 48 + 4.
    const float nan = std::nanf("");
    uint32_t nanBits;
    std::memcpy(&nanBits, &nan, 4);
    std::vector<uint8_t> index = good;
    // Byte 54 + 4 + 48 + 4 = 110 held index 0; valid indices run from 0 to 3.
    index[54 + 4 + 48 + 4] = 9; // beyond the four vertices
    std::vector<uint8_t> version = at(4, 3);
    std::vector<uint8_t> magic = good;
    magic[0] = 'X';
    std::vector<uint8_t> flags = good;
    flags[21] = 2; // no such flag
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"magic", magic},
        {"version", version},
        {"body count beyond the file", at(8, 1000000)},
        {"name longer than names may be", at(12, 300)},
        {"mass not a number", at(22, nanBits)},
        {"unknown body flag", flags},
        {"vertex count beyond the file", at(54, 0x10000000)},
        {"index beyond the vertices", index},
    };
    for (const Case& c : cases)
    {
        // A fresh scene for each case, so a body found afterwards can only come from the refused
        // read.
        kit::Scene s;
        EXPECT_FALSE(kit::ReadScene(c.bytes.data(), c.bytes.size(), s)) << c.what;
        EXPECT_TRUE(s.bodies.empty()) << c.what;
    }
    // A constraint on a body the scene does not have.
    kit::Scene bad = FloorScene();
    // The bodies are 0 and 1, so 2 is the first index out of range.
    bad.constraints[0].bodyB = 2;
    const std::vector<uint8_t> b = kit::WriteScene(bad);
    kit::Scene s;
    EXPECT_FALSE(kit::ReadScene(b.data(), b.size(), s));
    // Cuts the file at each length from 0 to one byte short of the whole, so the end falls inside
    // every field in turn.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(kit::ReadScene(good.data(), n, s)) << n << " bytes";
}

using Scenes = PhysicsTest;

TEST_F(Scenes, ALevelFromASceneStandsOnItsBodies)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/ghsceneXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    CollisionCodeCache::SetFolder(std::string(folder) + "/MOPPCode");
    const std::string path = std::string(folder) + "/level.hke";
    {
        const std::vector<uint8_t> bytes = kit::WriteScene(FloorScene());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the engine opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    PhysicsWorld* w = engine->MakePhysicsWorldFromHKE(nullptr, path.c_str());
    EXPECT_EQ(2, engine->worlds.count);
    EXPECT_EQ(1, w->GetStaticMeshCount()) << "the body without triangles gives none";
    EXPECT_TRUE(w->IsPaused());
    HitData hit;
    ASSERT_EQ(1, w->LineTraceFixedGeom(Vector(0, 5, 0), Vector(0, -5, 0), hit));
    EXPECT_NEAR(0.0f, hit.point.y, 1e-4) << "placed at the body's position";
    std::FILE* cached = std::fopen((std::string(folder) + "/MOPPCode/level.hke/floor4.mopp").c_str(), "rb");
    EXPECT_NE(nullptr, cached) << "the scene's collision is cached";
    if (cached)
        std::fclose(cached);

    // A damaged or missing scene leaves the world without static bodies.
    std::ofstream(path, std::ios::binary) << "GHSC damaged";
    w->GetFromHKE(path.c_str());
    // The good scene had left one mesh, so 0 shows that a failed load also clears the bodies
    // already there.
    EXPECT_EQ(0, w->GetStaticMeshCount());
    w->GetFromHKE((std::string(folder) + "/missing.hke").c_str());
    EXPECT_EQ(0, w->GetStaticMeshCount());
    // The folder is a static setting that outlives this test, so it goes back before the directory
    // is removed.
    CollisionCodeCache::SetFolder(CollisionCodeCache::kFolder);
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}
} // namespace
