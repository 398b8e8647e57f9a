// Trails: the trail system's definitions and library, the trail entity's
// node ring, its strips and its records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Entities/Trail.h"
#include "Platform/Files/PlatformFiles.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Particles/TrailSystem.h"
#include "Render/Scene/View.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;
namespace fs = std::filesystem;

namespace
{
// Backs the vertex stream with plain memory and logs the draw calls, so a test can let a trail
// write and draw its strips without a real device and then read back what was asked for.
struct StripDevice : NullRenderDevice
{
    // There is one buffer for all streams: every call returns id 7 and replaces the storage, which
    // ends the life of pointers LockStream gave out before.
    StreamId CreateStream(void const*, VertexFormat, int count, int stride) override
    {
        storage.assign(size_t(count) * size_t(stride), 0);
        return 7;
    }
    // The offset takes 24 bytes a vertex whatever stride CreateStream was given, so the two must
    // agree: first 10 starts at byte 240.
    void* LockStream(StreamId, int first, int) override { return storage.data() + size_t(first) * 24; }
    void Draw(int kind, int start, int primitives, int, int, int) override { draws.push_back({kind, start, primitives}); }
    struct Call
    {
        int kind, start, primitives;
    };
    std::vector<char> storage;
    std::vector<Call> draws;
};

class TrailTest : public ::testing::Test
{
protected:
    // Builds a throwaway game tree and works from its Bin folder, as the trail definitions are
    // looked up relative to the current directory. The engine comes before its graphics device,
    // and that before the view it creates.
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable string
        // and root is taken from it afterwards.
        std::string tmpl = (fs::temp_directory_path() / "trails-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        fs::create_directories(root / "Bin");
        fs::create_directories(root / "Data" / "Scripts" / "Trails");
        oldDir = fs::current_path();
        fs::current_path(root / "Bin");
        PlatformFlushListingCache();
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        view = GEngine->graphics->CreateView();
        GEngine->graphics->SetViewAsActive(view);
    }
    void TearDown() override
    {
        // The tests' devices are locals of the test body and are already gone here, so no pointer
        // to one may be left when the graphics device is deleted.
        GEngine->graphics->device = nullptr;
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
        // Going back comes before the removal: with its current directory deleted, the process
        // would have no valid path for the next SetUp to keep in oldDir.
        fs::current_path(oldDir);
        fs::remove_all(root);
        PlatformFlushListingCache();
        GFileManager::SetQuiet(false);
    }
    // Writes or replaces a definition. The temporary stream closes at the end of its statement, so
    // the file is complete before the listing cache is flushed and the next lookup can find it.
    void WriteTrail(const char* name, const std::string& text)
    {
        std::ofstream(root / "Data" / "Scripts" / "Trails" / (std::string(name) + ".ini"), std::ios::binary) << text;
        PlatformFlushListingCache();
    }
    TrailSystem& Trails() { return *GEngine->graphics->trails; }

