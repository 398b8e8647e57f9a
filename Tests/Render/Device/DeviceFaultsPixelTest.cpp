// Texture ids, locks and culling on both real render devices, read back from
// their frames and their own texture tables.

#include <cstring>
#include <vector>

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"

namespace
{

class DeviceFaults : public HudDevice
{
protected:
    Texture* Target(int w, int h)
    {
        auto* t = new Texture;
        t->Kind = TextureKindRenderTarget;
        t->Format = 1;
        t->Width = w;
        t->Height = h;
        device->CreateTexture(t);
        made.push_back(t);
        return t;
    }
    void Give(Texture* t)
    {
        const int id = t->DeviceId;
        device->ReleaseResources(RenderResourceTextures, &id, 1);
    }
    void TearDown() override
    {
        for (Texture* t : made)
        {
            if (device && t->DeviceId > 0)
                Give(t);
            delete t;
        }
        HudDevice::TearDown();
    }
    // Fills the target with one colour through the device's clear.
    void Fill(Texture* target, uint32_t argb)
    {
        ASSERT_TRUE(Begin(0xFF000000u));
        ASSERT_TRUE(device->SetRenderTarget(0, target, 0));
        device->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
        EXPECT_TRUE(device->ClearColor(argb));
        device->RestoreDefaultTargets();
        device->Unlock();
    }
    std::vector<Texture*> made;
};

// A texture locked, unlocked, drawn into and locked again hands out what it
// holds now, not the texels of its first lock.
TEST_P(DeviceFaults, ASecondLockReadsWhatTheTextureHoldsNow)
{
    Texture* t = Target(8, 8);
    ASSERT_GT(t->DeviceId, 0);
    for (uint32_t argb : {0xFF102030u, 0xFFC08040u, 0xFF00FF00u})
    {
        SCOPED_TRACE(argb);
        Fill(t, argb);
        int pitch = 0;
        auto* p = static_cast<uint8_t*>(device->LockTexture(t, &pitch));
        ASSERT_NE(nullptr, p);
        // Either byte order holds red and blue at the two ends; green and
        // alpha sit in the middle and at the end of an RGBA or BGRA texel.
        const uint8_t* px = p + 3 * pitch + 3 * 4;
        const int r = int((argb >> 16) & 0xFF), g = int((argb >> 8) & 0xFF), b = int(argb & 0xFF);
        EXPECT_EQ(g, px[1]);
        EXPECT_TRUE((px[0] == r && px[2] == b) || (px[0] == b && px[2] == r))
            << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
        device->UnlockTexture(t);
    }
}

// A texture given back twice gives its id back once: the next two textures
// made get ids of their own, and each keeps its own texels.
TEST_P(DeviceFaults, ATextureGivenBackTwiceFreesItsIdOnce)
{
    Texture* a = Target(4, 4);
    ASSERT_GT(a->DeviceId, 0);
    const int id = a->DeviceId;
    Give(a);
    device->ReleaseResources(RenderResourceTextures, &id, 1);
    a->DeviceId = 0;
    Texture* b = Target(4, 4);
    Texture* c = Target(4, 4);
    ASSERT_GT(b->DeviceId, 0);
    ASSERT_GT(c->DeviceId, 0);
    EXPECT_NE(b->DeviceId, c->DeviceId);
    EXPECT_EQ(b, device->GetTexture(b->DeviceId));
    EXPECT_EQ(c, device->GetTexture(c->DeviceId));
    Fill(b, 0xFFFF0000u);
    Fill(c, 0xFF0000FFu);
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(device->LockTexture(b, &pitch));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p[1]);
    EXPECT_TRUE((p[0] == 0xFF && p[2] == 0) || (p[0] == 0 && p[2] == 0xFF));
    const bool redFirst = p[0] == 0xFF;
    device->UnlockTexture(b);
    p = static_cast<uint8_t*>(device->LockTexture(c, &pitch));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(redFirst ? 0 : 0xFF, p[0]) << "the blue target is not the red one";
    device->UnlockTexture(c);
}

// An 8-bit bitmap whose header says it uses three colours: its pixels all
// index one of them, or one pixel indexes past them. The device decodes the
// first and refuses the second (its conversion would read past the
// palette).
TEST_P(DeviceFaults, AnIndexedBitmapWhoseIndexesPassItsPaletteIsRefused)
{
    for (const uint8_t last : {uint8_t(2), uint8_t(200)})
    {
        SCOPED_TRACE(int(last));
        std::vector<uint8_t> f(14 + 40 + 3 * 4 + 4 * 2, 0);
        auto put = [&f](size_t at, uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i)
                f[at + size_t(i)] = uint8_t(v >> (8 * i));
        };
        f[0] = 'B';
        f[1] = 'M';
        put(2, uint32_t(f.size()), 4);
        put(10, 14 + 40 + 3 * 4, 4);
        put(14, 40, 4);
        put(18, 4, 4); // width
        put(22, 2, 4); // height
        put(26, 1, 2);
        put(28, 8, 2);
        put(46, 3, 4); // colours used
        for (int c = 0; c < 3; ++c)
            put(54 + size_t(c) * 4, 0x00204080u + uint32_t(c) * 0x101010u, 4);
        for (size_t i = 66; i < f.size(); ++i)
            f[i] = uint8_t(i % 3);
        f.back() = last;
        auto* t = new Texture;
        made.push_back(t);
        t->QualityGroup = 1;
        t->FileDataSize = int32_t(f.size());
        t->FileData = new uint8_t[f.size()];
        std::memcpy(t->FileData, f.data(), f.size());
        device->CreateTexture(t);
        if (last < 3)
            EXPECT_GT(t->DeviceId, 0);
        else
            EXPECT_LE(t->DeviceId, 0);
    }
}

