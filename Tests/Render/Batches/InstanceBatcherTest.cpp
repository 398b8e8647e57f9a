// Instanced groups against a device that records the instance streams it
// is asked to fill and the draws and stream frequencies it is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Render/Batches/InstanceBatcher.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/Texture.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
// Stream ids count up from 40 and every lock shares one buffer, so after several batches the
// buffer holds just the last one locked. Tests flip refuse and failLock between calls to make
// stream creation or locking fail.
struct InstanceDevice : NullRenderDevice
{
    // A refused call returns -1 before the expectations, so it checks nothing and uses up no id.
    // The data pointer must be null because the records arrive later through LockStream.
    StreamId CreateStream(void const* data, VertexFormat format, int count, int stride) override
    {
        if (refuse)
            return -1;
        EXPECT_EQ(nullptr, data);
        EXPECT_EQ(VertexFormat(InstanceBatcher::InstanceFormat), format);
        EXPECT_EQ(InstanceBatcher::MaxInstances, count);
        EXPECT_EQ(InstanceBatcher::RecordSize, stride);
        return next++;
    }
    void* LockStream(StreamId id, int first, int count) override
    {
        EXPECT_EQ(0, first);
        locks.push_back({id, count});
        buffer.assign(size_t(count) * InstanceBatcher::RecordSize, 0);
        return failLock ? nullptr : buffer.data();
    }
    void SetStreamFrequency(int stream, int divider, int kind) override
    {
        log.push_back("freq " + std::to_string(stream) + " " + std::to_string(divider) + " " + std::to_string(kind));
    }
    void Draw(int kind, int, int primitives, int, int, int) override
    {
        log.push_back("draw");
        drawn.push_back({kind, primitives});
    }
    void SetTextures(TextureStage const* stages, int count) override
    {
        lastTextures.clear();
        for (int i = 0; i < count; ++i)
            lastTextures.push_back(stages[i].TextureId);
    }
    std::vector<std::pair<int, int>> drawn; // kind, primitives
    std::vector<int32_t> lastTextures;

    StreamId next = 40;
    bool refuse = false, failLock = false;
    std::vector<std::pair<StreamId, int>> locks;
    std::vector<uint8_t> buffer;
    std::vector<std::string> log;
};

// Counts each group draw and what the records hold.
struct CountingCallback : InstanceDrawCallback
{
    // Puts the current instance's pointer at the head of the record, so a test can read back from
    // the device's buffer whose record it is. The rest stays as the lock left it, zero.
    int WriteInstance(void* destination) override
    {
        *static_cast<Entity**>(destination) = current;
        return InstanceBatcher::RecordSize;
    }
    void DrawInstances(Material* material, StreamId stream, int count) override
    {
        draws.push_back({material, stream, count});
    }
    struct Draw
    {
        Material* material;
        StreamId stream;
        int count;
    };
    std::vector<Draw> draws;
};

// Puts the recording device behind GEngine, which is how the batcher reaches it: neither Init nor
// the callbacks are handed a device.
class Instances : public testing::Test
{
protected:
    void SetUp() override
    {
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->graphics->device = &device;
    }
    void TearDown() override
    {
        batcher.Release();
        // The device is a member of the fixture and not on the heap, so it is detached before the
        // graphics object is deleted.
        GEngine->graphics->device = nullptr;
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
    }
    // Makes n meshes that share a vertex stream. The fixture owns them until the test ends, and
    // since each sits in its own heap block the returned pointers hold while later calls grow the
    // vector.
    std::vector<WorldMesh*> Meshes(int n, StreamId stream)
    {
        std::vector<WorldMesh*> out;
        for (int i = 0; i < n; ++i)
        {
            meshes.push_back(std::make_unique<WorldMesh>());
            meshes.back()->vertexStream = stream;
            out.push_back(meshes.back().get());
        }
        return out;
    }

    InstanceDevice device;
    InstanceBatcher batcher;
    CountingCallback callback;
    Material materialA, materialB;
    std::vector<std::unique_ptr<WorldMesh>> meshes;
};
} // namespace