    fs::path root, oldDir;
    View* view = nullptr;
};

// Each case overwrites the same file and loads it into a fresh effect directly, not through the
// library, which would keep the first one it read.
TEST_F(TrailTest, DefinitionsReadTheirKeysAndKeepDefaultsForBadOrMissingOnes)
{
    struct Case
    {
        const char* why;
        std::string text;
        float width, life;
        // 5 is the value without a BlendMode key, while a word that is not known gives -1, so the
        // two can be told apart.
        int blend, constLen;
    };
    // A case names only the keys it is about; the other expected values are the defaults: width
    // 0.1, life 1, blend 5, ConstLen 0. Infinity counts as a bad number even though C's number
    // parsing accepts the word.
    const std::vector<Case> cases = {
        {"every key", "[General]\nTexture = streak\nWidth = 0.5\nLifeTime = 3\nBlendMode = alpha\nConstLen = 1\n", 0.5f,
         3.0f, 1, 1},
        {"Add in any case", "[General]\nBlendMode = aDD\n", 0.1f, 1.0f, 2, 0},
        {"an unknown blend word", "[General]\nBlendMode = sparkly\n", 0.1f, 1.0f, -1, 0},
        {"ConstLen 2 is on", "[General]\nConstLen = 2\n", 0.1f, 1.0f, 5, 1},
        {"life and width at or below 0 keep the defaults", "[General]\nWidth = 0\nLifeTime = -2\n", 0.1f, 1.0f, 5, 0},
        {"numbers that are not numbers", "[General]\nWidth = wide\nLifeTime = inf\n", 0.1f, 1.0f, 5, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        WriteTrail("t", c.text);
        TrailEffect e;
        EXPECT_TRUE(e.Load(String("t"), nullptr));
        EXPECT_FLOAT_EQ(c.width, e.width);
        EXPECT_FLOAT_EQ(c.life, e.lifeTime);
        EXPECT_EQ(c.blend, e.blendMode);
        EXPECT_EQ(c.constLen, e.constLen);
    }
    TrailEffect missing;
    EXPECT_FALSE(missing.Load(String("none_such"), nullptr));
    EXPECT_EQ(5, missing.blendMode) << "a missing file keeps the translucent default";
    TrailEffect outside;
    EXPECT_FALSE(outside.Load(String("../../Main/Cfg"), nullptr));
}

// The file changes from 0.2 to 0.7 between the two creations, so a second read would show in b's
// width. After Reload the older trail a reports 0.7 without being made again.
TEST_F(TrailTest, TheLibraryReadsADefinitionOnceAndReloadUpdatesLiveTrails)
{
    WriteTrail("blade", "[General]\nWidth = 0.2\n");
    // The caller owns what CreateTrail returns. Held in the test body, the trail is gone before
    // TearDown deletes the graphics device.
    std::unique_ptr<Trail> a(Trails().CreateTrail("a", "blade"));
    WriteTrail("blade", "[General]\nWidth = 0.7\n");
    std::unique_ptr<Trail> b(Trails().CreateTrail("b", "blade"));
    EXPECT_EQ(a->effect, b->effect) << "both share one effect";
    EXPECT_EQ(1, Trails().EffectCount());
    EXPECT_FLOAT_EQ(0.2f, b->effect->width) << "the file was read once";
    EXPECT_STREQ("b", b->GetName().AsChar());
    Trails().Reload();
    EXPECT_FLOAT_EQ(0.7f, a->Width());
}

// The distance is measured from the last node, not from the last tick. With width 1 the limit is
// 0.5: 0.8 and 1.0 lie 0.2 and 0.4 from the node at 0.6, and 1.3 lies 0.7 away and adds one,
// though no step after the first reaches 0.5. The life of 100 outlasts the roughly 2.5 seconds
// ticked, so no node ages out.
TEST_F(TrailTest, OneStrandAddsANodeOnlyAfterMovingHalfTheWidth)
{
    WriteTrail("w", "[General]\nWidth = 1\nLifeTime = 100\n");
    std::unique_ptr<Trail> t(Trails().CreateTrail("t", "w"));
    Entity parent;
    DynamicArray<String> none;
    // Without joint names the trail follows the parent's own position; its strand count then stays
    // 0, yet it still gets a full ring.
    ASSERT_TRUE(t->AttachToBones(&parent, none));
    EXPECT_EQ(0, t->strandCount);
    EXPECT_EQ(Trail::BoneSlots, t->capacity);
    for (float x : {0.6f, 0.8f, 1.0f, 1.3f})
    {
        parent.SetPosition(Vector(x, 0, 0));
        t->Tick(0.1f);
    }
    EXPECT_EQ(2, t->LiveNodes()) << "nodes at 0.6 and 1.3; the steps between are under 0.5";
    EXPECT_FLOAT_EQ(1.3f, t->NodePoint(1).x);

    // A full ring drops its oldest node: 2000 slots hold 1999.
    for (int i = 0; i < 2100; ++i)
    {
        // Each step is longer than 0.5, so every tick adds a node and the ring overflows.
        parent.SetPosition(Vector(2.0f + float(i), 0, 0));
        t->Tick(0.001f);
    }
    // An equal head and tail mean an empty ring, so one slot has to stay free.
    EXPECT_EQ(Trail::BoneSlots - 1, t->LiveNodes());
    // The parent is declared after the trail and so destroyed first; the link between them is
    // undone while both still exist.
    parent.UnregisterChild(t.get());
}

// Seventeen names are one above the limit. The refusal must leave the trail untouched, with no
// parent and no ring, so there is nothing to unregister afterwards.
TEST_F(TrailTest, MoreThanSixteenJointsAreRefused)
{
    // No definition of this name exists; the trail is created all the same.
    std::unique_ptr<Trail> t(Trails().CreateTrail("t", "none"));
    Entity parent;
    DynamicArray<String> names;
    for (int i = 0; i < 17; ++i)
        names.Add(String("j"));
    EXPECT_FALSE(t->AttachToBones(&parent, names));
    EXPECT_EQ(nullptr, t->parent);
    EXPECT_TRUE(t->nodes.empty());
}

// Strips hold two vertices a node; the first device counts the strip's
// triangles, the second its vertex pairs, so each draws all of them. Bands
// run between neighbouring strands: 2 strands give 1 strip, 4 give 3.
TEST_F(TrailTest, StripsCoverEveryNodeOnBothDevicesAndBandsRunBetweenStrands)
{
    StripDevice device;
    ASSERT_EQ(1, Trails().Init(&device, nullptr));
    std::unique_ptr<Trail> t(Trails().CreateTrail("t", "none"));
    for (int type : {1, 2})
        for (int strands : {1, 2, 4})
        {
            SCOPED_TRACE(testing::Message() << "device " << type << ", " << strands << " strands");
            GEngine->graphics->DeviceType = type;
            t->strandCount = strands;
            // The second argument is the points kept per node, at least 2 even for a single
            // strand. Calling Init again empties the ring, so each combination starts from no
            // nodes.
            t->Init(Trail::BoneSlots, strands > 2 ? strands : 2);
            for (int n = 0; n < 3; ++n)
            {
                // The points are set by hand as no parent moves them. Nodes 1 unit apart are far
                // beyond half the default width of 0.1, and 0.3 seconds stay within the default
                // life of 1, so all three remain.
                for (int s = 0; s < strands; ++s)
                    t->currentPoints[s] = Vector(float(n + 1), float(s), 0);
                t->Tick(0.1f);
            }
            ASSERT_EQ(3, t->LiveNodes());
            // The log still holds the draws of the combination before.
            device.draws.clear();
            t->Draw(&device, 0x40000000);
            const size_t strips = strands < 2 ? 1 : size_t(strands - 1);
            ASSERT_EQ(strips, device.draws.size());
            for (const auto& d : device.draws)
            {
                EXPECT_EQ(PrimitiveTriangleStrip, d.kind);
                // Three nodes give 6 vertices: 6 - 2 = 4 triangles for device 1, 6 / 2 = 3 pairs
                // for device 2.
                EXPECT_EQ(type == 1 ? 4 : 3, d.primitives);
            }
        }
    t->Draw(&device, 0);
    Trails().RenderCleanup();
}

// Follows the order a reader has to keep: the header first, a trail created from the resource name
// in it, then LoadEntity on the same reader, which goes on where the header ended.
TEST_F(TrailTest, TheSaveRecordBringsTheNodesBack)
{
    WriteTrail("w", "[General]\nWidth = 1\nLifeTime = 100\n");
    std::unique_ptr<Trail> t(Trails().CreateTrail("t", "w"));
    t->ResourceName = String("w");
    t->strandCount = 3;
    t->Init(Trail::BoneSlots, 3);
    for (int n = 0; n < 4; ++n)
    {
        for (int s = 0; s < 3; ++s)
            t->currentPoints[s] = Vector(float(n), float(s), 1);
        t->Tick(0.25f);
    }
    t->color = 0x80FF00FFu;
    MemWriter w;
    ASSERT_TRUE(t->SaveEntity(&w.file));
    std::string bytes = w.Bytes();
    MemReader r(bytes);
    EntityCreationHeader header;
    ASSERT_TRUE(header.Read(&r.file));
    EXPECT_EQ(EntityKindTrail, header.kind);
    std::unique_ptr<Trail> back(Trails().CreateTrail("t", header.resourceName.AsChar()));
    ASSERT_TRUE(back->LoadEntity(&r.file));
    EXPECT_EQ(t->LiveNodes(), back->LiveNodes());
    EXPECT_EQ(3, back->strandCount);
    EXPECT_EQ(0x80FF00FFu, back->color);
    EXPECT_FLOAT_EQ(t->clock, back->clock);
    // One index is used in both rings, so the nodes must come back in the same slots, not just in
    // the same order. The remainder takes the walk past the ring's end.
    for (int i = back->tail; i != back->head; i = (i + 1) % back->capacity)
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(t->NodePoint(i, s), back->NodePoint(i, s));

    // Records cut near the start, in the middle and one byte short must all fail, in the header or
    // in the trail's part, and leave no half-filled ring.
    for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 1})
    {
        std::string part = bytes.substr(0, cut);
        MemReader pr(part);
        EntityCreationHeader h;
        std::unique_ptr<Trail> other(Trails().CreateTrail("o", "w"));
        EXPECT_FALSE(h.Read(&pr.file) && other->LoadEntity(&pr.file)) << cut;
        EXPECT_TRUE(other->nodes.empty());
    }
}