// Cull modes through materials on the screen: the full-screen quad is
// clockwise on the screen, so mode 1 (counter-clockwise culled) keeps it
// and mode 2 culls it, on both devices alike; the cull-invert flag swaps
// them.
TEST_P(DeviceFaults, CullModesCullTheSameWindingOnBothDevices)
{
    ASSERT_NE(nullptr, GRenderPrimitives);
    Material* m = graphics->materials->FindMaterial("def_pp_quad");
    ASSERT_NE(nullptr, m);
    Texture* white = graphics->materials->GetBuiltinTexture(MaterialSystem::BuiltinWhite);
    ASSERT_NE(nullptr, white);
    struct Case
    {
        uint8_t cull;
        bool invert;
        bool drawn;
    } const cases[] = {{0, false, true}, {1, false, true}, {2, false, false},
                       {0, true, true},  {1, true, false}, {2, true, true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(int(c.cull) * 10 + int(c.invert));
        for (int p = 0; p < m->PassCount; ++p)
            m->Passes[p].States.Cull = c.cull;
        ASSERT_TRUE(Begin(0xFF000000u));
        device->SetCullInvert(c.invert);
        MaterialInput input;
        input.Textures[0] = white;
        GRenderPrimitives->DrawFullScreenQuad(m, &input, nullptr);
        device->SetCullInvert(false);
        Frame f = End();
        EXPECT_EQ(c.drawn ? 0xFFFFFFFFu : 0xFF000000u, f.At(W / 2, H / 2));
    }
    for (int p = 0; p < m->PassCount; ++p)
        m->Passes[p].States.Cull = 0;
    graphics->materials->ReleaseMaterial(m);
}

// Boolean registers are one a register on both devices: six flags set with
// one call from register 0 (as the world mesh sets its light flags) reach
// PB[0] to PB[5]. The pixel shader shows PB[k] in the k-th sixth of the
// screen, white for true and black for false.
TEST_P(DeviceFaults, BooleanRegistersAreOneARegisterOnBothDevices)
{
    static const float corners[18] = {-1, 1, 0.5f, 1, 1, 0.5f, 1, -1, 0.5f, -1, 1, 0.5f, 1, -1, 0.5f, -1, -1, 0.5f};
    const int format = 0x3; // the shader's stream: one three-float position
    const ShaderId vs = device->CreateShader(ShaderKindVertex, R"(
layout(location = 0) in vec3 Position;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(Position, 1.0); }
)",
                                             &format, 1, "bools_vs");
    const ShaderId ps = device->CreateShader(ShaderKindPixel, R"(
uniform vec4 PC[1];
uniform bool PB[6];
layout(location = 0) out vec4 Colour;
void main()
{
    int k = clamp(int(gl_FragCoord.x * 6.0 / PC[0].x), 0, 5);
    Colour = PB[k] ? vec4(1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}
)",
                                             nullptr, 0, "bools_ps");
    ASSERT_GE(vs, 0);
    ASSERT_GE(ps, 0);
    StreamId stream = device->CreateStream(corners, VertexFormatPosition, 6, 12);
    ASSERT_GE(stream, 0);
    const int flags[6] = {1, 0, 1, 1, 0, 1};
    ASSERT_TRUE(Begin(0xFF0000FFu));
    RenderStateBlock b;
    b.Flags = StateColorWrite | StateAlphaWrite;
    b.Cull = 0;
    device->SetRenderState(&b);
    device->SetShader(vs, ShaderKindVertex);
    device->SetShader(ps, ShaderKindPixel);
    const float width[4] = {float(W), 0, 0, 0};
    device->SetPixelShaderConstantF(0, width, 1);
    device->SetPixelShaderConstantB(0, flags, 6);
    device->SetStreams(&stream, 1, -1, 0);
    device->Draw(PrimitiveTriangleList, 0, 2, 0, 6, 0);
    device->SetShader(-1, ShaderKindVertex);
    device->SetShader(-1, ShaderKindPixel);
    const Frame f = End();
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(flags[k] ? 0xFFFFFFFFu : 0xFF000000u, f.At((2 * k + 1) * W / 12, H / 2)) << "PB[" << k << "]";
    device->ReleaseResources(RenderResourceStreams, &stream, 1);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, DeviceFaults, ::testing::Values(1, 2));

} // namespace