TEST_F(Instances, LargeGroupsDrawInBatchesOfSeventyFiveAlternatingTheStreams)
{
    ASSERT_EQ(1, batcher.Init());
    struct Case
    {
        int instances;
        std::vector<int> batches;
    };
    // The edges of the batch size: 75 must not leave an empty second batch, 150 fills two exactly,
    // and 151 puts one instance in a third.
    const Case cases[] = {{1, {1}}, {75, {75}}, {150, {75, 75}}, {151, {75, 75, 1}}};
    for (Case const& c : cases)
    {
        // Drops the previous case's group, which would otherwise be added to, as all cases use
        // material A and stream 7.
        batcher.BeginPass(&callback);
        callback.draws.clear();
        // Taken before Flush, which moves fill on to the other stream.
        const StreamId first = batcher.fill;
        for (WorldMesh* m : Meshes(c.instances, 7))
            batcher.Add(&materialA, m);
        batcher.Flush();
        ASSERT_EQ(c.batches.size(), callback.draws.size()) << c.instances;
        for (size_t i = 0; i < c.batches.size(); ++i)
        {
            EXPECT_EQ(c.batches[i], callback.draws[i].count) << c.instances;
            EXPECT_EQ(&materialA, callback.draws[i].material);
            EXPECT_EQ(first, callback.draws[i].stream) << "a group fills one stream";
        }
        EXPECT_NE(first, batcher.fill) << "the next group fills the other stream";
    }
}

TEST_F(Instances, GroupsAreKeyedByMaterialAndVertexStream)
{
    ASSERT_EQ(1, batcher.Init());
    batcher.BeginPass(&callback);
    auto a = Meshes(2, 7), b = Meshes(1, 8);
    // Add returns 1 when it opens a group and 0 when the instance joins one that exists. The
    // groups here are A with stream 7 (two instances), A with 8 and B with 7.
    EXPECT_EQ(1, batcher.Add(&materialA, a[0]));
    EXPECT_EQ(0, batcher.Add(&materialA, a[1]));
    EXPECT_EQ(1, batcher.Add(&materialA, b[0])) << "another vertex stream";
    EXPECT_EQ(1, batcher.Add(&materialB, a[0])) << "another material";
    EXPECT_EQ(3, batcher.GroupCount());
    device.log.clear();
    batcher.Flush();
    ASSERT_EQ(3u, callback.draws.size());
    EXPECT_EQ(2, callback.draws[0].count);
    EXPECT_EQ(&materialB, callback.draws[2].material) << "groups draw in the order they were made";
    // Each record names its instance.
    EXPECT_EQ(a[0], *reinterpret_cast<Entity**>(device.buffer.data())) << "the last group's record";
    // A new pass starts empty.
    batcher.BeginPass(&callback);
    EXPECT_EQ(0, batcher.GroupCount());
}

TEST_F(Instances, AnEmptyFlushOnlyEndsInstancingAndAFailedLockDrawsNothing)
{
    ASSERT_EQ(1, batcher.Init());
    batcher.BeginPass(&callback);
    device.log.clear();
    batcher.Flush();
    EXPECT_EQ((std::vector<std::string>{"freq 0 1 0", "freq 1 1 0", "freq 2 1 0"}), device.log);
    EXPECT_TRUE(callback.draws.empty());

    device.failLock = true;
    for (WorldMesh* m : Meshes(3, 7))
        batcher.Add(&materialA, m);
    batcher.Flush();
    EXPECT_TRUE(callback.draws.empty());
    // Three instances fit in one batch, so one failed lock counts as one dropped batch, not three.
    EXPECT_EQ(1, batcher.droppedBatches);
}

TEST_F(Instances, InitFailsWhenAnInstanceStreamCannotBeMade)
{
    // The first stream is refused, so Init gives up with streams[0] at -1. The same batcher can be
    // initialised again once the device agrees, and filling starts with streams[0].
    device.refuse = true;
    EXPECT_EQ(0, batcher.Init());
    EXPECT_EQ(-1, batcher.streams[0]);
    device.refuse = false;
    EXPECT_EQ(1, batcher.Init());
    EXPECT_EQ(batcher.streams[0], batcher.fill);
    EXPECT_NE(batcher.streams[0], batcher.streams[1]);
}