// Ring fields of a record written by hand: a strand count above sixteen, a
// capacity below 1 or above the trails' rings, a head or tail outside the
// ring, or a number that is not finite is refused.
TEST_F(TrailTest, DamagedRingRecordsAreRefused)
{
    Trail source(nullptr);
    MemWriter common;
    // The qualified call skips the trail's own override and yields just the fields shared by all
    // entities, which the records below embed.
    ASSERT_TRUE(source.Entity::SaveEntity(&common.file));
    // Writes a record field by field in the order LoadEntity reads it, with the ring fields and
    // one coordinate left to the case.
    auto record = [&](int32_t cap, int32_t strands, int32_t head, int32_t tail, float x) {
        MemWriter w;
        const uint16_t magic = Trail::EntityMagic;
        w.file.Write(&magic, 2);
        const std::string c = common.Bytes();
        w.file.Write(c.data(), int(c.size()));
        // An empty name has length 1, as the count includes the closing zero byte.
        const uint32_t noName = 1;
        const char zero = 0;
        w.file.Write(&noName, 4);
        w.file.Write(&zero, 1);
        const float pos[3] = {0, 0, 0}, one = 1;
        w.file.Write(pos, 12);
        w.file.Write(&one, 4);
        const uint32_t colour = ~0u;
        w.file.Write(&colour, 4);
        w.file.Write(&one, 4);
        w.file.Write(&zero, 1);
        for (int32_t v : {cap, strands, head, tail})
            w.file.Write(&v, 4);
        // The same minimum of two points per node as in Init: 1 strand gives 2, 3 give 3.
        const int r = strands > 2 ? strands : 2;
        const int rr = r > 0 && r <= 40 ? r : 2;
        for (int i = 0; i < rr; ++i)
            w.file.Write(&strands, 4);
        const float p[3] = {x, 0, 0};
        for (int i = 0; i < 2 * rr; ++i)
            w.file.Write(p, 12);
        // Live nodes counted around the ring: head 4, tail 1 of 10 gives 3, and the wrapped head
        // 1, tail 8 gives (1 - 8 + 10) % 10 = 3. The guards avoid a remainder by zero and negative
        // indices.
        const int live = cap > 0 && head >= 0 && tail >= 0 ? (head - tail + cap) % cap : 0;
        for (int n = 0; n < (live < 50 ? live : 0); ++n)
        {
            w.file.Write(&one, 4);
            for (int s = 0; s < rr; ++s)
                w.file.Write(p, 12);
        }
        return w.Bytes();
    };
    struct Case
    {
        const char* why;
        std::string bytes;
        bool good;
    };
    // The two good records show that the layout written by hand is the one being read; without
    // them a bad record might be refused for its layout alone. With 10 slots the valid heads and
    // tails are 0 to 9.
    const std::vector<Case> cases = {
        {"good", record(10, 3, 4, 1, 1), true},
        {"wrapped ring", record(10, 1, 1, 8, 1), true},
        {"17 strands", record(10, 17, 4, 1, 1), false},
        {"negative strands", record(10, -1, 4, 1, 1), false},
        {"no slots", record(0, 1, 0, 0, 1), false},
        {"more slots than a trail has", record(Trail::BoneSlots + 1, 1, 0, 0, 1), false},
        {"head outside", record(10, 1, 10, 1, 1), false},
        {"tail outside", record(10, 1, 4, -1, 1), false},
        {"point not a number", record(10, 3, 4, 1, NAN), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.why);
        std::string b = c.bytes;
        MemReader r(b);
        Trail t(nullptr);
        EXPECT_EQ(c.good, t.LoadEntity(&r.file));
        EXPECT_EQ(c.good, !t.nodes.empty());
    }
}

