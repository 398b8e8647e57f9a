// The decal entity: projecting onto a world mesh, ageing and fading, the
// decal limit of the world, and its records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Entities/Decal.h"
#include "Render/Decals/DecalEffect.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// A floor at y = 0 from (-size, -size) to (size, size) in n x n squares of
// two triangles each, wound like the level's meshes (their cross product
// points up, out of the floor).
WorldMesh* Floor(float size, int n)
{
    // Vertices are stored row by row, so index j * (n + 1) + i is column i of row j. Floor(10, 1)
    // gives the corners (-10, -10), (10, -10), (-10, 10) and (10, 10) in x and z, as indices 0 to
    // 3.
    std::vector<Vector> p;
    std::vector<uint16_t> t;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            p.push_back(Vector(-size + 2 * size * i / n, 0, -size + 2 * size * j / n));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            // Corner b is the next vertex in x, c the next in z and d the one opposite a. With n =
            // 1 the triangles are 0, 2, 1 and 1, 2, 3. The indices are 16 bits wide, so (n + 1)
            // squared must not exceed 65536.
            const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                           d = uint16_t(c + 1);
            t.insert(t.end(), {a, c, b, b, c, d});
        }
    WorldMesh* m = worldtest::MakeMesh("floor", p, t);
    // Checks the winding on the first triangle: for Floor(10, 1) the edges are (0, 0, 20) and (20,
    // 0, 0), whose cross product is (0, 400, 0). It reads t[0] to t[2], so n must be at least 1.
    const Vector n0 = Cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
    EXPECT_GT(n0.y, 0) << "the floor faces up";
    return m;
}

// Decals are given a pointer to the fixture's effect, so the effect has to outlive them; it does,
// as decals made in a test body are gone before the fixture. GoogleTest builds a fresh fixture for
// each test, so a test may change the effect freely.
class DecalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The quiet switch belongs to the class, not to this fixture, so it would stay on for
        // later tests if TearDown did not reset it. TearDown also runs when an ASSERT ends a test
        // early.
        GFileManager::SetQuiet(true);
        effect.scale = 1.0f;
        effect.lifeTime = 10.0f;
        effect.decayTime = 2.0f;
    }
    void TearDown() override { GFileManager::SetQuiet(false); }

    // A decal of the effect spawned from above onto the mesh at (x, 0, z).
    std::unique_ptr<Decal> SpawnAt(Entity* mesh, float x, float z, bool* ok = nullptr)
    {
        // The decal is returned even when Spawn refuses the target, so that a test can look at
        // what a failed spawn left behind.
        auto d = std::make_unique<Decal>(&effect);
        const bool r = d->Spawn(mesh, Vector(x, 0, z), Vector(0, 1, 0));
        if (ok)
            *ok = r;
        return d;
    }

    DecalEffect effect;
};

TEST_F(DecalTest, ASpawnCoversTheSquareUnderItWithTextureCoordinatesFromZeroToOne)
{
    // The mesh is declared before the decal, so the decal is destroyed first. In the other order
    // the mesh could delete its adopted child, and the unique_ptr would then delete it again.
    std::unique_ptr<WorldMesh> floor(Floor(10, 1));
    effect.lifeTime = 0; // permanent: no random roll, the square stays axis-aligned
    auto d = std::make_unique<Decal>(&effect);
    ASSERT_TRUE(d->Spawn(floor.get(), Vector(2, 0, 3), Vector(0, 1, 0)));
    EXPECT_EQ(floor.get(), d->parent) << "the mesh adopts the decal";
    ASSERT_GT(d->vertexCount, 0);
    // The vertices are a plain triangle list without indices, so three in a row make one triangle.
    EXPECT_EQ(0, d->vertexCount % 3);
    float area = 0;
    for (int i = 0; i < d->vertexCount; ++i)
    {
        const SimpleVertex& v = d->vertices[i];
        EXPECT_NEAR(0, v.pos.y, 1e-5f);
        EXPECT_GE(v.uv.u, -0.001f);
        EXPECT_LE(v.uv.u, 1.001f);
        EXPECT_GE(v.uv.v, -0.001f);
        EXPECT_LE(v.uv.v, 1.001f);
        EXPECT_EQ(0xFFFFFFFFu, v.color);
        // Scale 1 gives a square of half side 0.5 around the hit point: x from 1.5 to 2.5 and z
        // from 2.5 to 3.5.
        EXPECT_LE(std::fabs(v.pos.x - 2), 0.5f + 1e-4f);
        EXPECT_LE(std::fabs(v.pos.z - 3), 0.5f + 1e-4f);
    }
    for (int i = 0; i < d->vertexCount; i += 3)
    {
        // Half the length of the cross product of two edges is the area of the triangle. The sum
        // catches what the bounds above cannot: a gap would bring it below 1, and overlapping
        // pieces would take it above.
        const Vector c = Cross(d->vertices[i + 1].pos - d->vertices[i].pos, d->vertices[i + 2].pos - d->vertices[i].pos);
        area += 0.5f * c.Length();
    }
    EXPECT_NEAR(1.0f, area, 1e-3f) << "the clipped pieces make up the decal's square of side Scale";
    EXPECT_NEAR(1.5f, d->LocalBox.min.x, 1e-4f);
    EXPECT_NEAR(2.5f, d->LocalBox.max.x, 1e-4f);
}

