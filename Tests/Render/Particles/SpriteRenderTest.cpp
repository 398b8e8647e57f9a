// The particle system's sprite, ribbon and wire renderers, its batchers,
// and the R3D functions that reach them, on a device that keeps the
// vertices each draw reads (counted as each device type counts a strip).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"

namespace
{
// Streams are plain byte buffers kept by id, so a renderer writes its vertices through LockStream
// into memory that Draw can read back. Draw uses whatever SetStreams and SetRenderState set last,
// which makes their order before a draw part of what the tests see.
struct SpriteDevice : NullRenderDevice
{
    // A snapshot taken during Draw. State and vertices are copied because later sprites may write
    // over the same part of the stream or set another state.
    struct DrawCall
    {
        int kind = 0, start = 0, primitives = 0;
        std::vector<SimpleVertex> vertices; // what a strip of that count reads
        RenderStateBlock state;
    };
    StreamId CreateStream(void const*, VertexFormat, int count, int stride) override
    {
        if (refuse)
            return -1;
        streams[next] = std::vector<unsigned char>(size_t(count) * size_t(stride));
        strides[next] = stride;
        return next++;
    }
    // The request is logged before it is checked, so refused locks show up in locks as well. An
    // unknown id or a range past the end gives null: with 30 vertices in the stream, first 28 and
    // count 4 would need 32. The id is tested first, so strides is not read for a stream that does
    // not exist.
    void* LockStream(StreamId id, int first, int count) override
    {
        auto it = streams.find(id);
        locks.push_back({id, first, count});
        if (it == streams.end() || size_t(first + count) * size_t(strides[id]) > it->second.size())
            return nullptr;
        return it->second.data() + size_t(first) * size_t(strides[id]);
    }
    // The comma keeps both actions in the loop body: each id is noted in released and its buffer
    // dropped, so a test can still ask about a stream after it is gone.
    void ReleaseResources(int, int const* ids, int count) override
    {
        for (int i = 0; i < count; ++i)
            released.push_back(ids[i]), streams.erase(ids[i]);
    }
    // Only the first stream counts here. With none given, bound becomes -1, which matches no
    // buffer because ids start at 1, and a draw then records no vertices.
    void SetStreams(StreamId const* ids, int count, StreamId, int) override { bound = count > 0 ? ids[0] : -1; }
    void SetRenderState(RenderStateBlock const* b) override { state = *b; }
    bool SetViewport(int x, int y, int w, int h, float lo, float hi) override
    {
        viewports.push_back({float(x), float(y), float(w), float(h), lo, hi});
        return true;
    }
    void Draw(int kind, int start, int primitives, int, int vertexCount, int) override
    {
        DrawCall d{kind, start, primitives, {}, state};
        // A strip of p primitives reads p + 2 vertices on the first device
        // and 2p on the second; a list reads its vertex count.
        const int n = kind == PrimitiveTriangleStrip ? (deviceType == 1 ? primitives + 2 : 2 * primitives)
                                                     : vertexCount;
        auto it = streams.find(bound);
        // Vertices are read back only from a stream whose stride is that of SimpleVertex; a draw
        // from another kind of stream is still recorded, with an empty list.
        if (it != streams.end() && strides[bound] == int(sizeof(SimpleVertex)))
        {
            auto const* v = reinterpret_cast<SimpleVertex const*>(it->second.data());
            const int size = int(it->second.size() / sizeof(SimpleVertex));
            // Reading stops at the end of the buffer, so a draw that asks for too much yields
            // fewer vertices than expected and fails the test's size check instead of reading
            // foreign memory.
            for (int i = start; i < start + n && i < size; ++i)
                d.vertices.push_back(v[i]);
        }
        draws.push_back(d);
    }
    struct Lock
    {
        int id, first, count;
    };
    int deviceType = 1;
    bool refuse = false;
    int next = 1, bound = -1;
    RenderStateBlock state;
    std::map<int, std::vector<unsigned char>> streams;
    std::map<int, int> strides;
    std::vector<Lock> locks;
    std::vector<int> released;
    std::vector<std::vector<float>> viewports;
    std::vector<DrawCall> draws;
};

// An engine whose graphics device runs the particle system on the
// recording device, with a camera at (0, 0, -10) looking along +z.
class SpriteRender : public ::testing::TestWithParam<int>
{
protected:
    // The test parameter goes to both the recording device and the GraphicsDevice, and the two
    // must agree: one decides how many vertices a strip is taken to read, the other tells the
    // renderer which kind of device it draws on. The view is then set up twice, in its viewport
    // and in its camera, because the renderers are handed the camera while the viewport supplies
    // the rectangle and depth range they put back.
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        device.deviceType = GetParam();
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        g = GEngine->graphics;
        g->device = &device;
        g->DeviceType = GetParam();
        ASSERT_EQ(1, g->particles->Init(&device));
        view = g->CreateView();
        g->SetViewAsActive(view);
        Viewport& vp = view->MainViewport;
        vp.X = 0, vp.Y = 0, vp.Width = 640, vp.Height = 480, vp.MinDepth = 0, vp.MaxDepth = 1;
        vp.ViewMatrix.SetLookAt(Vector(0, 0, -10), Vector(0, 0, 0), Vector(0, 1, 0));
        vp.FieldOfView = 90.0f, vp.NearPlane = 0.1f, vp.FarPlane = 100.0f;
        vp.SetCameraToScreen(1.0f);
        view->camera.SetPosition(Vector(0, 0, -10));
        view->camera.ViewMatrix = vp.ViewMatrix;
    }
    // RenderCleanup comes first because it releases streams through the device, which must still
    // be attached. The pointer is cleared before g is deleted, since the recording device is a
    // member of this fixture and not a heap object.
    void TearDown() override
    {
        g->particles->RenderCleanup();
        g->device = nullptr;
        delete g;
        delete GEngine;
        GEngine = nullptr;
        GFileManager::SetQuiet(false);
    }
    ParticleSystem& ps() { return *g->particles; }
    Camera& camera() { return view->camera; }
    // Colour and blend are fixed, so that tests vary only points, width and mode, and can look for
    // 0xFF102030 in the vertices.
    static Sprite1DOF Ribbon(std::vector<Vector> const& points, float width, int mode)
    {
        Sprite1DOF r;
        for (Vector const& p : points)
            r.points.Add(p);
        r.width = width;
        r.color = 0xFF102030u;
        r.mode = mode;
        r.blend = 2;
        return r;
    }

