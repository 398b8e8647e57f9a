// The HUD's vertex ring and quad geometry, watched through a device that
// records what it is asked (no GL): the vertices written, the locks and the
// draw calls.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"

namespace
{
// Checks the HUD's vertex output without a GPU. A recording device hands out a plain array as the
// vertex buffer, so what the HUD writes through a lock can be read back afterwards and turned into
// pixels. The fixture builds an engine, graphics and HUD around that device for a test and takes
// them down again. The tests then compare locks, draw calls, vertices and shader constants with
// numbers worked out by hand. The text helpers at the end are static and need none of this.
struct RingDevice : NullRenderDevice
{
    struct DrawCall
    {
        int kind, first, primitives, minVertex, vertexCount, base;
    };
    // As long as the HUD's own ring, so a batch that fits the ring also fits this array. Its
    // contents stay after the draw, which is when the tests read them.
    std::vector<ScreenVertex> ring = std::vector<ScreenVertex>(HUD::RingVertices);
    std::vector<std::pair<int, int>> locks;
    std::vector<DrawCall> draws;
    std::vector<float> vertexConstants = std::vector<float>(16, 0.0f);
    int streamsMade = 0;

    StreamId CreateStream(void const* data, VertexFormat format, int count, int stride) override
    {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(format, 262u);
        EXPECT_EQ(count, 8192);
        EXPECT_EQ(stride, 24);
        ++streamsMade;
        // LockStream expects this same id back, which ties a lock to the stream made here.
        return 3;
    }
    void* LockStream(StreamId id, int first, int count) override
    {
        EXPECT_EQ(id, 3);
        locks.push_back({first, count});
        // The offset counts vertices, not bytes: a lock at 8186 writes from ring[8186], the same
        // index a draw call gives as its first vertex.
        return ring.data() + first;
    }
    void Draw(int kind, int start, int primitives, int minVertex, int vertexCount, int base) override
    {
        draws.push_back({kind, start, primitives, minVertex, vertexCount, base});
    }
    int32_t SetVertexShaderConstantF(int first, float const* data, int count) override
    {
        // Keeps just the upload of the four registers from 0, 16 floats in all, which is the
        // transform. Other uploads are ignored so that they cannot overwrite it; a later transform
        // replaces an earlier one.
        if (first == 0 && count == 4)
            vertexConstants.assign(data, data + 16);
        return 0;
    }
    void CreateTexture(Texture* t) override { t->DeviceId = 1; }
};

class HudRing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine is a global; one left over from another test would be overwritten and lost
        // below.
        ASSERT_EQ(GEngine, nullptr);
        GEngine = new VyxSystem;
        graphics = new GraphicsDevice;
        graphics->device = &device;
        graphics->DeviceType = 2;
        GEngine->graphics = graphics;
        graphics->materials = new MaterialSystem;
        graphics->materials->Init();
        // The view's size fixes the factors in PixelX and PixelY: half of 800 is 400, half of 600
        // is 300. Change one and the other must follow, as must TilesDrawn.
        ScreenVertex::FX = 800;
        ScreenVertex::FY = 600;
        hud = graphics->hud;
        ASSERT_EQ(hud->Init(), 1);
        // Drops whatever the setup recorded, so draws[0] and locks[0] are the test's own first
        // calls. streamsMade is kept, because a test counts the streams made by the setup.
        device.locks.clear();
        device.draws.clear();
    }
    void TearDown() override
    {
        // The HUD is destroyed while graphics still points at the device.
        hud->Destroy();
        // The device is a member of the fixture and was not made with new, so graphics must not
        // find it when it is deleted.
        graphics->device = nullptr;
        delete graphics;
        // graphics is gone by now; the engine must not hold the stale pointer when its own
        // destructor runs.
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        // These are static and would carry the view's size into the next test.
        ScreenVertex::FX = ScreenVertex::FY = 0;
    }

    // The screen pixel of a clip-space position.
    static float PixelX(float x) { return (x + 1) * 400; }
    // Clip-space y points up and pixel rows count down, hence the flip: y = 1 is row 0, y = 0 is
    // row 300 and y = -1 is row 600.
    static float PixelY(float y) { return (1 - y) * 300; }

    RingDevice device;
    GraphicsDevice* graphics = nullptr;
    HUD* hud = nullptr;
};

