// DDS textures in the block formats and the 16- and 8-bit layouts on both
// real render devices, 2D and cube: drawn texels against the file's texels
// decoded here, the bytes each device counts, and files whose header asks
// for more than they hold.

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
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
// alpha is opaque, or the graded block above with black colour blocks;
// DXT3's (code "DXT3") is opaque.
std::vector<uint8_t> DdsFile(bool dxt5, int levels, int width = 8, int height = 8, bool gradedAlpha = false,
                             char const* code = nullptr)
{
    const bool dxt3 = code && std::strcmp(code, "DXT3") == 0;
    std::vector<uint8_t> f(128, 0);
    std::memcpy(f.data(), "DDS ", 4);
    Put32(f, 4, 124);
    Put32(f, 8, 0x1007 | 0x20000);
    Put32(f, 12, uint32_t(height));
    Put32(f, 16, uint32_t(width));
    Put32(f, 28, uint32_t(levels));
    Put32(f, 76, 32);
    Put32(f, 80, 0x4);
    std::memcpy(f.data() + 84, code ? code : dxt5 ? "DXT5" : "DXT1", 4);
    Put32(f, 108, 0x1000 | 0x400000 | 0x8);
    auto block = [&](int n) {
        if (dxt3)
            f.insert(f.end(), 8, uint8_t(0xFF));
        else if (dxt5)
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
    for (char const* code : {"DXT1", "DXT3", "DXT5"})
    {
        SCOPED_TRACE(code);
        const bool dxt1 = std::strcmp(code, "DXT1") == 0;
        std::vector<uint8_t> file = DdsFile(std::strcmp(code, "DXT5") == 0, 4, 8, 8, false, code);
        Texture* t = FromFile(file, (std::string("Textures/blocks_") + code + ".dds").c_str());
        ASSERT_GT(t->DeviceId, 0);
        EXPECT_EQ(8, t->Width);
        EXPECT_EQ(8, t->Height);
        // Levels 8x8 (4 blocks), 4x4, 2x2 and 1x1 (one block each).
        EXPECT_EQ((dxt1 ? 8 : 16) * 7, t->MemoryBytes);
        EXPECT_TRUE(device->CheckTextureMipmaps(t, false));
        // Block texels cannot be handed out as 32-bit texels, and a lock
        // that gives nothing leaves the texture unlocked.
        EXPECT_EQ(nullptr, device->LockTexture(t, nullptr));
        EXPECT_EQ(0u, t->Locked);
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

// ---------------------------------------------------------------- a reference decode

// An RGBA texel as the formats define it.
struct Rgba
{
    int r, g, b, a;
};

int Widen5(int c) { return (c << 3) | (c >> 2); }
int Widen6(int c) { return (c << 2) | (c >> 4); }

Rgba From565(uint16_t c) { return {Widen5((c >> 11) & 31), Widen6((c >> 5) & 63), Widen5(c & 31), 255}; }

// The 16 texels (row by row) of an 8-byte colour block; `fourColours` for
// the colour half of DXT3 and DXT5, which never has the three-colour mode.
void DecodeColourBlock(uint8_t const* b, bool fourColours, Rgba out[16])
{
    const uint16_t c0 = uint16_t(b[0] | b[1] << 8), c1 = uint16_t(b[2] | b[3] << 8);
    const Rgba a = From565(c0), z = From565(c1);
    Rgba p[4] = {a, z, {}, {}};
    if (fourColours || c0 > c1)
    {
        p[2] = {(2 * a.r + z.r) / 3, (2 * a.g + z.g) / 3, (2 * a.b + z.b) / 3, 255};
        p[3] = {(a.r + 2 * z.r) / 3, (a.g + 2 * z.g) / 3, (a.b + 2 * z.b) / 3, 255};
    }
    else
    {
        p[2] = {(a.r + z.r) / 2, (a.g + z.g) / 2, (a.b + z.b) / 2, 255};
        p[3] = {0, 0, 0, 0};
    }
    for (int i = 0; i < 16; ++i)
        out[i] = p[(b[4 + i / 4] >> (2 * (i % 4))) & 3];
}

// The texels of one level of a DDS layout (row by row): blocks of the three
// block formats, or the 16- and 8-bit layouts by their masks.
enum class Layout
{
    Dxt1,
    Dxt3,
    Dxt5,
    R5G6B5,
    A1R5G5B5,
    A4R4G4B4,
    L8,
    A8,
    A8L8
};

int TexelBytes(Layout l) { return l == Layout::L8 || l == Layout::A8 ? 1 : 2; }
bool Blocks(Layout l) { return l == Layout::Dxt1 || l == Layout::Dxt3 || l == Layout::Dxt5; }

std::vector<Rgba> Decode(Layout layout, uint8_t const* p, int w, int h)
{
    std::vector<Rgba> out(size_t(w) * size_t(h));
    if (Blocks(layout))
    {
        const int step = layout == Layout::Dxt1 ? 8 : 16;
        for (int by = 0; by < (h + 3) / 4; ++by)
            for (int bx = 0; bx < (w + 3) / 4; ++bx, p += step)
            {
                Rgba t[16];
                DecodeColourBlock(p + (step - 8), layout != Layout::Dxt1, t);
                if (layout == Layout::Dxt3)
                    for (int i = 0; i < 16; ++i)
                        t[i].a = ((p[i / 2] >> (4 * (i % 2))) & 15) * 17;
                if (layout == Layout::Dxt5)
                {
                    int v[8] = {p[0], p[1]};
                    for (int i = 2; i < 8; ++i)
                        v[i] = v[0] > v[1] ? ((8 - i) * v[0] + (i - 1) * v[1]) / 7
                               : i < 6     ? ((6 - i) * v[0] + (i - 1) * v[1]) / 5
                               : i == 6    ? 0
                                           : 255;
                    uint64_t bits = 0;
                    for (int k = 0; k < 6; ++k)
                        bits |= uint64_t(p[2 + k]) << (8 * k);
                    for (int i = 0; i < 16; ++i)
                        t[i].a = v[(bits >> (3 * i)) & 7];
                }
                for (int i = 0; i < 16; ++i)
                {
                    const int x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    if (x < w && y < h)
                        out[size_t(y) * size_t(w) + size_t(x)] = t[i];
                }
            }
        return out;
    }
    for (size_t i = 0; i < out.size(); ++i)
    {
        const int v = TexelBytes(layout) == 1 ? p[i] : p[2 * i] | p[2 * i + 1] << 8;
        switch (layout)
        {
        case Layout::R5G6B5: out[i] = From565(uint16_t(v)); break;
        case Layout::A1R5G5B5:
            out[i] = {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), (v >> 15) ? 255 : 0};
            break;
        case Layout::A4R4G4B4:
            out[i] = {((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17, ((v >> 12) & 15) * 17};
            break;
        case Layout::L8: out[i] = {v, v, v, 255}; break;
        case Layout::A8: out[i] = {0, 0, 0, v}; break;
        default: out[i] = {v & 255, v & 255, v & 255, v >> 8}; break; // A8L8
        }
    }
    return out;
}

// ---------------------------------------------------------------- files

int64_t LevelBytes(Layout layout, int w, int h)
{
    if (Blocks(layout))
        return int64_t((w + 3) / 4) * ((h + 3) / 4) * (layout == Layout::Dxt1 ? 8 : 16);
    return int64_t(w) * h * TexelBytes(layout);
}

// A DDS file of `faces` faces (1, or 6 for a cube) of `side` x `side`
// texels with `levels` levels; every byte of every level comes from a small
// generator, so that each texel, face and level differs from the others.
// DXT1 colour blocks keep the four-colour mode (first end point above the
// second) where `fourColours` says so.
std::vector<uint8_t> LayoutFile(Layout layout, int side, int levels, int faces, bool fourColours = true)
{
    std::vector<uint8_t> f(128, 0);
    std::memcpy(f.data(), "DDS ", 4);
    Put32(f, 4, 124);
    Put32(f, 8, 0x1007 | (levels > 1 ? 0x20000u : 0u));
    Put32(f, 12, uint32_t(side));
    Put32(f, 16, uint32_t(side));
    Put32(f, 28, uint32_t(levels));
    Put32(f, 76, 32);
    struct Mask
    {
        uint32_t flags, bits, r, g, b, a;
    };
    Mask m{};
    switch (layout)
    {
    case Layout::Dxt1: std::memcpy(f.data() + 84, "DXT1", 4); m.flags = 0x4; break;
    case Layout::Dxt3: std::memcpy(f.data() + 84, "DXT3", 4); m.flags = 0x4; break;
    case Layout::Dxt5: std::memcpy(f.data() + 84, "DXT5", 4); m.flags = 0x4; break;
    case Layout::R5G6B5: m = {0x40, 16, 0xF800, 0x07E0, 0x001F, 0}; break;
    case Layout::A1R5G5B5: m = {0x41, 16, 0x7C00, 0x03E0, 0x001F, 0x8000}; break;
    case Layout::A4R4G4B4: m = {0x41, 16, 0x0F00, 0x00F0, 0x000F, 0xF000}; break;
    case Layout::L8: m = {0x20000, 8, 0xFF, 0, 0, 0}; break;
    case Layout::A8: m = {0x2, 8, 0, 0, 0, 0xFF}; break;
    case Layout::A8L8: m = {0x20001, 16, 0xFF, 0, 0, 0xFF00}; break;
    }
    Put32(f, 80, m.flags);
    Put32(f, 88, m.bits);
    Put32(f, 92, m.r);
    Put32(f, 96, m.g);
    Put32(f, 100, m.b);
    Put32(f, 104, m.a);
    Put32(f, 108, 0x1000 | (levels > 1 ? 0x400008u : 0u) | (faces == 6 ? 0x8u : 0u));
    Put32(f, 112, faces == 6 ? 0xFE00u : 0u);
    uint32_t state = 12345;
    auto next = [&state]() {
        state = state * 214013u + 2531011u;
        return uint8_t(state >> 16);
    };
    for (int face = 0; face < faces; ++face)
        for (int l = 0, s = side; l < levels; ++l, s = s > 1 ? s / 2 : 1)
        {
            const size_t at = f.size();
            f.resize(at + size_t(LevelBytes(layout, s, s)));
            for (size_t i = at; i < f.size(); ++i)
                f[i] = next();
            if (layout == Layout::Dxt1 && fourColours)
                for (size_t at2 = at; at2 < f.size(); at2 += 8)
                {
                    uint16_t c0 = uint16_t(f[at2] | f[at2 + 1] << 8), c1 = uint16_t(f[at2 + 2] | f[at2 + 3] << 8);
                    if (c0 == c1)
                        c1 ^= 1;
                    if (c0 < c1)
                        std::swap(c0, c1);
                    f[at2] = uint8_t(c0), f[at2 + 1] = uint8_t(c0 >> 8);
                    f[at2 + 2] = uint8_t(c1), f[at2 + 3] = uint8_t(c1 >> 8);
                }
        }
    return f;
}

// Where level 0 of a face starts in a file made by LayoutFile.
uint8_t const* FaceTexels(std::vector<uint8_t> const& f, Layout layout, int side, int levels, int face)
{
    int64_t chain = 0;
    for (int l = 0, s = side; l < levels; ++l, s = s > 1 ? s / 2 : 1)
        chain += LevelBytes(layout, s, s);
    return f.data() + 128 + chain * face;
}

int64_t ChainBytes(Layout layout, int side, int levels)
{
    int64_t chain = 0;
    for (int l = 0, s = side; l < levels; ++l, s = s > 1 ? s / 2 : 1)
        chain += LevelBytes(layout, s, s);
    return chain;
}

int FullChain(int side)
{
    int n = 1;
    while (side > 1)
        side /= 2, ++n;
    return n;
}

char const* LayoutName(Layout l)
{
    static char const* names[] = {"DXT1", "DXT3", "DXT5", "R5G6B5", "A1R5G5B5", "A4R4G4B4", "L8", "A8", "A8L8"};
    return names[int(l)];
}

// The texel drawn over white with its alpha.
uint32_t OverWhite(Rgba t)
{
    auto mix = [&](int c) { return uint32_t((c * t.a + 255 * (255 - t.a) + 127) / 255); };
    return 0xFF000000u | mix(t.r) << 16 | mix(t.g) << 8 | mix(t.b);
}

// A pixel shader for the full-screen copy that shows a cube's six 8x8 faces
// side by side (+X, -X, +Y, -Y, +Z, -Z), each texel at its own centre: the
// direction through texel (s, t) of a face, as the faces are laid out.
constexpr char kCubeFaces[] = R"(
uniform samplerCube S0;
in vec2 vTex;
layout(location = 0) out vec4 Color;
void main()
{
    int face = int(min(floor(vTex.x * 6.0), 5.0));
    vec2 st = (floor(vec2(fract(vTex.x * 6.0), vTex.y) * 8.0) + 0.5) / 8.0;
    vec2 c = st * 2.0 - 1.0;
    vec3 d;
    if (face == 0) d = vec3(1.0, -c.y, -c.x);
    else if (face == 1) d = vec3(-1.0, -c.y, c.x);
    else if (face == 2) d = vec3(c.x, 1.0, c.y);
    else if (face == 3) d = vec3(c.x, -1.0, -c.y);
    else if (face == 4) d = vec3(c.x, -c.y, 1.0);
    else d = vec3(-c.x, -c.y, -1.0);
    Color = textureLod(S0, d, 0.0);
}
)";

class DdsTextures : public BlockTextures
{
protected:
    Texture* CubeFromFile(std::vector<uint8_t>& bytes, char const* name)
    {
        Texture* t = new Texture;
        t->Kind = TextureKindCube;
        t->Name = name;
        t->FileData = bytes.data();
        t->FileDataSize = int(bytes.size());
        device->CreateTexture(t);
        t->FileData = nullptr;
        t->FileDataSize = 0;
        made.push_back(t);
        return t;
    }

    // The frame of the full-screen copy with its pixel shader swapped for
    // the one that shows the cube's faces.
    Frame DrawFaces(Texture* cube)
    {
        Material* m = graphics->materials->FindMaterial("def_pp_quad");
        EXPECT_NE(nullptr, m);
        if (!m)
            return Frame{};
        const ShaderId faces = device->CreateShader(ShaderKindPixel, kCubeFaces, nullptr, 0, "cube_faces");
        EXPECT_GE(faces, 0);
        const ShaderId saved = m->Passes[0].PixelShader;
        m->Passes[0].PixelShader = faces;
        EXPECT_TRUE(Begin(0xFF000000u));
        MaterialInput input;
        input.Textures[0] = cube;
        GRenderPrimitives->DrawFullScreenQuad(m, &input, nullptr);
        Frame f = End();
        m->Passes[0].PixelShader = saved;
        graphics->materials->ReleaseMaterial(m);
        return f;
    }
};

// DXT3 keeps each texel's own four bits of alpha: black texels drawn
// blended over white leave 255 x (1 - alpha), for all sixteen values.
TEST_P(DdsTextures, Dxt3AlphaIsEachTexelsOwnFourBits)
{
    ASSERT_NE(nullptr, hud);
    std::vector<uint8_t> file = DdsFile(false, 4, 8, 8, false, "DXT3");
    // Every block: alpha nibble i for texel i, black colour.
    for (size_t at = 128; at < file.size(); at += 16)
    {
        for (int i = 0; i < 8; ++i)
            file[at + size_t(i)] = uint8_t((2 * i) | (2 * i + 1) << 4);
        std::fill(file.begin() + long(at) + 8, file.begin() + long(at) + 16, uint8_t(0));
    }
    Texture* t = FromFile(file, "Textures/alpha3.dds");
    ASSERT_GT(t->DeviceId, 0);
    EXPECT_EQ(16 * 7, t->MemoryBytes) << "kept in blocks";
    ASSERT_TRUE(Begin(0xFFFFFFFFu));
    hud->DrawQuad(t, 0, 0, float(W), float(H), 0xFFFFFFFFu);
    Frame f = End();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            const int alpha = ((y % 4) * 4 + x % 4) * 17;
            const uint32_t got = f.At(int((x + 0.5f) * float(W) / 8.0f), int((y + 0.5f) * float(H) / 8.0f));
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(255 - alpha, int((got >> shift) & 0xFF), 3) << "texel " << x << "," << y;
        }
}

// The 16- and 8-bit layouts stay in the file's format: their texels are
// drawn (over white, by their alpha) as the layout defines them, each
// texel counts its own bytes (a level made by the device too), and they
// are not handed out as 32-bit texels.
TEST_P(DdsTextures, SixteenAndEightBitFilesDrawTheirTexelsAndCountTheirBytes)
{
    ASSERT_NE(nullptr, hud);
    for (Layout layout : {Layout::R5G6B5, Layout::A1R5G5B5, Layout::A4R4G4B4, Layout::L8, Layout::A8, Layout::A8L8})
        for (uint32_t flags : {0x2u, 0u})
        {
            SCOPED_TRACE(testing::Message() << LayoutName(layout) << " flags " << flags);
            std::vector<uint8_t> file = LayoutFile(layout, 8, 1, 1);
            const std::vector<Rgba> want = Decode(layout, file.data() + 128, 8, 8);
            Texture* t = FromFile(file, "Textures/layout.dds", flags);
            ASSERT_GT(t->DeviceId, 0);
            EXPECT_EQ(8, t->Width);
            EXPECT_EQ(8, t->Height);
            // One level, or the full chain of 64 + 16 + 4 + 1 texels.
            EXPECT_EQ(TexelBytes(layout) * (flags ? 64 : 85), t->MemoryBytes);
            EXPECT_EQ(flags == 0, device->CheckTextureMipmaps(t, false));
            EXPECT_EQ(nullptr, device->LockTexture(t, nullptr));
            EXPECT_EQ(0u, t->Locked);
            ASSERT_TRUE(Begin(0xFFFFFFFFu));
            hud->DrawQuad(t, 0, 0, float(W), float(H), 0xFFFFFFFFu);
            Frame f = End();
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    const uint32_t got = f.At(int((x + 0.5f) * float(W) / 8.0f), int((y + 0.5f) * float(H) / 8.0f));
                    EXPECT_TRUE(Near(OverWhite(want[size_t(y) * 8 + size_t(x)]), got, 6))
                        << "texel " << x << "," << y << " got " << std::hex << got << " want "
                        << OverWhite(want[size_t(y) * 8 + size_t(x)]);
                }
        }
}

// Cube files stay in the file's format: each face shows its own texels in
// its place, and the device counts six faces of the format's bytes.
TEST_P(DdsTextures, CubeFilesDrawTheirFacesAndCountTheirOwnBytes)
{
    ASSERT_NE(nullptr, GRenderPrimitives);
    struct Case
    {
        Layout layout;
        int levels; // in the file; a single level gets a chain made by the device
    } const cases[] = {{Layout::Dxt1, 4}, {Layout::Dxt3, 4}, {Layout::Dxt5, 4}, {Layout::R5G6B5, 1}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(LayoutName(c.layout));
        std::vector<uint8_t> file = LayoutFile(c.layout, 8, c.levels, 6);
        Texture* cube = CubeFromFile(file, "Textures/cube.dds");
        ASSERT_GT(cube->DeviceId, 0);
        EXPECT_EQ(8, cube->Width);
        EXPECT_EQ(8, cube->Height);
        EXPECT_EQ(6 * ChainBytes(c.layout, 8, FullChain(8)), cube->MemoryBytes);
        Frame f = DrawFaces(cube);
        ASSERT_GT(f.width, 0);
        for (int face = 0; face < 6; ++face)
        {
            const std::vector<Rgba> want = Decode(c.layout, FaceTexels(file, c.layout, 8, c.levels, face), 8, 8);
            int wrong = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                {
                    Rgba w = want[size_t(y) * 8 + size_t(x)];
                    const uint32_t expect = 0xFF000000u | uint32_t(w.r) << 16 | uint32_t(w.g) << 8 | uint32_t(w.b);
                    const uint32_t got = f.At(int((float(face) + (float(x) + 0.5f) / 8.0f) * float(W) / 6.0f),
                                              int((float(y) + 0.5f) * float(H) / 8.0f));
                    if (!Near(expect, got, 8) && wrong++ < 4)
                        ADD_FAILURE() << "face " << face << " texel " << x << "," << y << " got " << std::hex << got
                                      << " want " << expect;
                }
            EXPECT_EQ(0, wrong) << "face " << face;
        }
    }
}

// A cube file whose faces, levels or blocks do not fit it is refused with
// one line naming it and makes no texture; the frame still draws, and the
// device goes on making cubes.
TEST_P(DdsTextures, CubesThatDoNotFitTheirFileAreRefused)
{
    struct Case
    {
        char const* what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> f = LayoutFile(Layout::Dxt1, 8, 4, 6);
        f.resize(f.size() - 1);
        cases.push_back({"last face cut short", f});
    }
    {
        std::vector<uint8_t> f = LayoutFile(Layout::Dxt5, 8, 4, 6);
        f.resize(128 + size_t(ChainBytes(Layout::Dxt5, 8, 4)) * 3);
        cases.push_back({"three faces of six", f});
    }
    {
        std::vector<uint8_t> f = LayoutFile(Layout::R5G6B5, 8, 1, 6);
        Put32(f, 112, 0x200 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000); // no -Z face
        cases.push_back({"five faces named", f});
    }
    {
        std::vector<uint8_t> f = LayoutFile(Layout::Dxt1, 8, 4, 6);
        Put32(f, 12, 4); // 8 wide, 4 high
        cases.push_back({"faces that are not square", f});
    }
    {
        std::vector<uint8_t> f = LayoutFile(Layout::Dxt3, 8, 4, 6);
        Put32(f, 28, 9);
        cases.push_back({"more levels than the sides have", f});
    }
    const RefusalSink previous = SetRefusalSink([](char const* line) { Refusals().push_back(line); });
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Refusals().clear();
        Texture* t = CubeFromFile(c.file, "Textures/broken_cube.dds");
        EXPECT_EQ(-1, t->DeviceId);
        ASSERT_EQ(1u, Refusals().size());
        EXPECT_EQ(0u, Refusals()[0].rfind("ERROR:", 0)) << Refusals()[0];
        EXPECT_NE(std::string::npos, Refusals()[0].find("Textures/broken_cube.dds")) << Refusals()[0];
        // The frame draws without it (its unit is left empty).
        Frame f = DrawFaces(t);
        EXPECT_GT(f.width, 0);
    }
    SetRefusalSink(previous);
    std::vector<uint8_t> good = LayoutFile(Layout::Dxt1, 8, 4, 6);
    EXPECT_GT(CubeFromFile(good, "Textures/good_cube.dds")->DeviceId, 0);
}