    SpriteDevice device;
    GraphicsDevice* g = nullptr;
    View* view = nullptr;
};

void ExpectNear(Vector const& want, Vector const& got, char const* what)
{
    EXPECT_NEAR(want.x, got.x, 1e-4) << what;
    EXPECT_NEAR(want.y, got.y, 1e-4) << what;
    EXPECT_NEAR(want.z, got.z, 1e-4) << what;
}

TEST_P(SpriteRender, ARibbonCoversEveryPointOnBothDevices)
{
    // Two points along x, spread along the camera's up (mode 2) or right
    // (mode 1) axis, or across the line of sight (mode 0: (p - eye) x d, here up).
    struct Case
    {
        int mode;
        Vector offset;
    } const cases[] = {{2, Vector(0, 0.5f, 0)}, {1, Vector(0.5f, 0, 0)}, {0, Vector(0, 0.5f, 0)}};
    // Half the width goes to each side of a point, hence the 0.5 for width 1. For mode 0 at the
    // first point, p - eye is (-2, 0, 10) and d runs along (4, 0, 0); their cross product is (0,
    // 40, 0), which points straight up.
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.mode);
        device.draws.clear();
        // The ring is put back to its start, so each mode is drawn from the same place.
        ps().GetVBuf().Next = 0;
        ps().RenderSprites(camera(), Ribbon({Vector(-2, 0, 0), Vector(2, 0, 0)}, 1.0f, c.mode));
        ASSERT_EQ(1u, device.draws.size());
        auto const& v = device.draws[0].vertices;
        ASSERT_EQ(4u, v.size()) << "a 2-point ribbon draws both pairs";
        const float sign = 1.0f; // (p - eye) x d points up here
        ExpectNear(Vector(-2, 0, 0) + c.offset * sign, v[0].pos, "first +");
        ExpectNear(Vector(-2, 0, 0) - c.offset * sign, v[1].pos, "first -");
        ExpectNear(Vector(2, 0, 0) + c.offset * sign, v[2].pos, "last +");
        ExpectNear(Vector(2, 0, 0) - c.offset * sign, v[3].pos, "last -");
        EXPECT_EQ(0xFF102030u, v[3].color);
        EXPECT_FLOAT_EQ(1.0f, v[2].uv.u) << "stretched once over the ribbon";
        EXPECT_FLOAT_EQ(1.0f, v[1].uv.v);
    }
    // A longer ribbon reads all its vertices too.
    device.draws.clear();
    // Two points cannot tell the device types apart, as 2 primitives read 4 vertices by either
    // count. Three points need 6 vertices: 4 + 2 on the first type, 2 * 3 on the second.
    ps().RenderSprites(camera(), Ribbon({Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0)}, 1.0f, 2));
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(6u, device.draws[0].vertices.size());
    EXPECT_EQ(GetParam() == 1 ? 4 : 3, device.draws[0].primitives);
}

