// DDS textures in the two block formats on both real render devices: drawn
// texels against the blocks decoded here, the bytes each device counts, and
// files whose header asks for more than they hold.

#include <cstring>
#include <string>
#include <vector>

#include "../../Hud/HudDeviceFixture.h"
#include "Core/System/Refusals.h"
#include "Script/Script.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"

namespace
{

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The colour of a 565 end point, widened as the formats widen it.
void Widen(uint16_t c, int rgb[3])
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Texels of the 8x8 top level made by Blocks, decoded as the format says
// (colour only: the frame has no alpha).
struct Sample
{
    int x, y;
    int rgb[3];
};

// Four colour blocks (2x2) for an 8x8 level: each block has its own end
// points and a pattern of all four indices (colour0 > colour1, so four
// colours: c0, c1, 2/3 c0 + 1/3 c1, 1/3 c0 + 2/3 c1).
std::vector<uint8_t> ColourBlock(uint16_t c0, uint16_t c1)
{
    std::vector<uint8_t> b(8);
    b[0] = uint8_t(c0), b[1] = uint8_t(c0 >> 8), b[2] = uint8_t(c1), b[3] = uint8_t(c1 >> 8);
    // Row r, column c takes index (r + c) % 4.
    for (int r = 0; r < 4; ++r)
    {
        uint8_t row = 0;
        for (int c = 0; c < 4; ++c)
            row |= uint8_t(((r + c) % 4) << (2 * c));
        b[4 + size_t(r)] = row;
    }
    return b;
}

constexpr uint16_t Ends[4][2] = {{0xF800, 0x001F}, {0xFFE0, 0x0000}, {0x8010, 0x07FF}, {0xFFFF, 0x4208}};

void Expected(int bx, int by, int x, int y, int rgb[3])
{
    const uint16_t* e = Ends[by * 2 + bx];
    int a[3], b[3];
    Widen(e[0], a);
    Widen(e[1], b);
    const int index = (y + x) % 4;
    for (int k = 0; k < 3; ++k)
        rgb[k] = index == 0 ? a[k] : index == 1 ? b[k] : index == 2 ? (2 * a[k] + b[k]) / 3 : (a[k] + 2 * b[k]) / 3;
}

// The alpha block of DXT5 texels: end points 255 and 0 (so eight values:
// 255, 0, then six steps of 255 / 7 down from 255 x 6 / 7), texel i of the
// 4x4 block taking index i % 8.
constexpr uint8_t GradedAlpha[8] = {255, 0, 0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};

int AlphaOfIndex(int i) { return i == 0 ? 255 : i == 1 ? 0 : (255 * (8 - i)) / 7; }

// A DDS file of an 8x8 texture with `levels` levels; the top level has the
// four blocks above, the smaller levels repeat the first block. DXT5's
// alpha is opaque, or the graded block above with black colour blocks.
std::vector<uint8_t> DdsFile(bool dxt5, int levels, int width = 8, int height = 8, bool gradedAlpha = false)
{
    std::vector<uint8_t> f(128, 0);
    std::memcpy(f.data(), "DDS ", 4);
    Put32(f, 4, 124);
    Put32(f, 8, 0x1007 | 0x20000);
    Put32(f, 12, uint32_t(height));
    Put32(f, 16, uint32_t(width));
    Put32(f, 28, uint32_t(levels));
    Put32(f, 76, 32);
    Put32(f, 80, 0x4);
    std::memcpy(f.data() + 84, dxt5 ? "DXT5" : "DXT1", 4);
    Put32(f, 108, 0x1000 | 0x400000 | 0x8);
    auto block = [&](int n) {
        if (dxt5)
        {
            // Alpha end points 255 and 0, every index 0: opaque.
            const uint8_t opaque[8] = {255, 0, 0, 0, 0, 0, 0, 0};
            const uint8_t* alpha = gradedAlpha ? GradedAlpha : opaque;
            f.insert(f.end(), alpha, alpha + 8);
        }
        std::vector<uint8_t> c = gradedAlpha ? ColourBlock(0, 0) : ColourBlock(Ends[n][0], Ends[n][1]);
        f.insert(f.end(), c.begin(), c.end());
    };
    int w = width, h = height;
    for (int l = 0; l < levels; ++l)
    {
        const int blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for (int n = 0; n < blocks; ++n)
            block(l == 0 ? n % 4 : 0);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    return f;
}

std::vector<std::string>& Refusals()
{
    static std::vector<std::string> lines;
    return lines;
}

class BlockTextures : public HudDevice
{
protected:
    Texture* FromFile(std::vector<uint8_t>& bytes, char const* name, uint32_t flags = 0)
    {
        auto* t = new Texture;
        t->Kind = TextureKind2D;
        t->Name = name;
        t->Flags = flags;
        t->FileData = bytes.data();
        t->FileDataSize = int(bytes.size());
        device->CreateTexture(t);
        t->FileData = nullptr;
        t->FileDataSize = 0;
        made.push_back(t);
        return t;
    }
    void TearDown() override
    {
        for (Texture* t : made)
        {
            if (device && t->DeviceId > 0)
            {
                const int id = t->DeviceId;
                device->ReleaseResources(RenderResourceTextures, &id, 1);
            }
            delete t;
        }
        HudDevice::TearDown();
    }
    Frame Draw(Texture* t)
    {
        Material* m = graphics->materials->FindMaterial("def_pp_quad");
        EXPECT_NE(nullptr, m);
        EXPECT_TRUE(Begin(0xFF000000u));
        MaterialInput input;
        input.Textures[0] = t;
        if (m)
            GRenderPrimitives->DrawFullScreenQuad(m, &input, nullptr);
        Frame f = End();
        if (m)
            graphics->materials->ReleaseMaterial(m);
        return f;
    }
    std::vector<Texture*> made;
};

// Both formats draw the texels their blocks hold (within the rounding of
// the interpolated colours) and count the bytes of their blocks, not of
// 32-bit texels.
TEST_P(BlockTextures, BlockTexturesDrawTheirBlocksAndCountTheirBlockBytes)
{
    ASSERT_NE(nullptr, GRenderPrimitives);
    for (bool dxt5 : {false, true})
    {
        SCOPED_TRACE(dxt5 ? "DXT5" : "DXT1");
        std::vector<uint8_t> file = DdsFile(dxt5, 4);
        Texture* t = FromFile(file, dxt5 ? "Textures/blocks5.dds" : "Textures/blocks1.dds");
        ASSERT_GT(t->DeviceId, 0);
        EXPECT_EQ(8, t->Width);
        EXPECT_EQ(8, t->Height);
        // Levels 8x8 (4 blocks), 4x4, 2x2 and 1x1 (one block each).
        EXPECT_EQ((dxt5 ? 16 : 8) * 7, t->MemoryBytes);
        EXPECT_TRUE(device->CheckTextureMipmaps(t, false));
        // Block texels cannot be handed out as 32-bit texels.
        EXPECT_EQ(nullptr, device->LockTexture(t, nullptr));
        device->UnlockTexture(t);
        Frame f = Draw(t);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                int want[3];
                Expected(x / 4, y / 4, x % 4, y % 4, want);
                const uint32_t got = f.At(int((x + 0.5f) * float(W) / 8.0f), int((y + 0.5f) * float(H) / 8.0f));
                const int have[3] = {int((got >> 16) & 0xFF), int((got >> 8) & 0xFF), int(got & 0xFF)};
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(want[k], have[k], 8) << "texel " << x << "," << y << " channel " << k;
            }
    }
}

// DXT5's alpha block reaches the frame: black texels of the eight alpha
// values drawn blended over white leave 255 x (1 - alpha).
TEST_P(BlockTextures, Dxt5AlphaBlendsByItsEightValues)
{
    ASSERT_NE(nullptr, hud);
    // The graded alpha block holds indices 0..7 in texel order.
    for (int i = 0; i < 16; ++i)
    {
        const uint64_t bits = uint64_t(GradedAlpha[2]) | uint64_t(GradedAlpha[3]) << 8 |
                              uint64_t(GradedAlpha[4]) << 16 | uint64_t(GradedAlpha[5]) << 24 |
                              uint64_t(GradedAlpha[6]) << 32 | uint64_t(GradedAlpha[7]) << 40;
        ASSERT_EQ(uint64_t(i % 8), (bits >> (3 * i)) & 7) << "texel " << i;
    }
    std::vector<uint8_t> file = DdsFile(true, 4, 8, 8, true);
    Texture* t = FromFile(file, "Textures/alpha5.dds");
    ASSERT_GT(t->DeviceId, 0);
    EXPECT_EQ(16 * 7, t->MemoryBytes) << "kept in blocks";
    ASSERT_TRUE(Begin(0xFFFFFFFFu));
    hud->DrawQuad(t, 0, 0, float(W), float(H), 0xFFFFFFFFu);
    Frame f = End();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const int alpha = AlphaOfIndex(((y % 4) * 4 + x % 4) % 8);
            const uint32_t got = f.At(int((x + 0.5f) * float(W) / 8.0f), int((y + 0.5f) * float(H) / 8.0f));
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(255 - alpha, int((got >> shift) & 0xFF), 3) << "texel " << x << "," << y;
        }
}