TEST_F(HudRing, ReservationWrapsToTheStartWhenTheBatchDoesNotFit)
{
    struct Case
    {
        // Vertices in use, vertices wanted, and the expected start and next free index. A batch
        // may end exactly at the ring's end: 8186 + 6 = 8192 still fits, while 8187 + 6 = 8193
        // does not and starts at 0. A batch is not split across the end.
        int nextFree, n, batch, after;
    } cases[] = {
        {0, 6, 0, 6},       {8186, 6, 8186, 8192}, {8187, 6, 0, 6},
        {8190, 6, 0, 6},    {8000, 768, 0, 768},   {7424, 768, 7424, 8192},
    };
    for (Case const& c : cases)
    {
        hud->SetNextFree(c.nextFree);
        EXPECT_EQ(hud->Reserve(c.n), c.batch) << c.nextFree << " + " << c.n;
        EXPECT_EQ(hud->NextFree(), c.after) << c.nextFree << " + " << c.n;
    }
    // A quad with 8190 vertices in use lands at 0 and leaves 6 as the next.
    hud->SetNextFree(8190);
    hud->DrawQuad(nullptr, 1, 2, 3, 4, 0xFF112233u);
    ASSERT_EQ(device.locks.size(), 1u);
    EXPECT_EQ(device.locks[0], std::make_pair(0, 6));
    EXPECT_EQ(hud->NextFree(), 6);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].first, 0);
}

TEST_F(HudRing, AQuadIsTwoTrianglesInTheRingsOrderWithItsTextureWindow)
{
    // The numbers after the picture are x, y, width and height, so the right edge is 100 + 200 =
    // 300 and the bottom edge 50 + 100 = 150. A null picture still draws.
    hud->DrawQuad(nullptr, 100, 50, 200, 100, 0xFF102030u, 0.25f, 0.5f, 0.75f, 1.0f);
    ASSERT_EQ(device.draws.size(), 1u);
    RingDevice::DrawCall const d = device.draws[0];
    EXPECT_EQ(d.kind, PrimitiveTriangleList);
    EXPECT_EQ(d.primitives, 2);
    EXPECT_EQ(d.minVertex, -1);
    EXPECT_EQ(d.vertexCount, -1);
    EXPECT_EQ(d.base, 0);
    struct Corner
    {
        // Bottom left, top left, bottom right, then top right, bottom right, top left. The
        // triangles share the diagonal and wind the same way. TilesDrawn relies on this order.
        float x, y, u, v;
    } want[6] = {{100, 150, 0.25f, 1.0f}, {100, 50, 0.25f, 0.5f},  {300, 150, 0.75f, 1.0f},
                 {300, 50, 0.75f, 0.5f},  {300, 150, 0.75f, 1.0f}, {100, 50, 0.25f, 0.5f}};
    for (int i = 0; i < 6; ++i)
    {
        // Indexed from the draw call's first vertex, so the check does not depend on where in the
        // ring the batch landed.
        ScreenVertex const& v = device.ring[size_t(d.first + i)];
        EXPECT_NEAR(PixelX(v.pos.x), want[i].x, 1e-3) << i;
        EXPECT_NEAR(PixelY(v.pos.y), want[i].y, 1e-3) << i;
        EXPECT_EQ(v.pos.z, 0.0f);
        EXPECT_EQ(v.color, 0xFF102030u);
        EXPECT_FLOAT_EQ(v.uv.u, want[i].u) << i;
        EXPECT_FLOAT_EQ(v.uv.v, want[i].v) << i;
    }
    // The vertices are in clip space already, so the transform must leave them alone.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(device.vertexConstants, std::vector<float>(identity, identity + 16));
}

// The text printer takes a glyph's corners together: every coordinate is
// the one ToClip gives, to the bit, whatever the view's size.
TEST_F(HudRing, ARectanglesCornersInClipSpaceAreToClipsToTheBit)
{
    // Besides plain rectangles these take in negative places, places past the view's edges, very
    // large and small values with the bottom above the top, and a sliver 0.01 pixels wide.
    struct Rect
    {
        float x0, y0, x1, y1;
    } rects[] = {{0, 0, 1, 1},           {10, 20, 17.3f, 36.9f}, {-5, -7.25f, 3.1f, 0.1f},
                 {799, 599, 801.5f, 613}, {1e-3f, 1e5f, 3e7f, 0}, {333.33f, 0.7f, 333.34f, 1.7f}};
    const float sizes[][2] = {{800, 600}, {1366, 768}, {3, 7}, {0, 0}};
    // Bit patterns are compared because == would take 0 and -0 as equal and a NaN as unequal to
    // itself, which matters for the view of size 0.
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, 4);
        return b;
    };
    for (auto const& size : sizes)
    {
        ScreenVertex::FX = size[0];
        ScreenVertex::FY = size[1];
        for (Rect const& r : rects)
        {
            float l, t, rr, b, el, et, er, eb;
            hud->ToClipRect(r.x0, r.y0, r.x1, r.y1, l, t, rr, b);
            hud->ToClip(r.x0, r.y0, el, et);
            hud->ToClip(r.x1, r.y1, er, eb);
            EXPECT_EQ(bits(el), bits(l)) << size[0] << "x" << size[1] << " " << r.x0;
            EXPECT_EQ(bits(et), bits(t)) << size[0] << "x" << size[1] << " " << r.y0;
            EXPECT_EQ(bits(er), bits(rr)) << size[0] << "x" << size[1] << " " << r.x1;
            EXPECT_EQ(bits(eb), bits(b)) << size[0] << "x" << size[1] << " " << r.y1;
        }
    }
}