TEST_F(DecalTest, AtTheMeshCornerOnlyThePartOnTheMeshIsKept)
{
    std::unique_ptr<WorldMesh> floor(Floor(10, 1));
    effect.lifeTime = 0;
    // The square would run from 9.5 to 10.5 in x and z, but the floor ends at 10, which leaves 0.5
    // * 0.5 = 0.25. The permanent effect matters here, since a rolled square would cover another
    // part of the corner.
    auto d = SpawnAt(floor.get(), 10, 10);
    ASSERT_GT(d->vertexCount, 0);
    float area = 0;
    for (int i = 0; i < d->vertexCount; i += 3)
        area += 0.5f * Cross(d->vertices[i + 1].pos - d->vertices[i].pos, d->vertices[i + 2].pos - d->vertices[i].pos)
                           .Length();
    EXPECT_NEAR(0.25f, area, 1e-3f) << "a quarter of the square lies on the floor";
    // Without cutting, the whole triangles under the square are taken.
    effect.cutTris = false;
    auto whole = SpawnAt(floor.get(), 10, 10);
    // The triangle 0, 2, 1 does not reach the square, but it is kept: one of its corners has x =
    // 10 and another z = 10, so neither the side at x = 9.5 nor the one at z = 9.5 has the whole
    // triangle outside it.
    EXPECT_EQ(6, whole->vertexCount) << "no single side of the square has all corners of either triangle outside it";
}

TEST_F(DecalTest, ManySmallTrianglesStopAt126Vertices)
{
    std::unique_ptr<WorldMesh> floor(Floor(0.5f, 10)); // 200 triangles under the square
    // Uncut, the 200 triangles would need 600 vertices. The limit of 126 is 42 whole triangles, so
    // stopping there does not split one.
    effect.cutTris = false;
    auto d = SpawnAt(floor.get(), 0, 0);
    EXPECT_EQ(Decal::MaxSpawnVertices, d->vertexCount);
    effect.cutTris = true;
    auto cut = SpawnAt(floor.get(), 0, 0);
    EXPECT_LE(cut->vertexCount, Decal::MaxSpawnVertices);
    // Cutting changes how many vertices a floor triangle yields, so this count is held to a range,
    // 121 to 126, and not to one number.
    EXPECT_GT(cut->vertexCount, 120);
}

TEST_F(DecalTest, RefusedTargetsAndEmptyProjections)
{
    std::unique_ptr<WorldMesh> floor(Floor(10, 1));
    Entity plain;
    bool ok = true;
    // The returned decal is destroyed at the end of the statement; what matters is the result in
    // ok, which SpawnAt sets on both success and failure.
    SpawnAt(&plain, 0, 0, &ok);
    EXPECT_FALSE(ok) << "not a world mesh";
    floor->RenderGroup = 2;
    SpawnAt(floor.get(), 0, 0, &ok);
    EXPECT_FALSE(ok) << "a decal world mesh";
    // The group has to go back to 1, or the next spawn would be refused for the mesh's group and
    // would say nothing about the empty projection.
    floor->RenderGroup = 1;
    // The square around (50, 50) begins at 49.5, far beyond the floor's edge at 10. The mesh
    // itself is acceptable here; the spawn fails because no triangle is left.
    auto far = SpawnAt(floor.get(), 50, 50, &ok);
    EXPECT_FALSE(ok) << "nothing under the decal";
    EXPECT_EQ(0, far->vertexCount);
    // A flat spawn matrix or non-finite input makes nothing.
    Decal flat(&effect);
    Matrix zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_FALSE(flat.Spawn(floor.get(), zero));
    Decal nan(&effect);
    EXPECT_FALSE(nan.Spawn(floor.get(), Vector(NAN, 0, 0), Vector(0, 1, 0)));
    EXPECT_EQ(0, nan.vertexCount);
}