// The filtering setting reaches the minified texels: a 64x64 texture
// whose top level is white and whose smaller levels are black, drawn at 52
// pixels (level of detail 0.3), shows the top level alone with bilinear
// filtering and a blend of the two top levels with trilinear or
// anisotropic filtering, each time R3D.SetTexFiltering runs again.
TEST_P(BlockTextures, TextureFilteringChangesMinifiedTexels)
{
    ASSERT_NE(nullptr, hud);
    std::vector<uint8_t> file = DdsFile(false, 1, 64, 64);
    Put32(file, 28, 7);
    file.resize(128);
    for (int side = 64, level = 0; side >= 1; side /= 2, ++level)
        for (int n = 0; n < ((side + 3) / 4) * ((side + 3) / 4); ++n)
        {
            std::vector<uint8_t> b = level == 0 ? ColourBlock(0xFFFF, 0xFFFF) : ColourBlock(0, 0);
            file.insert(file.end(), b.begin(), b.end());
        }
    Texture* t = FromFile(file, "Textures/levels.dds");
    ASSERT_GT(t->DeviceId, 0);
    ASSERT_TRUE(GScript.Init());
    // The blend's share of the black level depends on the device's own
    // level-of-detail bias (the second device adds 0.1 on unit 0).
    struct Case
    {
        char const* setting;
        int low, high; // the grey of the middle of the quad
    } const cases[] = {
        {"Bilinear", 245, 255}, {"Trilinear", 110, 215}, {"Bilinear", 245, 255}, {"Anisotropic", 110, 215}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.setting);
        GScript.DoBuffer((std::string("Cfg = {TextureFiltering = '") + c.setting + "'} R3D.SetTexFiltering()").c_str(),
                         "filtering");
        ASSERT_TRUE(Begin(0xFF000000u));
        hud->DrawQuad(t, 100, 100, 52, 52, 0xFFFFFFFFu);
        Frame f = End();
        const int grey = int((f.At(126, 126) >> 8) & 0xFF);
        EXPECT_GE(grey, c.low);
        EXPECT_LE(grey, c.high);
    }
    GScript.Release();
}