TEST_F(HudRing, AnOutlineIsAClosedLineStripOfFiveVertices)
{
    // Unlike DrawQuad, this takes the far corner and not a size: 110 and 70 are the right and
    // bottom edges.
    hud->DrawRect(10, 20, 110, 70, 0xFFABCDEFu);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].kind, PrimitiveLineStrip);
    // A strip does not close itself, so four lines need a fifth vertex that repeats the first.
    EXPECT_EQ(device.draws[0].primitives, 4);
    EXPECT_EQ(device.locks[0].second, 5);
    const float xs[5] = {10, 110, 110, 10, 10}, ys[5] = {20, 20, 70, 70, 20};
    for (int i = 0; i < 5; ++i)
    {
        ScreenVertex const& v = device.ring[size_t(device.draws[0].first + i)];
        EXPECT_NEAR(PixelX(v.pos.x), xs[i], 1e-3);
        EXPECT_NEAR(PixelY(v.pos.y), ys[i], 1e-3);
        EXPECT_EQ(v.color, 0xFFABCDEFu);
    }
}

// The pixel rectangles and texture windows of the quads the tiles drew.
struct Tile
{
    // u1 and v1 belong to the bottom right corner; the top left one's are not kept.
    float x, y, w, h, u1, v1;
};

// Reads vertex 1 as the top left corner and vertex 2 as the bottom right. The vertices are taken
// from the ring after the fact, so the result holds as long as later batches have not wrapped over
// earlier ones.
std::vector<Tile> TilesDrawn(RingDevice const& d)
{
    std::vector<Tile> out;
    for (auto const& call : d.draws)
    {
        ScreenVertex const* v = d.ring.data() + call.first;
        const float l = (v[1].pos.x + 1) * 400, t = (1 - v[1].pos.y) * 300;
        const float r = (v[2].pos.x + 1) * 400, b = (1 - v[2].pos.y) * 300;
        out.push_back({l, t, r - l, b - t, v[2].uv.u, v[2].uv.v});
    }
    return out;
}