TEST_P(SpriteRender, RepeatedTexturesAndTheRingsPlaces)
{
    ps().RenderSprites(camera(), Ribbon({Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0), Vector(3, 0, 0),
                                         Vector(4, 0, 0)},
                                        1.0f, 10));
    ASSERT_EQ(1u, device.draws.size());
    // This refers into device.draws and holds only until the next draw is recorded, which may move
    // the list. All checks on it are therefore done before another sprite is rendered.
    auto const& v = device.draws[0].vertices;
    ASSERT_EQ(10u, v.size());
    // In mode 10 the texture coordinate flips between 0 and 1 from point to point, where mode 2
    // stretches it once over the whole length. Both vertices of a pair share the value.
    const float want[] = {0, 1, 0, 1, 0};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ(want[i], v[size_t(2 * i)].uv.u) << i;
        EXPECT_FLOAT_EQ(want[i], v[size_t(2 * i + 1)].uv.u) << i;
    }
    EXPECT_EQ(12, ps().GetVBuf().Next) << "10 vertices rounded up to 12";

    // After a 3-point ribbon at 0 the next sprite starts at 8.
    ps().GetVBuf().Next = 0;
    ps().RenderSprites(camera(), Ribbon({Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0)}, 1.0f, 2));
    Sprite s;
    s.pos = Vector(0, 0, 0), s.color = 0xFFFFFFFFu, s.size = 1, s.blendMode = 2, s.texture = -1;
    ps().RenderSprites(camera(), s, false);
    // The 6 vertices of the ribbon are rounded up to 8, as 10 were to 12 above: the next start is
    // a multiple of four.
    EXPECT_EQ(8, device.draws.back().start);

    // A 600-point ribbon with the ring at 1000 starts again at 0; one of
    // more than 1000 points does not fit and draws nothing.
    std::vector<Vector> many;
    for (int i = 0; i < 600; ++i)
        many.push_back(Vector(float(i), 0, 0));
    // 600 points make 1200 vertices, which from 1000 would run to 2200, past the end of the ring.
    ps().GetVBuf().Next = 1000;
    ps().RenderSprites(camera(), Ribbon(many, 1.0f, 2));
    EXPECT_EQ(0, device.draws.back().start);
    // The 600 points stay and zero vectors fill up to 1001, one point over the limit. The
    // single-point ribbon below has no segment to draw, so neither call may add a draw.
    many.resize(1001, Vector(0, 0, 0));
    const size_t before = device.draws.size();
    ps().RenderSprites(camera(), Ribbon(many, 1.0f, 2));
    ps().RenderSprites(camera(), Ribbon({Vector(0, 0, 0)}, 1.0f, 2));
    EXPECT_EQ(before, device.draws.size());
}