TEST_F(TrailTest, TheWorldMakesTrailsThroughTheTrailSystem)
{
    WriteTrail("w", "[General]\nWidth = 0.3\n");
    World world;
    Entity* e = world.CreateEntity(EntityKindTrail, "w", "streak", 1, false, -1);
    ASSERT_NE(nullptr, e);
    ASSERT_NE(nullptr, e->AsTrail());
    EXPECT_STREQ("streak", e->GetName().AsChar());
    EXPECT_STREQ("w", e->ResourceName.AsChar());
    EXPECT_TRUE(e->Flags & EntityFlagRunTime);
    EXPECT_FLOAT_EQ(0.3f, e->AsTrail()->Width());
    // The world made this entity, so the world deletes it, unlike the trails the other tests own.
    world.DeleteEntity(e);
}
} // namespace

namespace
{
// The change records of a trail carry its strand count after the entity's
// fields (bit 0x1000) once a full record was written; a reader refuses a
// count above sixteen and starts the ring anew when the count changes its
// layout.
TEST_F(TrailTest, ChangeRecordsCarryTheStrandCount)
{
    Trail source(nullptr);
    source.strandCount = 3;
    source.Init(10, 3);
    MemWriter full;
    ASSERT_TRUE(source.DemoWriteFull(&full.file));
    MemWriter change;
    ASSERT_TRUE(source.DemoWriteEntity(&change.file));
    const std::string written = change.Bytes();
    // Size, mask and strand count take 4 bytes each, so from 12 bytes on the three copies below
    // stay inside the record.
    ASSERT_GE(written.size(), 12u);
    uint32_t size = 0, mask = 0;
    int32_t strands = 0;
    std::memcpy(&size, written.data(), 4);
    std::memcpy(&mask, written.data() + 4, 4);
    std::memcpy(&strands, written.data() + written.size() - 4, 4);
    EXPECT_EQ(written.size(), size_t(size) + 4) << "the size counts the strand count";
    EXPECT_TRUE(mask & 0x1000);
    EXPECT_EQ(3, strands);

    // The demo player hands the reader the record after its size.
    auto read = [&](Trail& t, std::string body) {
        MemReader r(body);
        return t.DemoReadEntity(&r.file);
    };
    Trail back(nullptr);
    // Starts with a different layout, 10 slots of 2 points, so that the change to three strands
    // has to rebuild the ring.
    back.strandCount = 1;
    back.Init(10, 2);
    ASSERT_TRUE(read(back, written.substr(4)));
    EXPECT_EQ(3, back.strandCount);
    EXPECT_EQ(30u, back.nodes.size()) << "the ring takes the layout of three strands";
    EXPECT_EQ(source.Position, back.Position);

    // The smallest body: a mask with just the strand count's bit, then the count, without the
    // leading size. Cut to 6 bytes, it ends in the middle of the count.
    auto record = [](int32_t n) {
        std::string b(8, '\0');
        const uint32_t m = 0x1000;
        std::memcpy(b.data(), &m, 4);
        std::memcpy(b.data() + 4, &n, 4);
        return b;
    };
    EXPECT_FALSE(read(back, record(17)));
    EXPECT_FALSE(read(back, record(-1)));
    EXPECT_FALSE(read(back, record(0).substr(0, 6))) << "cut short";
    // The refused records changed neither the count nor the ring.
    EXPECT_EQ(3, back.strandCount);
    EXPECT_EQ(30u, back.nodes.size());
    ASSERT_TRUE(read(back, record(1)));
    EXPECT_EQ(1, back.strandCount);
    // One strand still takes two points a node: 10 x 2.
    EXPECT_EQ(20u, back.nodes.size());
}
} // namespace