TEST_F(DecalTest, DepthAndBackFacesLimitWhatIsProjected)
{
    // A box from y = -1 to 0: without a depth the decal reaches its bottom
    // too; with ZScale only the top; culling keeps the faces turned to it.
    std::unique_ptr<WorldMesh> box(worldtest::MakeBox("box", Vector(-5, -1, -5), Vector(5, 0, 5)));
    effect.lifeTime = 0;
    auto deep = SpawnAt(box.get(), 0, 0);
    bool bottom = false;
    // The side walls at 5 and -5 lie outside the decal's square, so its vertices are at y = 0 or y
    // = -1. Halfway between them, -0.5 tells the two faces apart.
    for (int i = 0; i < deep->vertexCount; ++i)
        bottom |= deep->vertices[i].pos.y < -0.5f;
    EXPECT_TRUE(bottom) << "ZScale 0 reaches every depth";

    // A depth of 0.5 ends well above the bottom at y = -1.
    effect.depthScale = 0.5f;
    auto shallow = SpawnAt(box.get(), 0, 0);
    ASSERT_GT(shallow->vertexCount, 0);
    for (int i = 0; i < shallow->vertexCount; ++i)
        EXPECT_NEAR(0, shallow->vertices[i].pos.y, 1e-4f);

    // The depth is made unlimited again, so that what removes the bottom below can only be the
    // culling.
    effect.depthScale = 0;
    // The first spawn, with the effect's default, kept the bottom face, while with 0 it is
    // dropped: 0 is the value that turns culling on.
    effect.cullBackFaces = 0;
    auto culled = SpawnAt(box.get(), 0, 0);
    ASSERT_GT(culled->vertexCount, 0);
    for (int i = 0; i < culled->vertexCount; ++i)
        EXPECT_NEAR(0, culled->vertices[i].pos.y, 1e-4f) << "the bottom faces away";
}

TEST_F(DecalTest, ASecondSpawnOnAnAdoptedDecalKeepsNoGeometry)
{
    std::unique_ptr<WorldMesh> floor(Floor(10, 1));
    auto d = SpawnAt(floor.get(), 0, 0);
    ASSERT_GT(d->vertexCount, 0);
    // A second Spawn still returns true, so true does not promise geometry. The vertices of the
    // first spawn are gone as well.
    EXPECT_TRUE(d->Spawn(floor.get(), Vector(1, 0, 1), Vector(0, 1, 0)));
    EXPECT_EQ(0, d->vertexCount);
    // Row 3 of the matrix holds the translation. The first spawn was at x = 0, so a 1 shows that
    // the second one replaced the matrix.
    EXPECT_FLOAT_EQ(1.0f, d->GetSpawnMatrix().m[3][0]);
}

// LifeTime 10, DecayTime 2, stay factor 1: full colour until 8 s, half at
// 9 s, gone after 10 s.
TEST_F(DecalTest, ItAgesFadesAndDeletesItself)
{
    // Ageing depends on settings of the engine's graphics device, KeepDecals and DecalsStayTime,
    // so both objects must exist before the first Tick.
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    GEngine->graphics->DecalsStayTime = 1.0f;
    World world;
    auto* d = new Decal(&effect);
    world.AddEntity(d);
    // The world deletes the decal during this test, so the id is taken while the pointer is still
    // good and serves for the lookup afterwards.
    const int id = d->Id;
    struct Step
    {
        float to;
        uint32_t color;
    };
    float t = 0;
    // Tick takes elapsed time, hence the difference s.to - t. In the last 2 s the four colour
    // bytes shrink together: at 9 s, 255 * 1 / 2 = 127.5 becomes 0x7F, and at 9.5 s, 255 * 0.5 / 2
    // = 63.75 becomes 0x3F.
    for (Step s : {Step{4, 0xFFFFFFFFu}, Step{8, 0xFFFFFFFFu}, Step{9, 0x7F7F7F7Fu}, Step{9.5f, 0x3F3F3F3Fu}})
    {
        d->Tick(s.to - t);
        t = s.to;
        EXPECT_EQ(s.color, d->color) << "at " << t;
    }
    // With 0.5 s still left, this pass must not remove the decal.
    world.DeleteDelayedEntities();
    ASSERT_EQ(d, world.GetEntityByIndex(id));
    // This takes the age to 10.1 s. Tick does not delete the decal on the spot, so its colour can
    // still be read; the next DeleteDelayedEntities does that.
    d->Tick(0.6f);
    EXPECT_EQ(0u, d->color);
    world.DeleteDelayedEntities();
    EXPECT_EQ(nullptr, world.GetEntityByIndex(id)) << "deleted after its life";

    // Kept decals do not age unless they animate; a stay factor of 2 ages
    // twice as fast.
    Decal kept(&effect);
    GEngine->graphics->KeepDecals = true;
    kept.Tick(100);
    EXPECT_FLOAT_EQ(10.0f, kept.timeLeft);
    DecalEffect animated;
    animated.lifeTime = 10;
    animated.fps = 5;
    Decal moving(&animated);
    moving.Tick(3);
    EXPECT_FLOAT_EQ(7.0f, moving.timeLeft);
    GEngine->graphics->KeepDecals = false;
    GEngine->graphics->DecalsStayTime = 2.0f;
    kept.Tick(1);
    // One second at factor 2 takes 2 from the 10 left. This also shows that the Tick(100) above
    // took nothing.
    EXPECT_FLOAT_EQ(8.0f, kept.timeLeft);

    // LifeTime 0: permanent, never ages.
    DecalEffect forever;
    forever.lifeTime = 0;
    Decal p(&forever);
    EXPECT_EQ(1, p.permanent);
    // KeepDecals is off again by now, so the decal stays at full colour because it is permanent.
    p.Tick(1000);
    EXPECT_EQ(0xFFFFFFFFu, p.color);

    // The device is deleted and its pointer cleared before the engine goes, so the engine's
    // destruction meets no dangling pointer.
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}