TEST_F(Instances, TheGeometryCallbackWritesThePlacementAndTheMaterialValues)
{
    WorldMesh mesh;
    // Row 3, column 0 lands in float 3 * 4 + 0 = 12 of the record. Float 15 is then the matrix's
    // last element, 1 in the matrix a mesh starts with.
    mesh.WorldMatrix.m[3][0] = 5.0f;
    Submesh sub;
    sub.surfaceValue = 0.25f;
    sub.specular = 16.0f;
    sub.surfaceColor = Vector(0.1f, 0.2f, 0.3f);
    mesh.submeshes.Add(sub);
    GPassInstanceCallback gpass;
    float record[24] = {};
    gpass.SetInstance(&mesh);
    EXPECT_EQ(96, gpass.WriteInstance(record));
    EXPECT_FLOAT_EQ(5.0f, record[12]);
    EXPECT_FLOAT_EQ(1.0f, record[15]);
    // The eight floats behind the matrix: the surface value, the specular, two zeros, the surface
    // colour doubled (0.1 becomes 0.2) and 1. With the matrix's 16 that makes 24 floats, or 96
    // bytes.
    const float want[8] = {0.25f, 16.0f, 0, 0, 0.2f, 0.4f, 0.6f, 1.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(want[i], record[16 + i]) << i;
    DepthInstanceCallback depth;
    float only[24];
    // A marker that neither the matrix nor the material values hold, so a float left unwritten
    // shows. The depth callback still reports 96 bytes, which keeps the records one size for both
    // passes.
    for (float& f : only)
        f = -7.0f;
    depth.SetInstance(&mesh);
    EXPECT_EQ(96, depth.WriteInstance(only));
    EXPECT_FLOAT_EQ(5.0f, only[12]);
    EXPECT_FLOAT_EQ(-7.0f, only[16]) << "the depth record leaves the material values alone";
}

// The geometry pass draws a group with the mesh's whole input set: the
// light, cube, blend and alpha maps and the layers' transforms besides the
// colour, normal, emissive and gloss maps.
TEST_F(Instances, TheGeometryGroupDrawTakesTheMeshsWholeInputSet)
{
    Texture light, cube, blend, alpha, color;
    light.DeviceId = 11;
    cube.DeviceId = 12;
    blend.DeviceId = 13;
    alpha.DeviceId = 14;
    color.DeviceId = 15;
    WorldMesh mesh;
    mesh.lightMapTexture = &light;
    mesh.cubeMapTexture = &cube;
    mesh.blendMask.texture = &alpha;
    Submesh sub;
    sub.colorMap = &color;
    sub.blendLayer.texture = &blend;
    sub.blendLayer.tile.u = 3.0f;
    sub.primitiveCount = 2;
    mesh.submeshes.Add(sub);
    Material m;
    m.PassCount = 1;
    MaterialPass& pass = m.Passes[0];
    const int codes[] = {TextureSourceColorMap, TextureSourceCubeMap, TextureSourceBlendMap, TextureSourceAlphaMap};
    pass.StageCount = 4;
    for (int i = 0; i < 4; ++i)
    {
        // Stage i reads source i, so the ids must come out in the order of the codes: colour 15,
        // cube 12, blend 13, alpha 14.
        pass.Stages[i].Unit = i;
        pass.Sources[i].Code = codes[i];
    }
    pass.Stages[2].XformKind = 4; // the blend layer's transform
    GPassInstanceCallback gpass;
    gpass.SetInstance(&mesh);
    gpass.DrawInstances(&m, 40, 3);
    EXPECT_EQ((std::vector<int32_t>{15, 12, 13, 14}), device.lastTextures);
    // The draw writes the layer's tiling into the material's own pass, where it stays afterwards.
    EXPECT_FLOAT_EQ(3.0f, pass.Stages[2].TileU);
    ASSERT_EQ(1u, device.drawn.size());
    EXPECT_EQ(PrimitiveTriangleList, device.drawn[0].first);
}

// The shadow-depth group draw of a strip mesh draws its strip: index
// count - 2 triangles; a list mesh a third of its indices.
TEST_F(Instances, TheDepthGroupDrawOfAStripMeshDrawsTheStrip)
{
    Material m;
    m.PassCount = 1;
    // Twelve indices tell the two counts apart: 12 / 3 = 4 triangles for the list and 12 - 2 = 10
    // for the strip.
    struct Case
    {
        int kind, indices, wantKind, wantPrimitives;
    } const cases[] = {{PrimitiveTriangleList, 12, PrimitiveTriangleList, 4},
                       {PrimitiveTriangleStrip, 12, PrimitiveTriangleStrip, 10}};
    for (Case const& c : cases)
    {
        WorldMesh mesh;
        mesh.primitiveKind = c.kind;
        for (int i = 0; i < c.indices; ++i)
            (c.kind == PrimitiveTriangleStrip ? mesh.stripIndices : mesh.indices).Add(uint16_t(i));
        device.drawn.clear();
        DepthInstanceCallback depth;
        depth.SetInstance(&mesh);
        depth.DrawInstances(&m, 40, 2);
        ASSERT_EQ(1u, device.drawn.size()) << c.kind;
        EXPECT_EQ(c.wantKind, device.drawn[0].first);
        EXPECT_EQ(c.wantPrimitives, device.drawn[0].second);
    }
}