TEST_F(HudRing, TilesCoverTheAreaWithCutPiecesAtTheRightAndBottom)
{
    Texture picture;
    picture.Width = picture.Height = 64;
    picture.FileWidth = picture.FileHeight = 64;
    // 64 goes into 100 once and leaves 36, and 50 is less than one tile's height. The picture is
    // cut, not squeezed: 50 / 64 = 0.78125 and 36 / 64 = 0.5625 of it are used.
    hud->DrawTiles(&picture, 0, 0, 100, 50, false);
    std::vector<Tile> tiles = TilesDrawn(device);
    ASSERT_EQ(tiles.size(), 2u) << "no full tile fits 50 pixels of height";
    EXPECT_NEAR(tiles[0].w, 64, 1e-3);
    EXPECT_NEAR(tiles[0].h, 50, 1e-3);
    EXPECT_FLOAT_EQ(tiles[0].u1, 1.0f);
    EXPECT_FLOAT_EQ(tiles[0].v1, 0.78125f);
    EXPECT_NEAR(tiles[1].x, 64, 1e-3);
    EXPECT_NEAR(tiles[1].w, 36, 1e-3);
    EXPECT_NEAR(tiles[1].h, 50, 1e-3);
    EXPECT_FLOAT_EQ(tiles[1].u1, 0.5625f);
    EXPECT_FLOAT_EQ(tiles[1].v1, 0.78125f);

    device.draws.clear();
    // 128 is exactly two tiles high, so no empty cut piece may follow them.
    hud->DrawTiles(&picture, 0, 0, 0, 128, false);
    tiles = TilesDrawn(device);
    ASSERT_EQ(tiles.size(), 2u) << "a width of 0 draws one column of full tiles";
    EXPECT_NEAR(tiles[1].y, 64, 1e-3);
    EXPECT_NEAR(tiles[1].w, 64, 1e-3);

    device.draws.clear();
    hud->DrawTiles(nullptr, 0, 0, 100, 100, false);
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(HudRing, ARotatedQuadIsCentredOnItsPivotAndTurnsAboutIt)
{
    for (float angle : {0.0f, 0.5f})
    {
        device.draws.clear();
        HudPoint pivot;
        pivot.x = 400;
        pivot.y = 300;
        hud->DrawQuadRotated(nullptr, 0, 200, 80, 40, angle, pivot, 0xFFFFFFFFu);
        ASSERT_EQ(device.draws.size(), 1u);
        EXPECT_EQ(device.draws[0].kind, PrimitiveTriangleStrip);
        EXPECT_EQ(device.draws[0].primitives, 2);
        // The registers hold the transform transposed: register i is
        // column i.
        auto apply = [&](ScreenVertex const& v, float& x, float& y) {
            // Does the vertex shader's work for x and y: a dot product with register 0 and one
            // with register 1, taking z as 0 and w as 1. That is why c[2] and c[6] drop out and
            // c[3] and c[7] are added whole.
            float const* c = device.vertexConstants.data();
            x = PixelX(v.pos.x * c[0] + v.pos.y * c[1] + c[3]);
            y = PixelY(v.pos.x * c[4] + v.pos.y * c[5] + c[7]);
        };
        float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f, cx = 0, cy = 0;
        for (int i = 0; i < 4; ++i)
        {
            float x, y;
            apply(device.ring[size_t(device.draws[0].first + i)], x, y);
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            cx += x / 4;
            cy += y / 4;
        }
        if (angle == 0.0f)
        {
            EXPECT_NEAR(maxX - minX, 80, 0.01);
            EXPECT_NEAR(maxY - minY, 40, 0.01);
            EXPECT_NEAR(cx, 400, 0.01);
            // The centre (400, 200) lies 100 pixels above the pivot (400, 300), the distance the
            // turned case checks.
            EXPECT_NEAR(cy, 200, 0.01);
        }
        else
        {
            // Turned about the pivot, the centre keeps its distance to it.
            EXPECT_NEAR(std::hypot(cx - 400, cy - 300), 100, 0.05);
            // A quad that had not turned would pass the distance check too; its box growing taller
            // than 40 shows that it did.
            EXPECT_GT(maxY - minY, 40.5f);
        }
    }
}

TEST_F(HudRing, StateAccessorsKeepTheirValues)
{
    EXPECT_TRUE(hud->GetUseMultiColor());
    // The call returns the old value and sets the new one, so the pair of calls ends with the flag
    // on again.
    EXPECT_TRUE(hud->UseMultiColor(false)) << "the previous value";
    EXPECT_FALSE(hud->UseMultiColor(true));
    EXPECT_EQ(hud->GetTransparency(), 255);
    EXPECT_EQ(hud->GetMod(), 0.0f);
    EXPECT_NE(hud->GetDefaultShader(), nullptr);
    EXPECT_EQ(device.streamsMade, 1);
    // An alpha-tested quad or progress wires without a picture draw nothing.
    hud->DrawQuadAlphaTest(nullptr, 0, 0, 10, 10, 128);
    hud->DrawProgressWires(nullptr, 0, 0, 10, 10, 128, 0, 0, 1, 1, 0.5f, 0);
    EXPECT_TRUE(device.draws.empty());
}

TEST(HudText, PrepareStringStripAndColorSubstr)
{
    // The input holds a backslash and an n as two characters; they become a space and a real line
    // break.
    EXPECT_STREQ(HUD::PrepareString(String("a\\nb")).AsChar(), "a \nb");
    EXPECT_EQ(HUD::PrepareString(String(std::string(300, 'x').c_str())).Len(), 255);
    struct Case
    {
        // n is the index of the last visible character kept, so 1 keeps two. A # and the character
        // after it are copied but not counted. Just one such pair is passed over before a counted
        // character: in "#1#2ab" with 0 the second # is itself counted and ends the result. An n
        // past the end gives the whole text.
        char const* in;
        int n;
        char const* substr;
    } cases[] = {
        {"#1abc", 1, "#1ab"}, {"abc", 0, "a"}, {"#1a#2bc", 1, "#1a#2b"}, {"#1#2ab", 0, "#1#"}, {"ab#", 5, "ab#"},
        {"", 3, ""},
    };
    for (Case const& c : cases)
    {
        const String out = HUD::ColorSubstr(String(c.in), c.n);
        // An empty String may give a null pointer, which EXPECT_STREQ does not take as equal to
        // "".
        EXPECT_STREQ(out.AsChar() ? out.AsChar() : "", c.substr) << c.in << " " << c.n;
    }
    // The character after # need not be a digit: #a goes as well as #1.
    EXPECT_STREQ(HUD::StripColorInfo(String("#1Hel#alo")).AsChar(), "Hello");
    EXPECT_EQ(HUD::StripColorInfo(String(std::string(3000, 'y').c_str())).Len(), 2047);
    // The 901 characters asked for are cut to 255, a lower limit than StripColorInfo's 2047.
    EXPECT_EQ(HUD::ColorSubstr(String(std::string(1000, 'z').c_str()), 900).Len(), 255);
}
} // namespace
