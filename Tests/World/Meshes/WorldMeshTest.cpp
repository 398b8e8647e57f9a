/*
 * The tests check how a WorldMesh takes flags from its name, how its mesh and entity records
 * survive saving and loading, and how its boxes, fades and warp drawing are worked out. Most
 * records go through memory: a mesh is saved into a MemWriter, the bytes are altered if the case
 * calls for it, and a MemReader feeds them to a fresh mesh. A refused record must leave the
 * receiving mesh as it was. The warp test alone needs the global engine, which it builds around a
 * recording device and takes down again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Scene/View.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/WorldTestSupport.h"

using namespace worldtest;

TEST(WorldMeshFlags, NameTokensSetFlagsAndRenderGroup)
{
    // Tokens add up: the last name sets four separate bits. Matching regards case, so "Water" gets
    // nothing, and "lake_vtfwater" gets its own bit without the one for plain water, though its
    // name contains that word too. A decal changes just the render group.
    struct Case
    {
        char const* name;
        uint32_t flags;
        int renderGroup;
    } const cases[] = {
        {"window_trans_2sided", 0x2 | 0x8000000, 4},
        {"nodrawphys", 0x1048 | 0x800004, 1},
        {"Water", 0, 1},
        {"lake_water", 0x4000000, 4},
        {"lake_vtfwater", 0x40000000, 4},
        {"floor_decal", 0, 2},
        {"tele_noclip_atest_nolight", 0x400000 | 0x200000 | 0x10000000 | 0x100000, 1},
    };
    for (const Case& c : cases)
    {
        WorldMesh m;
        // Clears whatever a new mesh starts with, so the comparison sees just the bits that come
        // from the name.
        m.Flags = 0;
        m.SetName(String(c.name));
        m.SetupFlags();
        EXPECT_EQ(c.flags, m.Flags) << c.name;
        EXPECT_EQ(c.renderGroup, m.RenderGroup) << c.name;
    }
    // Water bounds come from the vertices; vtfwater computes none.
    std::unique_ptr<WorldMesh> lake(MakeBox("lake_water", Vector(-1, 0, -2), Vector(3, 1, 4)));
    lake->SetupFlags();
    // Slot 0 is the smallest x and slot 3 the largest z; the box runs from -1 to 3 in x and from
    // -2 to 4 in z.
    EXPECT_EQ(-1.0f, lake->xzBounds[0]);
    EXPECT_EQ(4.0f, lake->xzBounds[3]);
    std::unique_ptr<WorldMesh> vtf(MakeBox("lake_vtfwater", Vector(-1, 0, -2), Vector(3, 1, 4)));
    vtf->SetupFlags();
    EXPECT_EQ(3.4028235e38f, vtf->xzBounds[0]);
}

namespace
{
// Saves the mesh and returns the raw bytes. Saving is expected to succeed even for a mesh whose
// contents a loader will refuse, which the damage cases use to make their records.
std::string Record(WorldMesh& m)
{
    MemWriter w;
    EXPECT_EQ(1, m.SaveMesh(&w.file));
    return w.Bytes();
}
} // namespace

// An NTU vertex is kept as stored; the fourth word of a TU2 vertex is read
// as a real and kept as its whole number, which a package written again
// carries.
TEST(WorldMeshRecord, RoundTripKeepsNTUVerticesAndTruncatesTheTU2FourthWord)
{
    // The conversion cuts toward zero, so -1.45 becomes -1 and not -2. NaN and values beyond a
    // signed 32-bit integer need explicit handling, since a plain C++ cast of them is undefined:
    // NaN gives 0 and infinity the largest integer.
    struct Word
    {
        uint32_t stored;
        uint32_t tu2; // what a TU2 record keeps
    } const words[] = {
        {0x40380000u, 2u},                     // 2.875
        {0xBFB9999Au, uint32_t(-1)},           // -1.45
        {0x3F800000u, 1u},                     // 1.0, what the vertex buffer writes
        {0x7FC00000u, 0u},                     // NaN
        {0x7F800000u, 0x7FFFFFFFu},            // +infinity: the largest
        {0xDF000000u, 0x80000000u},            // -2^31 exactly
        {0x00000005u, 0u},                     // a small integer's bits: a tiny real
    };
    constexpr int rows = int(sizeof words / sizeof words[0]);
    for (bool ntu : {true, false})
    {
        SCOPED_TRACE(ntu ? "NTU" : "TU2");
        std::unique_ptr<WorldMesh> source(MakeBox("crate", Vector(0, 0, 0), Vector(1, 2, 3), ntu));
        // A box has eight vertices and each row takes one. The vertex left over keeps the word it
        // was made with.
        static_assert(rows <= 8);
        for (int i = 0; i < rows; ++i)
            source->vertices[i].col.color = words[i].stored;
        source->SetupTangents();
        std::string bytes = Record(*source);
        MemReader r(bytes);
        WorldMesh m;
        ASSERT_EQ(1, m.LoadMesh(&r.file));
        EXPECT_STREQ("crate", m.GetName().AsChar());
        EXPECT_EQ(ntu, (m.Flags & WorldMesh::FlagNTU) != 0);
        ASSERT_EQ(8, m.vertices.count);
        for (int i = 0; i < 8; ++i)
        {
            const MeshVertex& a = source->vertices[i];
            const MeshVertex& b = m.vertices[i];
            // Comparing bytes is stricter than comparing floats, as it would also notice 0 turning
            // into -0.
            EXPECT_EQ(0, std::memcmp(&a.pos, &b.pos, sizeof a.pos)) << i;
            EXPECT_EQ(0, std::memcmp(&a.col.uv, &b.col.uv, 2 * sizeof(TexCoord))) << i;
            const uint32_t expected = i < rows && !ntu ? words[i].tu2 : a.col.color;
            EXPECT_EQ(expected, b.col.color) << i;
        }
        EXPECT_EQ(36, m.indices.count);
        EXPECT_EQ(1000.0f, m.submeshes[0].colorLayer.tile.u);
        EXPECT_EQ(500.0f, m.submeshes[0].blendLayer.tile.v);
        EXPECT_STREQ("stone", m.submeshes[0].textureName.AsChar());
        if (!ntu)
        {
            EXPECT_STREQ("black", m.lightMapName.AsChar());
        }
        // Written again, the record carries the words as loaded (after the
        // magic, the name "crate", the matrix, the format and the count).
        std::string again = Record(m);
        // The sum is 86: magic, name length, five letters and a terminator, matrix, format, count.
        // Each vertex takes 32 bytes with the word 12 bytes in, after the position, so the first
        // word is at 98. A name of another length would shift all of this.
        constexpr size_t firstVertex = 4 + 4 + 6 + 64 + 4 + 4;
        for (int i = 0; i < 8; ++i)
        {
            uint32_t word;
            std::memcpy(&word, &again[firstVertex + 32 * size_t(i) + 12], 4);
            EXPECT_EQ(m.vertices[i].col.color, word) << i;
        }
        // Once the loader's tile values and words are in place, the record
        // stays the same bytes.
        MemReader r2(again);
        WorldMesh m2;
        ASSERT_EQ(1, m2.LoadMesh(&r2.file));
        std::string third = Record(m2);
        MemReader r3(third);
        WorldMesh m3;
        ASSERT_EQ(1, m3.LoadMesh(&r3.file));
        EXPECT_EQ(third, Record(m3));
    }
}

TEST(WorldMeshRecord, DamagedRecordsAreRefusedWhole)
{
    // The box has vertices 0 to 7 and 36 indices. So 8 is the first index outside, removing one
    // leaves 35, which 3 doesn't divide, and 13 triangles would need 39. An array of normals or
    // tangents must match the vertices; one entry for eight is refused.
    struct Case
    {
        char const* what;
        std::function<void(WorldMesh&)> damage;
    } const cases[] = {
        {"index outside the vertices", [](WorldMesh& m) { m.indices[5] = 8; }},
        {"index count not a triangle list", [](WorldMesh& m) { m.indices.RemoveLast(); }},
        {"submesh past the indices", [](WorldMesh& m) { m.submeshes[0].primitiveCount = 13; }},
        {"normals short of the vertices", [](WorldMesh& m) { m.normals.Add(Vector(0, 1, 0)); }},
        {"tangents short of the vertices", [](WorldMesh& m) { m.tangents.Add(Vector(0, 1, 0)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<WorldMesh> bad(MakeBox("crate", Vector(0, 0, 0), Vector(1, 1, 1)));
        c.damage(*bad);
        std::string bytes = Record(*bad);
        MemReader r(bytes);
        WorldMesh m;
        // The name comes early in a record, before the broken part. Finding "before" still there
        // shows that nothing is stored in the mesh until the whole record has passed.
        m.SetName(String("before"));
        EXPECT_EQ(0, m.LoadMesh(&r.file));
        EXPECT_STREQ("before", m.GetName().AsChar());
        EXPECT_EQ(0, m.vertices.count);
    }

    std::unique_ptr<WorldMesh> good(MakeBox("crate", Vector(0, 0, 0), Vector(1, 1, 1)));
    const std::string bytes = Record(*good);
    // Tries every shorter length, from no bytes to one short of the whole, so the cut falls inside
    // every field and array once.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        std::string cut = bytes.substr(0, n);
        MemReader r(cut);
        WorldMesh m;
        EXPECT_EQ(0, m.LoadMesh(&r.file)) << n;
        EXPECT_EQ(0, m.vertices.count) << n;
    }
    // Wrong magic; a vertex count past 65535 (room for it or not).
    std::string wrong = bytes;
    wrong[0] = 0;
    MemReader rw(wrong);
    WorldMesh mw;
    EXPECT_EQ(0, mw.LoadMesh(&rw.file));

    WorldMesh many;
    many.SetName(String("big"));
    // One past the limit. The vertices are really written, so this record isn't refused for
    // running out of bytes.
    many.vertices.Resize(65536);
    std::string big = Record(many);
    MemReader rb(big);
    WorldMesh mb;
    EXPECT_EQ(0, mb.LoadMesh(&rb.file));
}

TEST(WorldMeshRecord, OldMagicReadsNormalsOnly)
{
    std::unique_ptr<WorldMesh> source(MakeBox("old", Vector(0, 0, 0), Vector(1, 1, 1), false));
    source->normals.Resize(8);
    std::string bytes = Record(*source);
    const uint32_t old = WorldMesh::OldMeshMagic;
    std::memcpy(&bytes[0], &old, 4);
    // The old layout has a normals array where the new one has tangent
    // bases: replace the (empty) bases by the normals.
    std::string nameAndHeader = bytes.substr(0, 4 + 4 + 4 + 64 + 4 + 4 + 8 * 32);
    std::string rest = bytes.substr(nameAndHeader.size() + 4);
    const uint32_t eight = 8;
    std::string normals(reinterpret_cast<char const*>(&eight), 4);
    // Eight normals of three floats each, 96 zero bytes, to go with the count of 8 in front of
    // them.
    normals.append(8 * 12, '\0');
    std::string rebuilt = nameAndHeader + normals + rest;
    MemReader r(rebuilt);
    WorldMesh m;
    ASSERT_EQ(1, m.LoadMesh(&r.file));
    EXPECT_EQ(8, m.normals.count);
    EXPECT_EQ(0, m.tangentBases.count);
}

TEST(WorldMeshEntityRecord, RoundTripsPositionAndNames)
{
    WorldMesh source;
    source.SetName(String("crate"));
    source.ResourceName = String("Maps/items.dat");
    source.Position = Vector(1, 2, 3);
    source.Rotation = Quaternion(0, 1, 0, 0);
    source.normalMapName = String("bump");
    MemWriter w;
    ASSERT_TRUE(source.SaveEntity(&w.file));
    std::string bytes = w.Bytes();
    MemReader r(bytes);
    EntityCreationHeader header;
    // The header comes first in the record, and reading it moves the file on to where LoadEntity
    // starts. Kind and resource name are therefore checked on the header.
    ASSERT_TRUE(header.Read(&r.file));
    EXPECT_EQ(1, header.kind);
    EXPECT_STREQ("Maps/items.dat", header.resourceName.AsChar());
    WorldMesh m;
    ASSERT_TRUE(m.LoadEntity(&r.file));
    EXPECT_EQ(Vector(1, 2, 3), m.Position);
    EXPECT_EQ(Quaternion(0, 1, 0, 0), m.Rotation);
    EXPECT_STREQ("bump", m.normalMapName.AsChar());
    // Ending exactly at the end means the reader consumes as much as the writer wrote; a mismatch
    // would shift whatever entity came next in a file.
    EXPECT_EQ(r.file.GetSize(), r.file.Tell());
}

TEST(WorldMeshGeometry, BoxesCentringAndFades)
{
    WorldMesh empty;
    empty.RecomputeBox();
    // Without vertices the box stays inside out, with the smallest corner at the largest float.
    // Such a box has no point to pick, and the random point falls back to the origin.
    EXPECT_EQ(3.4028235e38f, empty.WorldBox.min.x);
    EXPECT_EQ(-3.4028235e38f, empty.WorldBox.max.x);
    EXPECT_EQ(Vector(0, 0, 0), empty.GetRandomPoint());

    std::unique_ptr<WorldMesh> box(MakeBox("b", Vector(2, 2, 2), Vector(4, 6, 8)));
    const Vector c = box->CenterGeometry();
    // The centre of (2,2,2) and (4,6,8). It is returned because the vertices have been moved by
    // it: the box now runs from (-1,-2,-3) to (1,2,3), and scaling by 2 takes its upper corner to
    // (2,4,6).
    EXPECT_EQ(Vector(3, 4, 5), c);
    EXPECT_EQ(Vector(-1, -2, -3), box->WorldBox.min);
    EXPECT_TRUE(box->Flags & EntityFlagCentred);
    box->PreScale(2.0f);
    EXPECT_EQ(Vector(2, 4, 6), box->WorldBox.max);

    WorldMesh weights;
    // Both weights are whole multiples of 1/256, here 231/256, so floats hold them exactly and an
    // exact comparison works.
    EXPECT_EQ(0.90234375f, weights.packedLightWeights);
    weights.SetupLightWeights(false, 0, 0);
    EXPECT_EQ(1.0f / 256.0f, weights.packedLightWeights);

    World world;
    world.FarClipDistance = 1000.0f;
    WorldMesh fade;
    fade.world = &world;
    // With a far clip of 1000 the values fit 1 - (depth - 240) / 560: 520 gives 1 - 280/560 = 0.5,
    // and 720 gives 1 - 480/560 = 1/7. Nearer than 240 the fade stays at 1, and far beyond 720 it
    // stays at 1/7 instead of reaching 0.
    struct Case
    {
        float depth, fade;
    } const cases[] = {{100, 1.0f}, {240, 1.0f}, {520, 0.5f}, {720, 1.0f / 7.0f}, {5000, 1.0f / 7.0f}};
    for (const Case& k : cases)
    {
        fade.viewDepth = k.depth;
        EXPECT_NEAR(k.fade, fade.FadeFarObjects(), 1e-6f) << k.depth;
    }
    // The mesh was pointed at the world but not added to it, so the link is removed before either
    // is destroyed.
    fade.world = nullptr;
}

// The warp pass gives vertex constant 11 the inverse of twice the box's half
// diagonal, then half of each of the view's two warp values.
TEST(WorldMeshWarp, TheWarpPassPassesHalfTheViewsWarpValues)
{
    struct WarpDevice : NullRenderDevice
    {
        StreamId CreateStream(void const*, VertexFormat, int, int) override { return ++streams; }
        int32_t SetVertexShaderConstantF(int reg, float const* v, int count) override
        {
            // Records a write to constant 11 when it is sent by itself; a larger block that
            // happened to cover that register would not be noticed.
            if (reg == 11 && count == 1)
                c11.assign(v, v + 4);
            return 0;
        }
        void Draw(int, int, int, int, int, int) override { ++draws; }
        StreamId streams = 0;
        std::vector<float> c11;
        int draws = 0;
    } device;
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    GEngine->graphics->device = &device;
    View* view = GEngine->graphics->CreateView();
    GEngine->graphics->SetViewAsActive(view);
    view->WarpValues[0] = 0.3f;
    view->WarpValues[1] = -0.8f;
    Material warp;
    warp.PassCount = 1;
    // The shader is a static shared by all meshes and is about to point at a local material, so
    // the old value is kept to be put back.
    Material* const before = WorldMesh::WarpShader;
    WorldMesh::WarpShader = &warp;
    {
        std::unique_ptr<WorldMesh> glass(MakeBox("pane_glass", Vector(0, 0, 0), Vector(3, 4, 0)));
        glass->SetupTangents();
        glass->Flags &= ~uint32_t(WorldMesh::FlagNoResources);
        glass->primitiveKind = 1;
        glass->Draw(&device, WorldMesh::PassWarp);
        ASSERT_EQ(4u, device.c11.size());
        // The box is 3 by 4, its diagonal 5 and half of that 2.5, so the first value is 1 / (2 *
        // 2.5) = 0.2.
        EXPECT_FLOAT_EQ(0.5f / 2.5f, device.c11[0]);
        EXPECT_FLOAT_EQ(0.15f, device.c11[1]);
        EXPECT_FLOAT_EQ(-0.4f, device.c11[2]);
        EXPECT_FLOAT_EQ(0.0f, device.c11[3]);
        EXPECT_EQ(1, device.draws);
        // The stream numbers are just the test device's counter. They are cleared before the mesh
        // goes out of scope, so that its destructor finds no streams to release.
        glass->vertexStream = glass->vertexStream2 = glass->indexStream = -1;
    }
    WorldMesh::WarpShader = before;
    // The device is a local variable, so it is detached before the graphics object that refers to
    // it is deleted.
    GEngine->graphics->device = nullptr;
    delete GEngine->graphics;
    delete GEngine;
    GEngine = nullptr;
}