TEST_F(DecalTest, TheWorldMakesDecalsOnlyWithAGraphicsDeviceAndBelowTheLimit)
{
    GEngine = new VyxSystem;
    {
        // The world has its own scope so that it is gone before the device and the engine are
        // deleted below.
        World world;
        EXPECT_EQ(nullptr, world.CreateEntity(EntityKindDecal, "hole", "", 1, false, -1)) << "no graphics device";
        GEngine->graphics = new GraphicsDevice;
        // The count covers living decals wherever they are, including those in no world, so the
        // test compares with the starting count and not with zero.
        const int before = Decal::GetDecalCount();
        std::vector<std::unique_ptr<Decal>> many;
        while (Decal::GetDecalCount() < 768)
            many.push_back(std::make_unique<Decal>(&effect));
        // The limit is checked before the new decal is counted: at 768 one more is made, and at
        // 769 creation returns null.
        Entity* e = world.CreateEntity(EntityKindDecal, "hole", "mark", 2, false, -1);
        ASSERT_NE(nullptr, e) << "with exactly 768 it is made";
        EXPECT_EQ(EntityKindDecal, e->Kind);
        EXPECT_STREQ("hole", e->ResourceName.AsChar());
        EXPECT_STREQ("mark", e->GetName().AsChar());
        EXPECT_TRUE(e->Flags & EntityFlagRunTime);
        EXPECT_FLOAT_EQ(2.0f, static_cast<Decal*>(e)->decalScale);
        EXPECT_EQ(769, Decal::GetDecalCount());
        EXPECT_EQ(nullptr, world.CreateEntity(EntityKindDecal, "hole", "", 1, false, -1)) << "769 exist";
        // This decal belongs to the world and the others to the vector, so both must let go before
        // the count can return to its start.
        world.DeleteEntity(e);
        many.clear();
        EXPECT_EQ(before, Decal::GetDecalCount());
    }
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}