TEST_P(SpriteRender, AWireDrawsEverySegmentWithItsTextureScrolled)
{
    // A wire gives each segment its own four vertices, so n points make 4 * (n - 1): 8 here, where
    // a ribbon would have 6. Vertices 4 to 7 are the second segment.
    ps().RenderAnimatedWires(camera(), Ribbon({Vector(0, 0, 0), Vector(1, 0, 0), Vector(3, 0, 0)}, 2.0f, 2), 0.25f);
    ASSERT_EQ(1u, device.draws.size());
    auto const& v = device.draws[0].vertices;
    ASSERT_EQ(8u, v.size()) << "both segments, the last one included";
    ExpectNear(Vector(3, -1, 0), v[7].pos, "the last segment's end");
    // The scroll of 0.25 is subtracted from both ends: 0 - 0.25 and 1 - 0.25. The second segment
    // is 2 units long and still spans the texture just once, so the repeat goes by segment and not
    // by length.
    EXPECT_FLOAT_EQ(-0.25f, v[4].uv.u);
    EXPECT_FLOAT_EQ(0.75f, v[6].uv.u);
    EXPECT_FLOAT_EQ(1.0f, v[7].uv.v);
}

TEST_P(SpriteRender, ASpriteIsASquareInFrontOfTheScene)
{
    Sprite s;
    s.pos = Vector(1, 2, 3), s.color = 0x80FF0000u, s.size = 0.5f, s.blendMode = 2, s.texture = -1;
    s.rotation = Quaternion(1, 0, 0, 0);
    // Oriented with the identity: the x-y square whatever the camera.
    camera().ViewMatrix.SetLookAt(Vector(5, 5, 5), Vector(0, 0, 0), Vector(0, 1, 0));
    ps().RenderSprites(camera(), s, true);
    ASSERT_EQ(1u, device.draws.size());
    auto const& v = device.draws[0].vertices;
    ASSERT_EQ(4u, v.size());
    // The size is half a side: around the centre (1, 2, 3), size 0.5 gives x from 0.5 to 1.5 and y
    // from 1.5 to 2.5. The order is upper pair, then lower pair, as a strip needs it.
    ExpectNear(Vector(0.5f, 2.5f, 3), v[0].pos, "-A + C");
    ExpectNear(Vector(1.5f, 2.5f, 3), v[1].pos, "+A + C");
    ExpectNear(Vector(0.5f, 1.5f, 3), v[2].pos, "-A - C");
    ExpectNear(Vector(1.5f, 1.5f, 3), v[3].pos, "+A - C");
    EXPECT_EQ(0x80FF0000u, v[0].color);
    EXPECT_EQ(0x05, device.draws[0].state.Flags) << "depth tested, not written";
    EXPECT_EQ(2, device.draws[0].state.Blend);
    EXPECT_EQ(0, device.draws[0].state.Cull);
    // The viewport is set twice for one sprite: first with depth squeezed into 0 to 0.3, which
    // brings it in front, then with the full range. Without the second call, whatever is drawn
    // next would be squeezed too.
    ASSERT_EQ(2u, device.viewports.size());
    EXPECT_EQ((std::vector<float>{0, 0, 640, 480, 0, 0.3f}), device.viewports[0]);
    EXPECT_EQ((std::vector<float>{0, 0, 640, 480, 0, 1}), device.viewports[1]) << "the view's viewport again";

    // Facing the camera, turned a quarter about the view axis: the right
    // axis becomes the up axis.
    camera().ViewMatrix = view->MainViewport.ViewMatrix;
    s.angle = float(M_PI / 2);
    device.draws.clear();
    ps().RenderSprites(camera(), s, false);
    ASSERT_EQ(1u, device.draws.size());
    auto const& t = device.draws[0].vertices;
    // The first two corners are -A + C and +A + C, so half their difference is the sprite's right
    // axis A. The check below takes the absolute value, leaving the direction of the turn open.
    const Vector a = (t[1].pos - t[0].pos) * 0.5f;
    EXPECT_NEAR(0.0f, a.x, 1e-4);
    EXPECT_NEAR(0.5f, std::fabs(a.y), 1e-4);
}

