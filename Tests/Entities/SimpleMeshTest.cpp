#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Entities/SimpleMesh.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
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
    EXPECT_EQ(3, m.submeshes[0].vertexSpan);
}

TEST(SimpleMeshBlock, TangentsAreSkippedAndMadeAgain)
{
    SimpleMesh source = Triangle();
    source.MakeTangents();
    ASSERT_EQ(3, source.tangents.count);
    std::string bytes = Block(source) + "tail";
    MemReader r(bytes);
    SimpleMesh m;
    ASSERT_TRUE(m.Load(&r.file));
    EXPECT_EQ(0, m.tangents.count);
    char tail[4];
    ASSERT_EQ(4, r.file.Read(tail, 4));
    EXPECT_EQ(0, std::memcmp(tail, "tail", 4));
    m.MakeTangents();
    EXPECT_NEAR(1.0f, m.tangents[0].x, 1e-6f);
}

TEST(SimpleMeshBlock, DamagedBlocksLeaveTheMeshAsItWas)
{
    const std::string good = Block(Triangle());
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
        m.extraName = String("before");
        EXPECT_FALSE(m.Load(&r.file));
        EXPECT_STREQ("before", m.extraName.AsChar());
        EXPECT_EQ(0, m.vertices.count);
    }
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
    EXPECT_EQ(7u, m.textureNameFlags);
    EXPECT_STREQ("n", m.normalMapName.AsChar());
    EXPECT_STREQ("c", m.cubeMapName.AsChar());
    EXPECT_STREQ("b", m.blendMask.name.AsChar());
}