// A block-format file whose header asks for more than the file holds is
// refused with one line naming it and makes no texture; the device goes on
// making textures.
TEST_P(BlockTextures, FilesThatDoNotHoldWhatTheirHeaderSaysAreRefused)
{
    struct Case
    {
        char const* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> f = DdsFile(false, 4);
        f.resize(f.size() - 1);
        cases.push_back({"last level cut short", f});
    }
    {
        std::vector<uint8_t> f = DdsFile(true, 1);
        f.resize(128 + 16 * 3);
        cases.push_back({"top level cut short", f});
    }
    {
        std::vector<uint8_t> f = DdsFile(false, 4);
        Put32(f, 28, 5); // an 8x8 chain has 4 levels
        cases.push_back({"more levels than the sides have", f});
    }
    {
        std::vector<uint8_t> f = DdsFile(false, 4);
        Put32(f, 16, 0);
        cases.push_back({"no width", f});
    }
    {
        std::vector<uint8_t> f = DdsFile(true, 4);
        Put32(f, 12, 0x40000000u);
        cases.push_back({"a height far past the file", f});
    }
    {
        std::vector<uint8_t> f = DdsFile(true, 1);
        f.resize(100);
        cases.push_back({"header cut short", f});
    }
    Refusals().clear();
    const RefusalSink previous = SetRefusalSink([](char const* line) { Refusals().push_back(line); });
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Refusals().clear();
        Texture* t = FromFile(c.file, "Textures/broken.dds");
        EXPECT_LE(t->DeviceId, 0);
        ASSERT_EQ(1u, Refusals().size());
        EXPECT_EQ(0u, Refusals()[0].rfind("ERROR:", 0)) << Refusals()[0];
        EXPECT_NE(std::string::npos, Refusals()[0].find("Textures/broken.dds")) << Refusals()[0];
    }
    SetRefusalSink(previous);
    std::vector<uint8_t> good = DdsFile(true, 4);
    EXPECT_GT(FromFile(good, "Textures/good.dds")->DeviceId, 0);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, BlockTextures, ::testing::Values(1, 2));

} // namespace