TEST_P(SpriteRender, BatchersDrawWhatWasWrittenAndGoWithTheSystem)
{
    // The emitter serves only as a key here; it is its address that the batcher is registered
    // under.
    ParticleEmitter key;
    ParticleBatcher* b = ps().AddBatcher(&key, 30);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, ps().AddBatcher(&key, 30)) << "one batcher a key";
    EXPECT_EQ(b, ps().GetBatcher(0));
    EXPECT_EQ(nullptr, ps().GetBatcher(1));
    ps().StartBatchers();
    ASSERT_NE(nullptr, b->write);
    EXPECT_EQ(30, device.locks.back().count) << "the whole stream";
    // The write pointer leads straight into the locked stream. The caller fills in vertices and
    // must then set count itself, since that is what the flush goes by: 6 vertices make 2
    // triangles.
    auto* v = static_cast<SimpleVertex*>(b->write);
    for (int i = 0; i < 6; ++i)
        v[i] = SimpleVertex(float(i), 0, 0, 0xFFFFFFFFu, 0, 0);
    b->count = 6;
    ps().FlushBatchers();
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(PrimitiveTriangleList, device.draws[0].kind);
    EXPECT_EQ(2, device.draws[0].primitives);
    EXPECT_EQ(0, b->count);
    ps().StartBatchers();
    ps().FlushBatchers();
    EXPECT_EQ(1u, device.draws.size()) << "an empty batcher draws nothing";
    // The id is copied out because RenderCleanup removes the batchers, and b must not be used
    // after it. TearDown calls RenderCleanup once more, so it has to stand being run twice.
    const StreamId stream = b->stream;
    ps().RenderCleanup();
    EXPECT_EQ(0, ps().GetBatcherCount());
    EXPECT_NE(std::find(device.released.begin(), device.released.end(), stream), device.released.end());
}

INSTANTIATE_TEST_SUITE_P(BothDevices, SpriteRender, ::testing::Values(1, 2));

// The R3D functions: scripts make ribbons as collected userdata, draw and
// free them, and get an error for one they hand in again.
class R3DSprites : public SpriteRender
{
protected:
    // Static because Alert is a plain function for Lua with no fixture to reach. The list
    // therefore outlives a single test, and SetUp has to empty it.
    static std::vector<std::string>& Alerts()
    {
        static std::vector<std::string> alerts;
        return alerts;
    }
    // Script errors arrive here as text. A value that has no string form is kept as "?", so the
    // number of alerts stays right, and returning 0 tells Lua there are no results.
    static int Alert(lua_State* L)
    {
        char const* s = lua_tostring(L, 1);
        Alerts().push_back(s ? s : "?");
        return 0;
    }
    // The engine and its view come first, then the script system, and only then the alert handler,
    // which needs an initialised script system to be registered with.
    void SetUp() override
    {
        SpriteRender::SetUp();
        Alerts().clear();
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", Alert);
    }
    // The reverse of SetUp: the script system, with any ribbons it still holds, is released before
    // the engine goes.
    void TearDown() override
    {
        GScript.Release();
        SpriteRender::TearDown();
    }
    void Run(char const* text) { GScript.DoBuffer(text, "test"); }
};

