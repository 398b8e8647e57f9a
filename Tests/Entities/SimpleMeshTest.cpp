/*
 * Exercises a mesh's binary save and load, its vertex range calculation, its texture naming, and
 * the device calls it makes when rendered. The serialisation tests start from one small valid
 * mesh, write it to memory, sometimes spoil the mesh or its bytes, and load the result into a
 * fresh mesh. The render tests put a recording device behind the global engine object, so that a
 * draw can be checked as an ordered list of strings. The engine, its graphics object and the
 * device must be wired together before a mesh is rendered, which the fixture does around each
 * test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Entities/SimpleMesh.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// The smallest mesh the tests need: three vertices, indices 0, 1, 2 and one submesh of one
// primitive. Two of its names carry a directory and an extension so that a load has something to
// strip. The submesh's vertex range is not set here, so tests that rely on it must get it from
// Load or Init.
SimpleMesh Triangle()
{
    SimpleMesh m;
    m.extraName = String("extra");
    m.lightMapName = String("maps/light.dds");
    m.vertices.Add(MeshVertex(Vector(0, 0, 0), Vector(0, 1, 0), TexCoord(0, 0)));
    m.vertices.Add(MeshVertex(Vector(1, 0, 0), Vector(0, 1, 0), TexCoord(1, 0)));
    m.vertices.Add(MeshVertex(Vector(0, 0, 1), Vector(0, 1, 0), TexCoord(0, 1)));
    m.indices.Add(0);
    m.indices.Add(1);
    m.indices.Add(2);
    Submesh s;
    s.textureName = String("textures/rock.tga");
    s.primitiveCount = 1;
    m.submeshes.Add(s);
    return m;
}

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns a string. A failed save is therefore reported, yet the bytes written so
// far still go to the caller.
std::string Block(const SimpleMesh& m)
{
    MemWriter w;
    EXPECT_TRUE(m.Save(&w.file));
    return w.Bytes();
}
} // namespace

TEST(SimpleMeshBlock, RoundTripsAndStripsPathsFromNames)
{
    std::string bytes = Block(Triangle());
    MemReader r(bytes);
    SimpleMesh m;
    ASSERT_TRUE(m.Load(&r.file));
    EXPECT_STREQ("extra", m.extraName.AsChar());
    EXPECT_STREQ("light", m.lightMapName.AsChar());
    ASSERT_EQ(1, m.submeshes.count);
    EXPECT_STREQ("rock", m.submeshes[0].textureName.AsChar());
    EXPECT_EQ(3, m.vertices.count);
    EXPECT_EQ(0, m.submeshes[0].lowestVertex);
    // Indices 0 to 2 touch three vertices, so the range is lowest 0, span 3, though Triangle never
    // set it.
    EXPECT_EQ(3, m.submeshes[0].vertexSpan);
}

TEST(SimpleMeshBlock, TangentsAreSkippedAndMadeAgain)
{
    SimpleMesh source = Triangle();
    source.MakeTangents();
    ASSERT_EQ(3, source.tangents.count);
    // The tail sits directly after the block. Reading it back whole proves that Load stepped over
    // exactly the saved tangents, neither leaving some behind nor running on into what follows.
    std::string bytes = Block(source) + "tail";
    MemReader r(bytes);
    SimpleMesh m;
    ASSERT_TRUE(m.Load(&r.file));
    EXPECT_EQ(0, m.tangents.count);
    char tail[4];
    ASSERT_EQ(4, r.file.Read(tail, 4));
    EXPECT_EQ(0, std::memcmp(tail, "tail", 4));
    m.MakeTangents();
    // The u coordinate grows from 0 to 1 as x goes from 0 to 1, so the tangent points along x.
    EXPECT_NEAR(1.0f, m.tangents[0].x, 1e-6f);
}

TEST(SimpleMeshBlock, DamagedBlocksLeaveTheMeshAsItWas)
{
    const std::string good = Block(Triangle());
    // Each damage is done to a valid mesh before saving, so the block is well formed in length but
    // its contents disagree: index 3 with vertices 0 to 2, two triangles needing six indices where
    // three exist, or one normal for three vertices.
    struct Case
    {
        char const* what;
        std::function<void(SimpleMesh&)> damage;
    } const cases[] = {
        {"index outside the vertices", [](SimpleMesh& m) { m.indices[2] = 3; }},
        {"submesh past the indices", [](SimpleMesh& m) { m.submeshes[0].primitiveCount = 2; }},
        {"negative first index", [](SimpleMesh& m) { m.submeshes[0].firstIndex = -1; }},
        {"normals short of the vertices", [](SimpleMesh& m) { m.normals.Add(Vector(0, 1, 0)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SimpleMesh bad = Triangle();
        c.damage(bad);
        std::string bytes = Block(bad);
        MemReader r(bytes);
        SimpleMesh m;
        // A name set beforehand shows whether a refused load overwrote anything, which an empty
        // mesh could not show.
        m.extraName = String("before");
        EXPECT_FALSE(m.Load(&r.file));
        EXPECT_STREQ("before", m.extraName.AsChar());
        EXPECT_EQ(0, m.vertices.count);
    }
    // Every proper prefix of a good block, from no bytes to one byte short, must be refused with
    // no submeshes left behind.
    for (size_t n = 0; n < good.size(); ++n)
    {
        std::string cut = good.substr(0, n);
        MemReader r(cut);
        SimpleMesh m;
        EXPECT_FALSE(m.Load(&r.file)) << n;
        EXPECT_EQ(0, m.submeshes.count);
    }
    // A count that asks for more than the file holds is refused before any
    // allocation.
    std::string huge = good;
    const uint32_t big = 0x7fffffff;
    // The offset is 33: the 6 and 15 are "extra" and "maps/light.dds" with their terminators, the
    // latter still with its path. Changing either name in Triangle, or the block's layout, moves
    // the count and this sum must follow.
    std::memcpy(&huge[4 + 6 + 4 + 15 + 4], &big, 4); // the submesh count
    MemReader r(huge);
    SimpleMesh m;
    EXPECT_FALSE(m.Load(&r.file));
}

TEST(SimpleMeshInit, RangesComeFromTheStripWhenThereIsOne)
{
    SimpleMesh m = Triangle();
    m.submeshes[0].lowestVertex = 9;
    m.indices.Clear();
    m.Init(); // no indices at all: unchanged
    EXPECT_EQ(9, m.submeshes[0].lowestVertex);
    m.indices.Add(0);
    m.stripIndices.Add(1);
    m.stripIndices.Add(2);
    m.Init();
    EXPECT_EQ(1, m.submeshes[0].lowestVertex);
    // The strip holds 1 and 2, giving lowest 1 and span 2 - 1 + 1 = 2. Had the plain index 0 been
    // used, the lowest would be 0.
    EXPECT_EQ(2, m.submeshes[0].vertexSpan);
}

TEST(SimpleMeshNames, SetTextureNameKinds)
{
    SimpleMesh m;
    m.SetTextureName(3, String("x"));
    EXPECT_EQ(0u, m.textureNameFlags);
    m.SetTextureName(2, String("n"));
    m.SetTextureName(4, String("c"));
    m.SetTextureName(1, String("b"));
    // Kinds 1, 2 and 4 each add their own bit, 1 + 2 + 4 = 7, whatever the order of the calls;
    // kind 3 above left the flags at 0 instead of counting as 1 and 2 together.
    EXPECT_EQ(7u, m.textureNameFlags);
    EXPECT_STREQ("n", m.normalMapName.AsChar());
    EXPECT_STREQ("c", m.cubeMapName.AsChar());
    EXPECT_STREQ("b", m.blendMask.name.AsChar());
}

// With normals (the two-coordinate-set layout) the word after each position
// is read as a real and kept as its whole number; without, the vertex is
// copied byte for byte.
TEST(SimpleMeshBlock, TheWordAfterThePositionIsTruncatedOnlyWithNormals)
{
    // Copies the float's bit pattern into an integer without converting its value.
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return u;
    };
    for (bool withNormals : {false, true})
    {
        SCOPED_TRACE(withNormals ? "normals" : "no normals");
        SimpleMesh source = Triangle();
        const uint32_t words[3] = {bits(2.9f), bits(-2.9f), bits(0.5f)};
        for (int i = 0; i < 3; ++i)
        {
            source.vertices[i] = MeshVertex(source.vertices[i].pos, words[i], TexCoord(0.25f, 0.5f), TexCoord(1, 2));
            if (withNormals)
                source.normals.Add(Vector(0, 1, 0));
        }
        std::string bytes = Block(source);
        MemReader r(bytes);
        SimpleMesh m;
        ASSERT_TRUE(m.Load(&r.file));
        ASSERT_EQ(3, m.vertices.count);
        // Truncation goes towards zero: 2.9 gives 2, -2.9 gives -2 stored as an unsigned word, and
        // 0.5 gives 0.
        const uint32_t expected[3] = {2u, uint32_t(-2), 0u};
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(withNormals ? expected[i] : words[i], m.vertices[i].col.color) << i;
            EXPECT_EQ(0, std::memcmp(&source.vertices[i].pos, &m.vertices[i].pos, sizeof(Vector)));
            // Compares both coordinate sets at once, which relies on the second lying directly
            // after the first in the vertex.
            EXPECT_EQ(0, std::memcmp(&source.vertices[i].col.uv, &m.vertices[i].col.uv, 2 * sizeof(TexCoord)));
        }
    }
}

namespace
{
// Records the shader, texture and draw calls of a render in order.
struct RenderLog : NullRenderDevice
{
    int32_t SetShader(ShaderId id, int kind) override
    {
        // Only the vertex shader is logged, so a pass leaves one entry however many kinds of
        // shader it sets.
        if (kind == ShaderKindVertex)
            calls.push_back("pass " + std::to_string(id));
        return 0;
    }
    void SetTextures(TextureStage const* stages, int count) override
    {
        std::string s = "tex";
        for (int i = 0; i < count; ++i)
            s += " " + std::to_string(stages[i].TextureId);
        calls.push_back(s);
    }
    void Draw(int kind, int first, int primitives, int lowest, int span, int) override
    {
        calls.push_back("draw " + std::to_string(kind) + " " + std::to_string(first) + " " + std::to_string(primitives) +
                        " " + std::to_string(lowest) + " " + std::to_string(span));
    }
    void SetTexturePriority(Texture* t, unsigned priority) override
    {
        // A null texture is logged as 0, which no fixture texture uses since their ids start at
        // 100.
        priorities.push_back({t ? int(t->DeviceId) : 0, priority});
    }
    std::vector<std::string> calls;
    std::vector<std::pair<int, unsigned>> priorities;
};

class SimpleMeshRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->graphics->device = &device;
        for (int i = 0; i < 12; ++i)
            textures[i].DeviceId = TextureId(100 + i);
    }
    void TearDown() override
    {
        // The device is a member of the fixture, not a heap object, so it is detached before the
        // graphics object is deleted. The global is cleared last so that no later test finds a
        // stale engine.
        GEngine->graphics->device = nullptr;
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
    }
    // Two submeshes of one triangle each, every map of them and of the mesh
    // a texture of its own.
    SimpleMesh TwoSubmeshes()
    {
        SimpleMesh m = Triangle();
        m.vertices.Add(MeshVertex(Vector(1, 0, 1), Vector(0, 1, 0), TexCoord(1, 1)));
        for (uint16_t i : {1, 3, 2})
            m.indices.Add(i);
        Submesh second;
        second.firstIndex = 3;
        second.primitiveCount = 1;
        m.submeshes.Add(second);
        // Runs after all indices and submeshes are in place, because the ranges come from them: 0,
        // 1, 2 gives lowest 0 and span 3, while 1, 3, 2 gives lowest 1 and span 3.
        m.Init();
        m.primitiveKind = 1;
        for (int s = 0; s < 2; ++s)
        {
            Submesh& sub = m.submeshes[s];
            // Submesh 0 takes ids 100 to 104 and submesh 1 takes 106 to 110, leaving 105 for the
            // cube map and 111 for the blend mask. An id in the log thus names exactly one map.
            sub.colorMap = &textures[0 + 6 * s];
            sub.normalMap = &textures[1 + 6 * s];
            sub.blendLayer.texture = &textures[2 + 6 * s];
            sub.emissiveMap = &textures[3 + 6 * s];
            sub.glossMap = &textures[4 + 6 * s];
        }
        m.cubeMapTexture = &textures[5];
        m.blendMask.texture = &textures[11];
        m.lightMapTexture = nullptr;
        return m;
    }
    RenderLog device;
    Texture textures[12];
};
} // namespace

// Pass by pass over the enabled submeshes, each draw with its colour,
// normal, cube, blend-layer, blend-mask and emissive textures.
TEST_F(SimpleMeshRender, DrawsPassByPassOverTheEnabledSubmeshes)
{
    SimpleMesh m = TwoSubmeshes();
    Material material;
    material.PassCount = 2;
    const int sources[] = {TextureSourceColorMap, TextureSourceNormalMap, TextureSourceCubeMap,
                           TextureSourceBlendMap, TextureSourceAlphaMap,  TextureSourceEmissiveMap};
    for (int p = 0; p < 2; ++p)
    {
        material.Passes[p].VertexShader = 7 + p;
        material.Passes[p].StageCount = 6;
        for (int i = 0; i < 6; ++i)
            material.Passes[p].Sources[i].Code = sources[i];
    }
    // The result counts submeshes drawn, not draw calls: two passes over two submeshes make four
    // draws but return 2.
    EXPECT_EQ(2, m.Render(&material));
    // A draw entry reads kind, first index, primitives, lowest vertex, span. Ids 105 and 111 recur
    // in both submeshes because those maps belong to the mesh, and the gloss maps 104 and 110 are
    // absent because no stage asks for them.
    const std::vector<std::string> both = {
        "pass 7", "tex 100 101 105 102 111 103", "draw 1 0 1 0 3", "tex 106 107 105 108 111 109", "draw 1 3 1 1 3",
        "pass 8", "tex 100 101 105 102 111 103", "draw 1 0 1 0 3", "tex 106 107 105 108 111 109", "draw 1 3 1 1 3"};
    EXPECT_EQ(both, device.calls);

    device.calls.clear();
    m.submeshes[0].enabled = 0;
    EXPECT_EQ(1, m.Render(&material));
    const std::vector<std::string> second = {"pass 7", "tex 106 107 105 108 111 109", "draw 1 3 1 1 3",
                                             "pass 8", "tex 106 107 105 108 111 109", "draw 1 3 1 1 3"};
    EXPECT_EQ(second, device.calls);

    device.calls.clear();
    material.PassCount = 0;
    EXPECT_EQ(0, m.Render(&material));
    SimpleMesh empty;
    material.PassCount = 2;
    EXPECT_EQ(0, empty.Render(&material));
    EXPECT_EQ(0, m.Render(nullptr));
    // None of the three refusals may touch the device, not even to set a shader.
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(SimpleMeshRender, TexturesPriorityGoesToTheColourMapsThenTheMeshWideMaps)
{
    SimpleMesh m = TwoSubmeshes();
    m.normalMapTexture = &textures[1];
    m.lightMapTexture = &textures[2];
    m.SetTexturesPriority(3);
    // Colour maps come first in submesh order, then the mesh's normal, light and cube maps. The
    // blend mask, 111, gets no priority.
    const std::vector<std::pair<int, unsigned>> expected = {{100, 3}, {106, 3}, {101, 3}, {102, 3}, {105, 3}};
    EXPECT_EQ(expected, device.priorities);
    // Missing maps are passed over.
    device.priorities.clear();
    m.submeshes[1].colorMap = nullptr;
    m.normalMapTexture = m.lightMapTexture = nullptr;
    m.SetTexturesPriority(0);
    // Passed over means no call at all; a null handed to the device would show up here as id 0.
    const std::vector<std::pair<int, unsigned>> fewer = {{100, 0}, {105, 0}};
    EXPECT_EQ(fewer, device.priorities);
}