TEST_F(DecalTest, TheSaveRecordComesBackWithItsVertices)
{
    std::unique_ptr<WorldMesh> floor(Floor(10, 2));
    World world;
    auto* d = new Decal(&effect);
    d->ResourceName = String("hole");
    world.AddEntity(d);
    ASSERT_TRUE(d->Spawn(floor.get(), Vector(1, 0, 1), Vector(0, 1, 0)));
    floor->children.Clear(); // the floor is not in this world
    // The link is cut on the decal's side too, since a decal with a parent would save that
    // parent's id in its record.
    d->parent = nullptr;
    // A fresh decal of this effect has colour 0xFFFFFFFF and 10 s left, so these values can reach
    // the loaded decal only through the record.
    d->color = 0x80808080u;
    d->timeLeft = 3.5f;
    MemWriter w;
    ASSERT_TRUE(d->SaveEntity(&w.file));
    std::string bytes = w.Bytes();

    MemReader r(bytes);
    EntityCreationHeader header;
    // SaveEntity writes the creation header in front of the record, and LoadEntity expects the
    // file to stand behind it. The header therefore has to be read first.
    ASSERT_TRUE(header.Read(&r.file));
    EXPECT_EQ(EntityKindDecal, header.kind);
    EXPECT_STREQ("hole", header.resourceName.AsChar());
    Decal back(&effect);
    ASSERT_TRUE(back.LoadEntity(&r.file));
    EXPECT_EQ(d->vertexCount, back.vertexCount);
    EXPECT_EQ(0x80808080u, back.color);
    EXPECT_FLOAT_EQ(3.5f, back.timeLeft);
    for (int i = 0; i < d->vertexCount; ++i)
    {
        EXPECT_EQ(d->vertices[i].pos, back.vertices[i].pos);
        EXPECT_FLOAT_EQ(d->vertices[i].uv.u, back.vertices[i].uv.u);
    }
    EXPECT_FLOAT_EQ(d->LocalBox.max.x, back.LocalBox.max.x);

    // Cut anywhere, the record is refused.
    for (size_t cut : {size_t(2), bytes.size() / 2, bytes.size() - 1})
    {
        // Cut at 2, the data ends inside the header's 4-byte kind, and && then skips LoadEntity.
        // Cut at size - 1, one byte is missing at the very end. In both cases the decal must stay
        // empty.
        std::string part = bytes.substr(0, cut);
        MemReader pr(part);
        EntityCreationHeader h;
        Decal other(&effect);
        EXPECT_FALSE(h.Read(&pr.file) && other.LoadEntity(&pr.file)) << cut;
        EXPECT_EQ(0, other.vertexCount);
    }
}

// The fields after the common record, written by hand: a bad vertex count,
// a non-finite number or a texture name leaving its folder is refused.
TEST_F(DecalTest, DamagedRecordsAreRefused)
{
    Decal source(&effect);
    MemWriter common;
    // The qualified call bypasses Decal's own SaveEntity and writes just the common part, which
    // record() then wraps in decal fields.
    ASSERT_TRUE(source.Entity::SaveEntity(&common.file));
    auto record = [&](const std::string& texture, float timeLeft, int32_t count, float x) {
        MemWriter w;
        const uint16_t magic = Decal::EntityMagic;
        w.file.Write(&magic, 2);
        const std::string c = common.Bytes();
        w.file.Write(c.data(), int(c.size()));
        // The length counts the closing zero: "holes/a" is written as 8 and eight bytes, an empty
        // name as 1 and a single zero byte.
        const uint32_t n = uint32_t(texture.size() + 1);
        w.file.Write(&n, 4);
        w.file.Write(texture.c_str(), int(n));
        const float one = 1;
        const uint32_t colour = ~0u;
        const uint8_t perm = 0;
        w.file.Write(&one, 4);
        w.file.Write(&colour, 4);
        w.file.Write(&timeLeft, 4);
        w.file.Write(&perm, 1);
        for (int i = 0; i < 16; ++i)
            w.file.Write(&one, 4);
        w.file.Write(&count, 4);
        // Counts of 127 and 129 get their full vertices, so those records are refused for the
        // count and not for ending early. A negative count writes none.
        for (int i = 0; i < (count > 0 && count < 200 ? count : 0); ++i)
        {
            const float v[3] = {x, 0, 0};
            w.file.Write(v, 12);
            w.file.Write(&colour, 4);
            w.file.Write(&one, 4);
            w.file.Write(&one, 4);
        }
        return w.Bytes();
    };
    struct Case
    {
        const char* why;
        std::string bytes;
        bool good;
    };
    // 129 is 43 whole triangles, so the limit alone refuses it; 4 is within the limit but leaves
    // one vertex over. 127 breaks both rules.
    const std::vector<Case> cases = {
        {"good", record("", 1, 3, 1), true},
        {"with texture", record("holes/a", 1, 6, 1), true},
        {"too many vertices", record("", 1, 129, 1), false},
        {"127 vertices", record("", 1, 127, 1), false},
        {"negative count", record("", 1, -3, 1), false},
        {"not whole triangles", record("", 1, 4, 1), false},
        {"no number time", record("", NAN, 3, 1), false},
        {"no number position", record("", 1, 3, INFINITY), false},
        {"texture outside", record("../../x", 1, 3, 1), false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string b = c.bytes;
        MemReader r(b);
        Decal d(&effect);
        EXPECT_EQ(c.good, d.LoadEntity(&r.file));
        if (!c.good)
        {
            // A refusal must leave no vertices, even where the count itself was fine, as in the
            // record whose position is infinite.
            EXPECT_EQ(0, d.vertexCount);
        }
    }
}
} // namespace