TEST_P(R3DSprites, RibbonsAreDrawnOnceAndFreed)
{
    // The global S keeps the userdata reachable after this chunk's local is gone, so the later
    // chunks can hand in the ribbon that Spr_Render has already freed.
    Run("local s = R3D.Spr_Create(1, R3D.RGB(255, 0, 0), '', 2, 2) "
        "R3D.Spr_AddPoint(s, -1, 0, 0) R3D.Spr_AddPoint(s, 0, 1, 0) R3D.Spr_AddPoint(s, 1, 0, 0) "
        "R3D.Spr_Render(s) S = s");
    EXPECT_TRUE(Alerts().empty()) << Alerts().front();
    ASSERT_EQ(1u, device.draws.size());
    EXPECT_EQ(6u, device.draws[0].vertices.size());
    EXPECT_EQ(0xFFFF0000u, device.draws[0].vertices[0].color);

    // Used again after it was freed: a clear error, and nothing drawn.
    for (char const* again : {"R3D.Spr_Render(S)", "R3D.Spr_AddPoint(S, 1, 2, 3)", "R3D.Wire_Render(S, 1)"})
    {
        Alerts().clear();
        Run(again);
        ASSERT_EQ(1u, Alerts().size()) << again;
        EXPECT_NE(std::string::npos, Alerts()[0].find("freed")) << Alerts()[0];
    }
    EXPECT_EQ(1u, device.draws.size());

    // A wire of three points draws both its segments; a ribbon that is never
    // drawn is freed by the collector (the leak check would see it), and no
    // sprite given does nothing.
    Alerts().clear();
    // Each k goes out of scope with its pass of the loop, so collectgarbage finds ten ribbons that
    // hold a point and were not drawn.
    Run("local w = R3D.Spr_Create(1, 0, '', 2) R3D.Spr_AddPoint(w, 0, 0, 0) R3D.Spr_AddPoint(w, 1, 0, 0) "
        "R3D.Spr_AddPoint(w, 2, 0, 0) R3D.Wire_Render(w, 0.5) "
        "for i = 1, 10 do local k = R3D.Spr_Create() R3D.Spr_AddPoint(k, i, 0, 0) end collectgarbage() "
        "R3D.Spr_AddPoint() R3D.Spr_Render() R3D.Wire_Render()");
    EXPECT_TRUE(Alerts().empty()) << Alerts().front();
    ASSERT_EQ(2u, device.draws.size());
    EXPECT_EQ(8u, device.draws[1].vertices.size());
    // Passing nothing was silent above, but a value of the wrong type has to raise an alert.
    Run("R3D.Spr_Render({})");
    EXPECT_EQ(1u, Alerts().size()) << "a table is not a sprite";
}

TEST_P(R3DSprites, SpritesAndTwoPointRibbonsReachTheRenderer)
{
    Run("R3D.DrawSprite(0, 0, 0, 2, 0, R3D.RGBA(1, 2, 3, 4), 'none', true) "
        "R3D.DrawSprite1DOF(-1, 0, 0, 1, 0, 0, 0.5, R3D.RGB(0, 255, 0), '', 2)");
    EXPECT_TRUE(Alerts().empty()) << Alerts().front();
    ASSERT_EQ(2u, device.draws.size());
    auto const& s = device.draws[0].vertices;
    ASSERT_EQ(4u, s.size());
    ExpectNear(Vector(-2, 2, 0), s[0].pos, "an oriented sprite of size 2");
    // The alpha goes into the top byte, followed by red, green and blue, so 1, 2, 3, 4 becomes 04
    // 01 02 03.
    EXPECT_EQ(0x04010203u, s[0].color);
    auto const& r = device.draws[1].vertices;
    ASSERT_EQ(4u, r.size());
    ExpectNear(Vector(-1, 0.25f, 0), r[0].pos, "the ribbon spread along the up axis");
    ExpectNear(Vector(1, -0.25f, 0), r[3].pos, "to its other end");

    // Without an active view nothing is drawn.
    g->activeView = nullptr;
    Run("R3D.DrawSprite(0, 0, 0, 2) R3D.DrawSprite1DOF(0, 0, 0, 1, 1, 1, 1)");
    EXPECT_EQ(2u, device.draws.size());
    // The view is put back, so that TearDown finds the engine as SetUp left it.
    g->activeView = view;
}

// Tests of a derived fixture are not covered by the base's instantiation; without this line they
// would not run for either device type.
INSTANTIATE_TEST_SUITE_P(BothDevices, R3DSprites, ::testing::Values(1, 2));
} // namespace