// The plain ribbon state: the trail ring's stream, the first pass's shaders
// of "def_emufvf_trails", the device's world matrix times the view's
// view-projection and the trail's colour.
TEST_F(TrailTest, SetStateBindsTheRingTheRibbonShadersTheTransformAndTheColour)
{
    // Keeps what SetState sends. Shaders are appended, so their order is checked too; constants
    // are kept just for register 0 with the expected count, so a colour sent elsewhere leaves ps
    // empty and stops the test at the size check.
    struct StateDevice : StripDevice
    {
        void SetStreams(StreamId const* ids, int count, StreamId index, int) override
        {
            streams.assign(ids, ids + count);
            indexStream = index;
        }
        int32_t SetShader(ShaderId id, int kind) override
        {
            shaders.push_back({int(id), kind});
            return 0;
        }
        int32_t SetVertexShaderConstantF(int reg, float const* v, int count) override
        {
            // Four registers of four floats are exactly the 64 bytes of the matrix.
            if (reg == 0 && count == 4)
                std::memcpy(&vs.m[0][0], v, sizeof vs.m);
            return 0;
        }
        int32_t SetPixelShaderConstantF(int reg, float const* v, int count) override
        {
            if (reg == 0 && count == 1)
                ps.assign(v, v + 4);
            return 0;
        }
        std::vector<StreamId> streams;
        // Starts at a value other than the expected -1, so that -1 must come from the SetStreams
        // call.
        StreamId indexStream = 0;
        std::vector<std::pair<int, int>> shaders;
        Matrix vs;
        std::vector<float> ps;
    } device;
    ASSERT_EQ(1, Trails().Init(&device, nullptr));
    std::unique_ptr<Trail> t(Trails().CreateTrail("t", "none"));
    t->color = 0x80FF3300u;
    GEngine->graphics->materials = new MaterialSystem; // the graphics device's, gone with it
    // Made under the name SetState uses, with two different shader ids so that a swap would show.
    Material* m = GEngine->graphics->materials->CreateMaterial("def_emufvf_trails");
    m->PassCount = 1;
    m->Passes[0].VertexShader = 21;
    m->Passes[0].PixelShader = 22;
    device.WorldMatrix.SetIdentity();
    device.WorldMatrix.m[3][0] = 5.0f; // a translation along x
    view->MainViewport.WorldToScreen.SetIdentity();
    // The scale makes the order of the product visible: world times view-projection moves x by 5 x
    // 2 = 10, the other way round it would stay 5.
    view->MainViewport.WorldToScreen.m[0][0] = 2.0f;
    t->SetState(&device);
    EXPECT_EQ((std::vector<StreamId>{Trails().ring.stream}), device.streams);
    EXPECT_EQ(-1, device.indexStream);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{21, int(ShaderKindVertex)}, {22, int(ShaderKindPixel)}}), device.shaders);
    // Transposed: the translation (5 x 2) lies in the first row's last column.
    EXPECT_FLOAT_EQ(10.0f, device.vs.m[0][3]);
    EXPECT_FLOAT_EQ(2.0f, device.vs.m[0][0]);
    EXPECT_FLOAT_EQ(0.0f, device.vs.m[3][0]);
    ASSERT_EQ(4u, device.ps.size());
    // The colour 0x80FF3300 goes out as red, green, blue, alpha from 0 to 1: 0xFF is 1, 0x33 is 51
    // / 255 = 0.2, 0 is 0, and the top byte 0x80 comes last as 128 / 255.
    EXPECT_FLOAT_EQ(1.0f, device.ps[0]);
    EXPECT_FLOAT_EQ(0.2f, device.ps[1]);
    EXPECT_FLOAT_EQ(0.0f, device.ps[2]);
    EXPECT_FLOAT_EQ(128.0f / 255.0f, device.ps[3]);
    GEngine->graphics->materials->ReleaseMaterial(m);
    // The ring's stream is given up while the local device still exists.
    Trails().RenderCleanup();
}