// The second device's reduced texture (flag 0x10000) keeps the file's
// format where the file has a level of the reduced size: it starts from
// that level, draws its texels and counts the bytes of the levels from it
// on. A file without such a level is decoded and shrunk.
TEST_P(DdsTextures, ReducedTexturesStartFromTheFilesLevelOfTheirSize)
{
    if (GetParam() != 2)
        GTEST_SKIP() << "the reduced creator is the second device's";
    ASSERT_NE(nullptr, GRenderPrimitives);
    device->TextureQuality[1] = 1; // each side halved
    struct Case
    {
        Layout layout;
        int levels;     // of the 16 x 16 file
        bool kept;      // in the file's format
    } const cases[] = {{Layout::Dxt1, 5, true}, {Layout::Dxt5, 3, true}, {Layout::R5G6B5, 5, true},
                       {Layout::Dxt1, 1, false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << LayoutName(c.layout) << " levels " << c.levels);
        std::vector<uint8_t> file = LayoutFile(c.layout, 16, c.levels, 1);
        Texture* t = new Texture;
        t->Kind = TextureKind2D;
        t->Name = "Textures/reduced.dds";
        t->Flags = 0x10000;
        t->QualityGroup = 1;
        t->FileData = file.data();
        t->FileDataSize = int(file.size());
        device->CreateTexture(t);
        t->FileData = nullptr;
        t->FileDataSize = 0;
        made.push_back(t);
        ASSERT_GT(t->DeviceId, 0);
        EXPECT_EQ(16, t->FileWidth);
        EXPECT_EQ(16, t->FileHeight);
        EXPECT_EQ(8, t->Width);
        EXPECT_EQ(8, t->Height);
        const std::vector<Rgba> level1 =
            c.kept ? Decode(c.layout, file.data() + 128 + LevelBytes(c.layout, 16, 16), 8, 8) : std::vector<Rgba>{};
        if (!c.kept)
        {
            // Decoded to 32-bit texels with a chain of its own.
            EXPECT_EQ(4 * (64 + 16 + 4 + 1), t->MemoryBytes);
            continue;
        }
        EXPECT_EQ(ChainBytes(c.layout, 8, c.levels - 1), t->MemoryBytes);
        Frame f = Draw(t);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
            {
                Rgba w = level1[size_t(y) * 8 + size_t(x)];
                const uint32_t expect = 0xFF000000u | uint32_t(w.r) << 16 | uint32_t(w.g) << 8 | uint32_t(w.b);
                const uint32_t got = f.At(int((x + 0.5f) * float(W) / 8.0f), int((y + 0.5f) * float(H) / 8.0f));
                EXPECT_TRUE(Near(expect, got, 8)) << "texel " << x << "," << y << " got " << std::hex << got
                                                  << " want " << expect;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDevices, BlockTextures, ::testing::Values(1, 2));
INSTANTIATE_TEST_SUITE_P(BothDevices, DdsTextures, ::testing::Values(1, 2));

} // namespace
