// The second render device through its plug-in: set-up, modes, observers,
// the frame bracket, clears and drawing read back from the back buffer,
// textures, render targets, streams, queries and bone buffers.
#include <chrono>
#include <functional>
#include <thread>

#include "Lumen10/DeviceTestSupport.h"
#include "System/VyxSystem.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"

using namespace Lumen10Test;

namespace
{

// Passes positions through unchanged, so the tests give them in clip space. Texture coordinates
// come in at location 4, the first texture set, and Uv leaves at location 0, where
// TexturedPixelCode reads it. GLSL asks for the gl_PerVertex block when a vertex shader is used as
// a separable program.
char const* const VertexCode = R"(
layout(location = 0) in vec3 Position;
layout(location = 4) in vec2 TexCoord;
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 Uv;
void main()
{
    Uv = TexCoord;
    gl_Position = vec4(Position, 1.0);
}
)";

// The colour of pixel register 0.
char const* const SolidPixelCode = R"(
uniform vec4 PC[8];
layout(location = 0) out vec4 Colour;
void main() { Colour = PC[0]; }
)";

// Draws the texture of unit 0 without any constant, so SetColour has no effect on it.
char const* const TexturedPixelCode = R"(
layout(location = 0) in vec2 Uv;
uniform sampler2D S0;
layout(location = 0) out vec4 Colour;
void main() { Colour = texture(S0, Uv); }
)";

// Read from the low nibble up: 3 is a position of three floats, 5 a four-byte colour, 2 a pair of
// texture coordinates. Together that is 24 bytes.
constexpr int StreamCode = 0x253; // position, colour, texture set 0
// The same layout as StreamCode in format bits. The shaders are created with the one and the
// streams with the other, so a change to Vertex has to be made in both.
constexpr VertexFormat StreamFormat = VertexFormatPosition | VertexFormatColor | (1 << VertexFormatTexCountShift);

uint32_t const Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF, White = 0xFFFFFF;

// Two screen-clockwise triangles over the top half of the screen (the
// engine's clip space: y up, depth 0..1).
void TopHalf(std::vector<Vertex>& v, float z = 0.5f)
{
    // The texture coordinates go down only to 0.5 at the middle of the screen, so the picture lies
    // as it would on a full quad. Six vertices are appended for two triangles of a list.
    Vertex tl{-1, 1, z, 0, 0, 0}, tr{1, 1, z, 0, 1, 0}, br{1, 0, z, 0, 1, 0.5f}, bl{-1, 0, z, 0, 0, 0.5f};
    v.insert(v.end(), {tl, tr, br, tl, br, bl});
}

// The whole screen with texture coordinates from (0, 0) at the top left to
// (1, 1) at the bottom right.
void FullScreen(std::vector<Vertex>& v)
{
    // Appends like TopHalf, so the first vertex of the quad depends on what is already in the
    // list; the depth test draws it from vertex 6 on.
    Vertex tl{-1, 1, 0.5f, 0, 0, 0}, tr{1, 1, 0.5f, 0, 1, 0}, br{1, -1, 0.5f, 0, 1, 1}, bl{-1, -1, 0.5f, 0, 0, 1};
    v.insert(v.end(), {tl, tr, br, tl, br, bl});
}

// Writes each event into a log shared by several observers, as its name, one digit and a space.
// The order of the calls can then be compared as one string. Only events 0 to 9 give a digit.
struct Recorder : RenderDeviceObserver
{
    char name;
    std::string* log;
    Recorder(char n, std::string* l) : name(n), log(l) {}
    void ProcessEvent(int event) override
    {
        *log += name;
        *log += static_cast<char>('0' + event);
        *log += ' ';
    }
};

// Holds what a drawing test needs. The order is Prepare, fill the vertices, MakeStream, then for
// each frame Lock, Bind, the draws and Unlock, and after that Shot. Prepare sets a mode first,
// since the frame needs its back buffer.
class Lumen10Device : public DeviceFixture
{
protected:
    // Shaders, a stream of the vertices and the no-cull state ready for a
    // frame; the vertices must outlive the stream (the device keeps them).
    void Prepare(bool textured = false)
    {
        ASSERT_TRUE(SetSomeMode());
        vs = device->CreateShader(ShaderKindVertex, VertexCode, &StreamCode, 1, "vs");
        ps = device->CreateShader(ShaderKindPixel, textured ? TexturedPixelCode : SolidPixelCode, nullptr, 0, "ps");
        ASSERT_GE(vs, 0);
        ASSERT_GE(ps, 0);
        // Cull 0 draws both windings, so a test only has to care about vertex order when it sets a
        // cull mode itself.
        state.Cull = 0;
        state.Flags = StateDepthTest | StateDepthWrite | StateColorWrite | StateAlphaWrite;
    }

    void MakeStream()
    {
        // Hands over the vector's own memory. The vertices have to be complete before this call,
        // because growing the vector later could move them away from the pointer.
        stream = device->CreateStream(vertices.data(), StreamFormat, static_cast<int>(vertices.size()),
                                      sizeof(Vertex));
        ASSERT_GE(stream, 0);
    }

    // After Lock: the device forgets its bound shaders at every frame.
    void Bind()
    {
        // The shader brings the layout that the stream is read with. The -1 stands for no index
        // stream, so draws are unindexed until SetStreams is called again with an index id.
        device->SetShader(vs, ShaderKindVertex);
        device->SetShader(ps, ShaderKindPixel);
        device->SetStreams(&stream, 1, -1, 0);
        device->SetRenderState(&state);
    }

    void SetColour(float r, float g, float b)
    {
        // Register 0 is the one SolidPixelCode shows. Constants outlast a Lock, unlike the bound
        // shaders: ConstantRegistersReachTheirRanges sets some only once for four frames.
        float c[4] = {r, g, b, 1.0f};
        device->SetPixelShaderConstantF(0, c, 1);
    }

    // Reads the back buffer; the test fails when it cannot.
    Picture Shot()
    {
        Picture p;
        EXPECT_TRUE(Screenshot(p));
        EXPECT_EQ(width, p.Width);
        EXPECT_EQ(height, p.Height);
        // A picture of the wrong size is replaced by one of the expected size in a colour no test
        // looks for. The colour checks that follow then fail instead of reading outside the
        // pixels.
        if (p.Width != width || p.Height != height)
            p.Rgb.assign(static_cast<size_t>(width * height), 0xDEAD);
        p.Width = width;
        p.Height = height;
        return p;
    }

    // -1 is also what the device returns for a refusal, so an id that was never created does not
    // pass for a valid one.
    ShaderId vs = -1, ps = -1;
    StreamId stream = -1;
    std::vector<Vertex> vertices;
    RenderStateBlock state;
};

} // namespace

TEST_F(Lumen10Device, InitReportsTheDeviceClass)
{
    EXPECT_EQ(7, device->HWClass);
    uint32_t caps = CAPS_VOLUME_NONPOW2 | CAPS_PROJECTED_BUMPENV | CAPS_HW_SHADOW_DEPTH;
    // Only the three listed bits have to be there; other capability bits may be set as well.
    EXPECT_EQ(caps, device->Caps & caps);
    // Init has run but no mode is set, so there is nothing to render to yet.
    EXPECT_FALSE(device->IsDeviceOK());
    EXPECT_TRUE(device->SupportsVertexTextures());
    EXPECT_EQ(-1, device->QueryFeature(3));
    EXPECT_EQ(-1, device->CreateVertexShaderFromDecl("x", nullptr));
    // Modes the engine refuses never reach the table.
    for (int i = 0; i < device->ModeCount; ++i)
    {
        // The loop also passes with an empty table, as on a display without a mode of at least 800
        // x 600.
        EXPECT_GE(device->Modes[i].Width, 800);
        EXPECT_GE(device->Modes[i].Height, 600);
        EXPECT_GE(device->Modes[i].RefreshCount, 1);
    }
    // Init may be repeated.
    EXPECT_TRUE(device->Init(window));
    EXPECT_TRUE(SetSomeMode());
}

TEST_F(Lumen10Device, SetModeRefusesAZeroSideButKeepsTheFlag)
{
    // The fullscreen flag is stored before the size is checked: the first refused call leaves it
    // true, the second sets it to false.
    EXPECT_FALSE(device->SetMode(0, 600, true, 0));
    EXPECT_TRUE(device->IsFullscreen());
    EXPECT_FALSE(device->SetMode(800, 0, false, 0));
    EXPECT_FALSE(device->IsFullscreen());
    // Nothing was created: there is no frame to lock.
    Viewport v;
    EXPECT_FALSE(device->Lock(&v));
}

TEST_F(Lumen10Device, SetModeBelowTheFirstModeTakesTheFirstMode)
{
    if (device->ModeCount == 0)
        GTEST_SKIP() << "the display lists no mode the engine accepts";
    // 320 x 200 is below the smallest accepted size, and the call succeeds with entry 0 of the
    // table instead of failing.
    ASSERT_TRUE(device->SetMode(320, 200, false, 0));
    // Writes into the fixture's width and height, which Shot compares its picture with.
    device->GetBackBufferSize(&width, &height);
    EXPECT_EQ(device->Modes[0].Width, width);
    EXPECT_EQ(device->Modes[0].Height, height);
}

TEST_F(Lumen10Device, ObserversHearEachModeSetInTheirOrder)
{
    std::string log;
    Recorder a('a', &log), b('b', &log);
    device->AddObserver(&a);
    device->AddObserver(&b);
    device->AddObserver(&a); // already there
    ASSERT_TRUE(SetSomeMode());
    // Event 1 goes to both observers before event 2 goes to either, and a appears once for each
    // event although it was added twice.
    EXPECT_EQ("a1 b1 a2 b2 ", log);

    // A mode switch with a device passes through the same two events.
    log.clear();
    ASSERT_TRUE(SetSomeMode());
    EXPECT_EQ("a1 b1 a2 b2 ", log);

    log.clear();
    device->RemoveObserver(&a);
    // Events can also be sent by hand, and a no longer hears them.
    device->NotifyObservers(5);
    EXPECT_EQ("b5 ", log);
    // The recorders are locals of this test while the device lives on, so both have to be off its
    // list before they go out of scope.
    device->RemoveObserver(&b);
}

TEST_F(Lumen10Device, ClearColourIsReadBackInItsChannels)
{
    ASSERT_TRUE(SetSomeMode());
    // Colours go in as ARGB and come back as RGB with red in the high byte; a swap of red and blue
    // would turn 336699 into 996633.
    struct Case
    {
        uint32_t argb;
        int flags;
        uint32_t rgb;
    } const cases[] = {
        {0xFF336699, 7, 0x336699},
        {0x00C00001, 1, 0xC00001}, // colour only; alpha does not matter
        {0xFF0000FF, 3, 0x0000FF},
    };
    for (Case const& c : cases)
    {
        Viewport v = FullViewport(c.argb, c.flags);
        ASSERT_TRUE(device->Lock(&v));
        EXPECT_EQ(0, device->Unlock());
        Picture p = Shot();
        SCOPED_TRACE(testing::Message() << std::hex << c.argb);
        // All four corners are read, so the clear has to reach every edge of the buffer.
        EXPECT_EQ(c.rgb, p.At(0, 0));
        EXPECT_EQ(c.rgb, p.At(width - 1, 0));
        EXPECT_EQ(c.rgb, p.At(0, height - 1));
        EXPECT_EQ(c.rgb, p.At(width - 1, height - 1));
    }
    // A frame that clears nothing keeps the last picture.
    Viewport none = FullViewport(0xFFFFFFFF, 0);
    // The viewport asks for white but sets no clear flag, so the blue of the last case must still
    // be there.
    ASSERT_TRUE(device->Lock(&none));
    device->Unlock();
    EXPECT_EQ(0x0000FFu, Shot().At(width / 2, height / 2));
}

TEST_F(Lumen10Device, DrawnImageIsUprightCulledClockwiseAndCounted)
{
    Prepare();
    TopHalf(vertices);
    // A screen-counter-clockwise triangle in the bottom half: culled by
    // cull mode 1.
    vertices.push_back({-1, 0, 0.5f, 0, 0, 0});
    // These three vertices are numbers 6 to 8, directly behind the six of TopHalf, so one draw of
    // three primitives takes in both halves.
    vertices.push_back({-1, -1, 0.5f, 0, 0, 0});
    vertices.push_back({1, -1, 0.5f, 0, 0, 0});
    // A fan over everything: counted, never drawn.
    vertices.push_back({-1, 1, 0.5f, 0, 0, 0});
    // The corners at 3 and -3 make this single triangle cover the whole screen. If it were drawn,
    // the picture would be green.
    vertices.push_back({3, 1, 0.5f, 0, 0, 0});
    vertices.push_back({-1, -3, 0.5f, 0, 0, 0});
    MakeStream();
    state.Cull = 1;

    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    device->Draw(1, 0, 3, 0, 9, 0); // no shader bound since Lock: not counted
    Bind();
    SetColour(1, 0, 0);
    // Nine vertices make three triangles. The third is culled by the hardware but still counts.
    device->Draw(1, 0, 3, 0, 9, 0);
    SetColour(0, 1, 0);
    // Kind 3 is the fan, starting at vertex 9.
    device->Draw(3, 9, 1, 0, 3, 0);
    EXPECT_EQ(0, device->Unlock());
    // Three triangles of the list and one of the fan make 4 primitives in 2 calls. The draw before
    // Bind adds nothing.
    EXPECT_EQ(4, device->FramePrimitives);
    EXPECT_EQ(2, device->FrameDrawCalls);

    Picture p = Shot();
    EXPECT_EQ(Red, p.At(width / 2, height / 4)) << "the top half of clip space is the top of the picture";
    EXPECT_EQ(Red, p.At(1, 1));
    EXPECT_EQ(Blue, p.At(width / 2, 3 * height / 4));
    // The probe lies inside the triangle from (-1, 0) over (-1, -1) to (1, -1), so blue here shows
    // that it was culled and not merely missed.
    EXPECT_EQ(Blue, p.At(width / 8, height - 2)) << "a counter-clockwise triangle is culled";

    // Counters start again for the next frame.
    ASSERT_TRUE(device->Lock(&v));
    device->Unlock();
    EXPECT_EQ(0, device->FramePrimitives);
    EXPECT_EQ(0, device->FrameDrawCalls);
}

TEST_F(Lumen10Device, ViewportAndScissorCountFromTheTopLeft)
{
    Prepare();
    FullScreen(vertices);
    MakeStream();
    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    SetColour(1, 0, 0);
    // Only the top-left quarter.
    EXPECT_TRUE(device->SetViewport(0, 0, width / 2, height / 2, 0.0f, 2.0f));
    // The quad fills clip space, and clip space now maps to the quarter, so red ends at the middle
    // of the picture.
    device->Draw(1, 0, 2, 0, 6, 0);
    // The scissor rectangle clips only with the scissor bit: the bottom-right
    // quarter in green.
    EXPECT_TRUE(device->SetViewport(0, 0, width, height, 0.0f, 1.0f));
    // A copy, so that the fixture's state stays without the scissor bit and can be set again after
    // the draw.
    RenderStateBlock scissored = state;
    scissored.Flags |= StateScissorTest;
    device->SetRenderState(&scissored);
    EXPECT_TRUE(device->SetScissorRect(width / 2, height / 2, width, height));
    SetColour(0, 1, 0);
    device->Draw(1, 0, 2, 0, 6, 0);
    device->SetRenderState(&state);
    device->Unlock();

    Picture p = Shot();
    // If y were counted from the bottom, the red quarter would be at the bottom left and the green
    // one at the top right.
    EXPECT_EQ(Red, p.At(width / 4, height / 4));
    EXPECT_EQ(Blue, p.At(3 * width / 4, height / 4));
    EXPECT_EQ(Blue, p.At(width / 4, 3 * height / 4));
    EXPECT_EQ(Green, p.At(3 * width / 4, 3 * height / 4));
}

TEST_F(Lumen10Device, IndexedDrawsAddTheBaseVertex)
{
    Prepare();
    // Four vertices of nothing, then the top half as four corners.
    for (int i = 0; i < 4; ++i)
        vertices.push_back({-1, -1, 0.5f, 0, 0, 0});
    // Vertices 4 to 7 are the corners top left, top right, bottom right and bottom left, in the
    // order the six indices expect once 4 is added.
    vertices.push_back({-1, 1, 0.5f, 0, 0, 0});
    vertices.push_back({1, 1, 0.5f, 0, 0, 0});
    vertices.push_back({1, 0, 0.5f, 0, 0, 0});
    vertices.push_back({-1, 0, 0.5f, 0, 0, 0});
    MakeStream();
    // Static, so that the indices outlive the stream made from them, as the vertices have to.
    static uint16_t const indices16[] = {0, 1, 2, 0, 2, 3};
    StreamId index = device->CreateStream(indices16, VertexFormatIndex16, 6, 0);
    ASSERT_GE(index, 0);
    // 32-bit indices, filled through a lock; 100 of them.
    StreamId index32 = device->CreateStream(nullptr, VertexFormatIndex32, 100, 0);
    ASSERT_GE(index32, 0);
    // A stream created without data can be locked. Only the first 6 of its 100 indices are mapped,
    // and the loop below stays within them.
    uint32_t* mapped = static_cast<uint32_t*>(device->LockStream(index32, 0, 6));
    ASSERT_NE(nullptr, mapped);
    uint32_t const bottom[] = {4, 6, 5}; // counter-clockwise order is not culled here
    for (int i = 0; i < 3; ++i)
        mapped[i] = bottom[i];
    // Has to come before the stream is used in a draw.
    device->UnlockStream(index32);
    // A stream made with data cannot be locked.
    EXPECT_EQ(nullptr, device->LockStream(index, 0, 6));

    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    device->SetStreams(&stream, 1, index, 0);
    SetColour(1, 0, 0);
    // The last argument is the base vertex: 0, 1, 2, 0, 2, 3 become 4, 5, 6, 4, 6, 7. Without it
    // the indices would pick four equal points and draw nothing.
    device->Draw(1, 0, 2, 0, 4, 4);
    device->Unlock();
    Picture p = Shot();
    EXPECT_EQ(Red, p.At(width / 2, height / 4));
    EXPECT_EQ(Blue, p.At(width / 2, 3 * height / 4));

    // An unindexed draw after -1 ignores the bound index stream.
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    device->SetStreams(&stream, 1, index32, 0);
    device->SetStreams(&stream, 1, -1, 0);
    SetColour(0, 1, 0);
    device->Draw(1, 4, 1, 0, 3, 0); // vertices 4, 5, 6: the top-right triangle
    device->Unlock();
    p = Shot();
    EXPECT_EQ(Green, p.At(3 * width / 4, height / 8));
    // This probe lies below the diagonal, in the triangle that vertices 4, 5 and 6 leave out.
    EXPECT_EQ(Blue, p.At(width / 8, height / 2 - 2));

    int released[] = {index, -1, index32};
    device->ReleaseResources(RenderResourceStreams, released, 3);
    // Freed records are taken again.
    StreamId again = device->CreateStream(nullptr, VertexFormatIndex16, 3, 0);
    // Which of the two freed records comes first is left open; a third id would mean that neither
    // was reused.
    EXPECT_TRUE(again == index || again == index32) << again;
}

TEST_F(Lumen10Device, TargaTexturesAreUprightInMemoryAndOnScreen)
{
    Prepare(true);
    // Top row red, green; bottom row blue, white (RGBA).
    std::vector<uint32_t> const pixels = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0xFFFFFFFF};
    // Both files describe the same picture with their rows stored in opposite order, so the loader
    // has to turn one of them.
    for (bool topOrigin : {false, true})
    {
        SCOPED_TRACE(topOrigin ? "top-left origin file" : "bottom-left origin file");
        Texture* t = MakeFileTexture(2, 2, pixels, topOrigin, 0x2);
        ASSERT_GT(t->DeviceId, 0);
        EXPECT_EQ(2, t->Width);
        EXPECT_EQ(2, t->Height);
        EXPECT_EQ(2, t->FileWidth);
        EXPECT_EQ(2, t->FileHeight);
        // One level of 2 x 2 texels of 4 bytes; flag 0x2 keeps the mip chain away.
        EXPECT_EQ(16, t->MemoryBytes);
        EXPECT_EQ(t, device->GetTexture(t->DeviceId));

        int pitch = 0;
        uint8_t* data = static_cast<uint8_t*>(device->LockTexture(t, &pitch));
        ASSERT_NE(nullptr, data);
        EXPECT_EQ(8, pitch);
        EXPECT_EQ(1, t->Locked);
        // Texels lie in memory as red, green, blue, alpha bytes.
        uint8_t const topLeft[4] = {0xFF, 0, 0, 0xFF};
        uint8_t const bottomRight[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        uint8_t const bottomLeft[4] = {0, 0, 0xFF, 0xFF};
        EXPECT_EQ(0, std::memcmp(data, topLeft, 4)) << "row 0 is the image's top row";
        EXPECT_EQ(0, std::memcmp(data + pitch, bottomLeft, 4));
        EXPECT_EQ(0, std::memcmp(data + pitch + 4, bottomRight, 4));
        // Two locks are followed by one unlock, after which Locked is 0: it is a flag and not a
        // count.
        EXPECT_EQ(data, device->LockTexture(t, &pitch)) << "the staging copy is kept";
        device->UnlockTexture(t);
        EXPECT_EQ(0, t->Locked);

        // The previous round released its stream at the end of the loop, so no stream refers to
        // the vertices when they are rebuilt.
        vertices.clear();
        FullScreen(vertices);
        MakeStream();
        Viewport v = FullViewport(0xFF000000);
        ASSERT_TRUE(device->Lock(&v));
        Bind();
        TextureStage stage;
        stage.Unit = 0;
        stage.TextureId = t->DeviceId;
        stage.Filter = 1;
        stage.Address = 2;
        device->SetTextures(&stage, 1);
        device->Draw(1, 0, 2, 0, 6, 0);
        device->Unlock();
        Picture p = Shot();
        // The probes fall at 0.25 and 0.75 of the texture, the middle of each texel, well away
        // from the borders where two colours could mix.
        EXPECT_EQ(Red, p.At(width / 4, height / 4));
        EXPECT_EQ(Green, p.At(3 * width / 4, height / 4));
        EXPECT_EQ(Blue, p.At(width / 4, 3 * height / 4));
        EXPECT_EQ(White, p.At(3 * width / 4, 3 * height / 4));
        device->ReleaseResources(RenderResourceStreams, &stream, 1);
    }
}

TEST_F(Lumen10Device, FileTexturesMipMapsAndRefusals)
{
    ASSERT_TRUE(SetSomeMode());
    Texture* square = MakeFileTexture(4, 4, std::vector<uint32_t>(16, 0x804020FF));
    ASSERT_GT(square->DeviceId, 0);
    EXPECT_TRUE(device->CheckTextureMipmaps(square, true));
    // Three levels of 4 x 4, 2 x 2 and 1 x 1 texels: 64 + 16 + 4 = 84 bytes.
    EXPECT_EQ(4 * 4 * 4 + 2 * 2 * 4 + 4, square->MemoryBytes);

    Texture* thin = MakeFileTexture(1, 64, std::vector<uint32_t>(64, 0xFFFFFFFF));
    ASSERT_GT(thin->DeviceId, 0);
    EXPECT_FALSE(device->CheckTextureMipmaps(thin, true)) << "1 x 64 gets one level";
    EXPECT_EQ(64 * 4, thin->MemoryBytes);

    Texture* single = MakeFileTexture(4, 4, std::vector<uint32_t>(16, 0), false, 0x2);
    // Flag 0x2 asks for a single level, so even a square texture has no chain here. A null texture
    // also answers false.
    EXPECT_FALSE(device->CheckTextureMipmaps(single, false));
    EXPECT_FALSE(device->CheckTextureMipmaps(nullptr, true));

    // Bytes that are no image, and no bytes at all, create nothing.
    Texture* junk = MakeTexture(TextureKind2D, {1, 2, 3, 4, 5, 6, 7, 8});
    device->CreateTexture(junk);
    EXPECT_EQ(-1, junk->DeviceId);
    EXPECT_EQ(-1, junk->MemoryBytes);
    Texture* empty = MakeTexture(TextureKind2D);
    device->CreateTexture(empty);
    EXPECT_EQ(-1, empty->DeviceId);

    // A JPEG whose first segment runs past its 7 bytes (the image library
    // was busy with it for about 30 s) is refused with the usual line.
    Texture* stall = MakeTexture(TextureKind2D, {0xFF, 0xD8, 0xFF, 0xFF, 0xE1, 0xE8, 0x1C});
    stall->Name = "stall.jpg";
    // Capture begins only now, so that the compared text is the output of this one call. The match
    // is exact and allows no second line.
    testing::internal::CaptureStderr();
    device->CreateTexture(stall);
    EXPECT_EQ("ERROR: texture stall.jpg cannot be decoded; it is not drawn\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(-1, stall->DeviceId);
}

TEST_F(Lumen10Device, ReleasedTextureIdsComeBackLastFreedFirst)
{
    ASSERT_TRUE(SetSomeMode());
    std::vector<uint32_t> const pixels(4, 0xFFFFFFFF);
    std::vector<Texture*> t;
    for (int i = 0; i < 6; ++i)
        t.push_back(MakeFileTexture(2, 2, pixels));
    // The ids run without gaps from 1 to 6, and the reuse checks below count on that.
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(i + 1, t[i]->DeviceId) << "entry 0 is the placeholder";
    EXPECT_EQ(nullptr, device->GetTexture(0));

    int three = 3, five = 5;
    device->ReleaseResources(RenderResourceTextures, &three, 1);
    device->ReleaseResources(RenderResourceTextures, &five, 1);
    // 3 was released first and 5 last, so 5 is taken first.
    EXPECT_EQ(5, MakeFileTexture(2, 2, pixels)->DeviceId);
    EXPECT_EQ(3, MakeFileTexture(2, 2, pixels)->DeviceId);

    // The list stops at the first id that is not a texture: 4 goes, 2 stays.
    int list[] = {4, -1, 2};
    device->ReleaseResources(RenderResourceTextures, list, 3);
    EXPECT_EQ(4, MakeFileTexture(2, 2, pixels)->DeviceId);
    // With 4 taken again no free id is left, so the next texture gets the new entry 7. If 2 had
    // been released it would be handed out here.
    EXPECT_EQ(7, MakeFileTexture(2, 2, pixels)->DeviceId);
    int pitch = 0;
    EXPECT_NE(nullptr, device->LockTexture(t[1], &pitch)) << "id 2 was not released";
    device->UnlockTexture(t[1]);

    // An id already given back does not stop the list: 5 goes once, then
    // 6; the next textures take 6, 5 and a new entry.
    int again[] = {5, 5, 6};
    device->ReleaseResources(RenderResourceTextures, again, 3);
    // t[5] still carries id 6 itself, so the null comes from the device's emptied entry.
    EXPECT_EQ(nullptr, device->LockTexture(t[5], &pitch)) << "id 6 was released";
    EXPECT_EQ(6, MakeFileTexture(2, 2, pixels)->DeviceId);
    EXPECT_EQ(5, MakeFileTexture(2, 2, pixels)->DeviceId);
    EXPECT_EQ(8, MakeFileTexture(2, 2, pixels)->DeviceId) << "5 was freed once";
}

TEST_F(Lumen10Device, RenderTargetsTakeDrawsAndKeepTheFrameCounters)
{
    Prepare();
    TopHalf(vertices);
    MakeStream();

    // Pixel data is not needed for a target; its size alone decides, and the 0 x 8 one below is
    // refused.
    Texture* rt = MakeTexture(TextureKindRenderTarget, {}, 16, 8);
    device->CreateTexture(rt);
    ASSERT_GT(rt->DeviceId, 0);
    EXPECT_EQ(16, rt->Width);
    EXPECT_EQ(8, rt->Height);
    EXPECT_EQ(16, rt->FileWidth);
    EXPECT_EQ(8, rt->FileHeight);
    // 512 bytes, four for each pixel.
    EXPECT_EQ(16 * 8 * 4, rt->MemoryBytes);

    Texture* bad = MakeTexture(TextureKindRenderTarget, {}, 0, 8);
    device->CreateTexture(bad);
    EXPECT_EQ(-1, bad->DeviceId);

    // Frame 1 on the back buffer: counted at Unlock.
    Viewport v = FullViewport(0xFF0000FF);
    // The viewport's clear flags make the back buffer blue, which is what frame 2 leaves on it
    // later.
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    SetColour(1, 1, 1);
    device->Draw(1, 0, 2, 0, 6, 0);
    device->Unlock();
    EXPECT_EQ(2, device->FramePrimitives);

    // Frame 2 ends on the render target: the counters keep counting.
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    EXPECT_TRUE(device->SetRenderTarget(0, rt, 0));
    // The frame's viewport covers the whole back buffer, so the 16 x 8 target needs one of its own
    // size.
    device->SetViewport(0, 0, 16, 8, 0, 1);
    EXPECT_TRUE(device->ClearColor(0xFF102030));
    SetColour(1, 0, 0);
    device->Draw(1, 0, 1, 0, 3, 0); // the top-left triangle of the top half
    device->Unlock();
    // Still the numbers of frame 1: an Unlock with a target bound does not publish the counts, it
    // carries them into the next frame.
    EXPECT_EQ(2, device->FramePrimitives);
    EXPECT_EQ(1, device->FrameDrawCalls);
    EXPECT_EQ(Blue, Shot().At(width / 2, height / 4)) << "the back buffer only had the frame's clear";

    int pitch = 0;
    uint8_t* data = static_cast<uint8_t*>(device->LockTexture(rt, &pitch));
    ASSERT_NE(nullptr, data);
    // 16 texels of 4 bytes.
    EXPECT_EQ(64, pitch);
    uint8_t const red[4] = {0xFF, 0, 0, 0xFF};
    uint8_t const cleared[4] = {0x10, 0x20, 0x30, 0xFF};
    // The texel at the right end of row 0 is inside the triangle, whose corner is at the top
    // right. Row 7 is below the top half and keeps the clear colour, stored as red, green, blue,
    // alpha.
    EXPECT_EQ(0, std::memcmp(data + 15 * 4, red, 4)) << "row 0 of a target is the top";
    EXPECT_EQ(0, std::memcmp(data + 7 * pitch, cleared, 4));
    device->UnlockTexture(rt);

    // Frame 3 back on the default targets: frame 2's draw is in its count.
    ASSERT_TRUE(device->Lock(&v));
    // Without this the frame would still draw into the small target, and its counts would not be
    // published at Unlock either.
    EXPECT_TRUE(device->RestoreDefaultTargets());
    Bind();
    device->Draw(1, 0, 2, 0, 6, 0);
    device->Unlock();
    // One triangle carried over from frame 2 plus two from this frame, in 1 + 1 calls.
    EXPECT_EQ(3, device->FramePrimitives);
    EXPECT_EQ(2, device->FrameDrawCalls);
}

TEST_F(Lumen10Device, DepthTargetsAndClears)
{
    Prepare();
    // Near quad over the top half, then a far quad over everything: the far
    // one only shows where the depth buffer was cleared to 1 after the near
    // one was drawn... or nowhere when it is not.
    TopHalf(vertices, 0.2f);
    FullScreen(vertices);
    // Only the six vertices of the second quad are moved back; the first six keep depth 0.2.
    for (size_t i = 6; i < vertices.size(); ++i)
        vertices[i].Z = 0.6f;
    MakeStream();

    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    SetColour(1, 0, 0);
    device->Draw(1, 0, 2, 0, 6, 0);
    SetColour(0, 1, 0);
    // The far quad is drawn last, so without the depth test it would cover the red half. It fills
    // the lower half because only the cleared depth of 1 is there.
    device->Draw(1, 6, 2, 0, 6, 0);
    device->Unlock();
    Picture p = Shot();
    EXPECT_EQ(Red, p.At(width / 2, height / 4)) << "the nearer quad wins";
    EXPECT_EQ(Green, p.At(width / 2, 3 * height / 4));

    // ClearDepthStencil lets the far quad over the near one.
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    SetColour(1, 0, 0);
    device->Draw(1, 0, 2, 0, 6, 0);
    // Resets depth but not colour: the red quad stays visible until the far quad, which now passes
    // the test, is drawn over it.
    EXPECT_TRUE(device->ClearDepthStencil(1.0f));
    SetColour(0, 1, 0);
    device->Draw(1, 6, 2, 0, 6, 0);
    device->Unlock();
    EXPECT_EQ(Green, Shot().At(width / 2, height / 4));

    // A depth-texture target and a depth-stencil surface.
    Texture* depth = MakeTexture(TextureKindDepthTexture, {}, 32, 16);
    device->CreateTexture(depth);
    ASSERT_GT(depth->DeviceId, 0);
    // 512 texels of 4 bytes, so 2048.
    EXPECT_EQ(32 * 16 * 4, depth->MemoryBytes);
    Texture* surface = MakeTexture(TextureKindDepthSurface, {}, 32, 16);
    device->CreateTexture(surface);
    ASSERT_GT(surface->DeviceId, 0);
    EXPECT_EQ(32, surface->FileWidth);
    EXPECT_TRUE(device->SetDepthTarget(surface));
    // Null is not accepted as a depth target here, whereas the device in LumenTextureTest.cpp
    // takes it as having no depth buffer.
    EXPECT_FALSE(device->SetDepthTarget(nullptr));
    Texture* rt = MakeTexture(TextureKindRenderTarget, {}, 32, 16);
    device->CreateTexture(rt);
    device->SetRenderTargetAndDepth(rt, depth, 0);
    EXPECT_TRUE(device->Clear(0xFF00FF00, 1.0f, false));
    // Needs the depth target bound above; colour, depth and stencil are all cleared on the 32 x 16
    // pair, not on the back buffer.
    EXPECT_TRUE(device->ClearStencil());
    device->SetRenderTargetAndDepth(nullptr, depth, 0);
    EXPECT_TRUE(device->ClearColor(0xFFFFFFFF)) << "no colour target: nothing to clear";
    EXPECT_TRUE(device->RestoreDefaultTargets());
}

TEST_F(Lumen10Device, OcclusionQueriesCountPixelsInPairs)
{
    Prepare();
    TopHalf(vertices);
    MakeStream();
    // Only type 1 can be created; the answer for any other type tried here is -1.
    EXPECT_EQ(-1, device->CreateOcclusionQuery(2));
    QueryId q = device->CreateOcclusionQuery(1);
    ASSERT_GE(q, 0);

    // The result is there once the draw has finished: asked again until it
    // is, for half a minute at most.
    auto waitForResult = [&](unsigned& pixels) {
        // The GPU finishes the draw in its own time, so the result has to be polled. The steady
        // clock keeps the limit right even if the system time is changed.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < giveUp)
        {
            if (device->GetOcclusionQueryResult(q, &pixels, 0) == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One last question after the limit, since the result may have arrived during the final
        // sleep.
        return device->GetOcclusionQueryResult(q, &pixels, 0) == 0;
    };

    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    SetColour(1, 0, 0);
    // Begin and End return 0 when they did their work and 1 when they did not.
    EXPECT_EQ(1, device->EndOcclusionQuery(q)) << "nothing begun";
    EXPECT_EQ(0, device->BeginOcclusionQuery(q));
    device->Draw(1, 0, 2, 0, 6, 0);
    EXPECT_EQ(0, device->EndOcclusionQuery(q));
    // A value no check expects, so a result that leaves pixels unwritten is noticed.
    unsigned pixels = 12345;
    ASSERT_TRUE(waitForResult(pixels));
    // Half the rows times the width: the two triangles share a diagonal, and each pixel on it is
    // counted once.
    EXPECT_EQ(static_cast<unsigned>(width * (height / 2)), pixels);
    EXPECT_EQ(0, device->FrameOccluded);

    // Both entries ended: both are read, the newer count is reported, and
    // a zero count is one occluded result.
    EXPECT_EQ(0, device->BeginOcclusionQuery(q));
    device->Draw(1, 0, 2, 0, 6, 0);
    EXPECT_EQ(0, device->EndOcclusionQuery(q));
    // Nothing is drawn inside this pair, so its count is 0, while the pair before it has the full
    // half screen.
    EXPECT_EQ(0, device->BeginOcclusionQuery(q));
    EXPECT_EQ(0, device->EndOcclusionQuery(q));
    EXPECT_EQ(1, device->BeginOcclusionQuery(q)) << "neither entry is idle";
    pixels = 12345;
    ASSERT_TRUE(waitForResult(pixels));
    // 0 is the count of the later pair. The older entry is read as well, otherwise it would stay
    // busy and its count would turn up later.
    EXPECT_EQ(0u, pixels);
    EXPECT_EQ(1, device->FrameOccluded);
    // Three pairs were ended in this frame. The End without a Begin and the refused Begin are not
    // among them.
    EXPECT_EQ(3, device->FrameQueries);
    EXPECT_EQ(1, device->GetOcclusionQueryResult(q, &pixels, 0)) << "nothing left to read";
    device->Unlock();

    ASSERT_TRUE(device->Lock(&v));
    // Lock sets both query counters back, so they describe one frame each.
    EXPECT_EQ(0, device->FrameQueries);
    EXPECT_EQ(0, device->FrameOccluded);
    device->Unlock();

    // Ids come back last released first.
    QueryId a = device->CreateOcclusionQuery(1), b = device->CreateOcclusionQuery(1);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    device->ReleaseOcclusionQuery(a);
    device->ReleaseOcclusionQuery(b);
    // a was released first and b last, so b is handed out first.
    EXPECT_EQ(b, device->CreateOcclusionQuery(1));
    EXPECT_EQ(a, device->CreateOcclusionQuery(1));
}

TEST_F(Lumen10Device, QueryTableStopsAtFourThousandNinetySix)
{
    ASSERT_TRUE(SetSomeMode());
    QueryId last = -1;
    for (int i = 0; i < 4096; ++i)
    {
        last = device->CreateOcclusionQuery(1);
        // Ids are given out in order from 0, so a full table ends at id 4095.
        ASSERT_EQ(i, last);
    }
    EXPECT_EQ(-1, device->CreateOcclusionQuery(1));
    EXPECT_EQ(-1, device->CreateOcclusionQuery(7));
    // A full table takes a query again as soon as one is released, and the freed id is the one
    // returned.
    device->ReleaseOcclusionQuery(17);
    EXPECT_EQ(17, device->CreateOcclusionQuery(1));
}

TEST_F(Lumen10Device, ModeSwitchKeepsTexturesStreamsShadersAndQueries)
{
    Prepare(true);
    FullScreen(vertices);
    MakeStream();
    // Both texels of a row have the same colour, so the probes at the middle column, on the border
    // of two texels, are still clear.
    Texture* t = MakeFileTexture(2, 2, {0xFF0000FF, 0xFF0000FF, 0x00FF00FF, 0x00FF00FF}, false, 0x2);
    ASSERT_GT(t->DeviceId, 0);
    QueryId q = device->CreateOcclusionQuery(1);
    ASSERT_GE(q, 0);

    // The second mode set happens with all these objects alive, and nothing but the vertex shader
    // is asked for again afterwards.
    ASSERT_TRUE(SetSomeMode());
    ShaderId again = device->CreateShader(ShaderKindVertex, VertexCode, &StreamCode, 1, "vs");
    // The same code, streams and name lead back to the existing record. A lost record would have
    // to be compiled again under whatever id was free.
    EXPECT_EQ(vs, again) << "shader records survive the switch";

    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    TextureStage stage;
    stage.TextureId = t->DeviceId;
    stage.Filter = 1;
    device->SetTextures(&stage, 1);
    EXPECT_EQ(0, device->BeginOcclusionQuery(q));
    device->Draw(1, 0, 2, 0, 6, 0);
    EXPECT_EQ(0, device->EndOcclusionQuery(q));
    device->Unlock();
    Picture p = Shot();
    EXPECT_EQ(Red, p.At(width / 2, height / 4));
    EXPECT_EQ(Green, p.At(width / 2, 3 * height / 4));
    unsigned pixels = 0;
    int result = 1;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The limit is checked after the question, so the query is asked at least once and a late
    // result is still accepted.
    for (;;)
    {
        result = device->GetOcclusionQueryResult(q, &pixels, 0);
        if (result == 0 || std::chrono::steady_clock::now() >= giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(0, result);
    // The quad covers the whole screen, so each pixel passes once.
    EXPECT_EQ(static_cast<unsigned>(width * height), pixels);
}

TEST_F(Lumen10Device, DebugTintFollowsThePrimitiveCount)
{
    Prepare();
    // A pixel shader showing pixel register 30, the tint register.
    ShaderId tint = device->CreateShader(ShaderKindPixel, R"(
uniform vec4 PC[32];
layout(location = 0) out vec4 Colour;
void main() { Colour = PC[30]; }
)",
                                         nullptr, 0, "tint");
    ASSERT_GE(tint, 0);
    FullScreen(vertices);
    // Enough vertices for 1000 triangles of nothing after the quad.
    vertices.resize(6 + 3 * 16000, Vertex{5, 5, 0.5f, 0, 0, 0});
    // Only the first two triangles are visible. The others sit at (5, 5), outside the screen, and
    // serve to raise the primitive count.
    MakeStream();

    struct Case
    {
        int primitives;
        // Channels are the tint times 255: 0.8 gives 204 or 0xCC, 0.4 gives 102 or 0x66. 0.53125
        // gives 135.47, and such values are why the comparison allows a difference of 1.
        uint32_t rgb; // the tint as 8-bit channels
    } const cases[] = {
        {2, 0x800000},      // 0.5033
        {300, 0xCC6600},    // 0.8, 0.4
        {500, 0xBFBF00},    // 0.75, 0.75
        {999, 0xFFFF00},    // 0.9995, 0.9995
        {1000, 0x008700},   // 0.53125
        {16000, 0x00BFBF},  // 0, 0.75, 0.75
    };
    device->SetDrawDebugMode(true);
    for (Case const& c : cases)
    {
        Viewport v = FullViewport(0xFF000000);
        ASSERT_TRUE(device->Lock(&v));
        Bind();
        device->SetShader(tint, ShaderKindPixel);
        // The tint is chosen by the primitive count, so the vertex count can stay 0.
        device->Draw(1, 0, c.primitives, 0, 0, 0);
        device->Unlock();
        uint32_t got = Shot().At(width / 2, height / 2);
        for (int shift : {16, 8, 0})
        {
            // Channels are compared one by one; a tolerance on the whole 24-bit number would only
            // reach blue.
            int want = static_cast<int>((c.rgb >> shift) & 0xFF), have = static_cast<int>((got >> shift) & 0xFF);
            EXPECT_NEAR(want, have, 1) << c.primitives << " primitives, channel " << shift;
        }
    }
    // Off: the last tint stays in the register.
    device->SetDrawDebugMode(false);
    Viewport v = FullViewport(0xFF000000);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    device->SetShader(tint, ShaderKindPixel);
    device->Draw(1, 0, 2, 0, 0, 0);
    device->Unlock();
    // The last tint was that of 16000 primitives with blue at 0xBF. Two primitives would have set
    // blue to 0 if the mode were still on.
    EXPECT_NEAR(0xBF, static_cast<int>(Shot().At(width / 2, height / 2) & 0xFF), 1);
}

TEST_F(Lumen10Device, BoneBuffersShareBySizeAndRefuseBadIds)
{
    ASSERT_TRUE(SetSomeMode());
    BoneBufferId a = device->CreateBoneBuffer(120);
    ASSERT_GE(a, 0);
    // The second request gets the id of the first because the sizes agree; the 64 below differs
    // and gets a record of its own.
    EXPECT_EQ(a, device->CreateBoneBuffer(120)) << "two meshes of 30 bones share one buffer";
    BoneBufferId c = device->CreateBoneBuffer(64);
    ASSERT_GE(c, 0);
    EXPECT_NE(a, c);

    // 1 is success, -1 a refused id.
    EXPECT_EQ(1, device->SetBoneBuffer(a));
    for (BoneBufferId bad : {-1, -7, 1000})
    {
        EXPECT_EQ(-1, device->SetBoneBuffer(bad)) << bad;
        // Real matrices are passed, so the refusal has to come from the id. Fill and release
        // return nothing; they only have to leave the device usable for the checks that follow.
        std::vector<Matrix> bones(40);
        device->FillBoneBuffer(bad, bones.data());
        device->ReleaseBoneBuffer(bad);
    }
    // A released record is taken by the next buffer of any size.
    device->ReleaseBoneBuffer(c);
    // 64 was released and 32 is asked for, so the record is reused although the sizes differ.
    EXPECT_EQ(c, device->CreateBoneBuffer(32));
}

TEST_F(Lumen10Device, BoneMatricesReachTheVertexShader)
{
    Prepare();
    ShaderId skinned = device->CreateShader(ShaderKindVertex, R"(
layout(location = 0) in vec3 Position;
uniform vec4 BC[6];
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    // Bone 1 moves the vertex: its rows are registers 3, 4, 5.
    vec4 p = vec4(Position, 1.0);
    gl_Position = vec4(dot(BC[3], p), dot(BC[4], p), dot(BC[5], p), 1.0);
}
)",
                                            &StreamCode, 1, "skinned");
    ASSERT_GE(skinned, 0);
    TopHalf(vertices);
    MakeStream();
    // The size counts four for each bone, so 8 holds the two matrices below, as 120 stands for 30
    // bones above.
    BoneBufferId bones = device->CreateBoneBuffer(8);
    ASSERT_GE(bones, 0);
    // Bone 1 moves everything down by one: the top half lands in the bottom half.
    Matrix m[2];
    // Bone 0 is left at identity. If the shader's registers were filled from the wrong bone, the
    // picture would not move.
    m[0].SetIdentity();
    m[1].SetIdentity();
    // The shader takes dot products with whole registers, so each register is a column of this
    // matrix. Register 4 becomes (0, 1, 0, -1), and its product with (x, y, z, 1) is y - 1.
    m[1].m[3][1] = -1.0f; // translation row (row vectors)
    device->FillBoneBuffer(bones, m);

    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    // Replaces the vertex shader from Bind; the pixel shader stays bound.
    device->SetShader(skinned, ShaderKindVertex);
    device->SetBoneBuffer(bones);
    SetColour(1, 0, 0);
    device->Draw(1, 0, 2, 0, 6, 0);
    device->Unlock();
    Picture p = Shot();
    EXPECT_EQ(Blue, p.At(width / 2, height / 4));
    EXPECT_EQ(Red, p.At(width / 2, 3 * height / 4));
}

TEST_F(Lumen10Device, GammaInAWindowIsTheDesktopRampAndIsGivenBack)
{
    uint16_t before[3][256];
    // Taken before the device changes anything, because the last part of the test compares the
    // desktop with it.
    GetPlatformGammaRamp(window, before[0], before[1], before[2]);
    EXPECT_TRUE(device->SetGamma(0.5f, 2.0f, 0.5f)) << "no swap chain yet: nothing happens";
    ASSERT_TRUE(SetSomeMode());

    EXPECT_FALSE(device->SetGamma(0.5f, 1.0f, 0.5f)) << "windowed: the desktop ramp";
    uint16_t r[256], g[256], b[256];
    GetPlatformGammaRamp(window, r, g, b);
    for (int i = 0; i < 256; ++i)
    {
        // The straight line from 0 to 65535 in integer steps: each entry is i * 257, so entry 128
        // is 32896.
        ASSERT_EQ(static_cast<uint16_t>((65535 * i + 127) / 255), r[i]) << i;
        ASSERT_EQ(r[i], g[i]);
        ASSERT_EQ(r[i], b[i]);
    }
    // Changes the desktop for real, so that the comparison after the destruction has something to
    // undo.
    device->SetGamma(0.5f, 2.0f, 0.7f);
    GetPlatformGammaRamp(window, r, g, b);
    EXPECT_NE(before[0][128], r[128]);

    destroy(device);
    // The pointer is dead from here on.
    device = nullptr;
    GetPlatformGammaRamp(window, r, g, b);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(before[0][i], r[i]) << "the desktop ramp is written back, entry " << i;
}

TEST_F(Lumen10Device, ReleaseAllEmptiesTheTablesAndAModeSetBringsTheScreenBack)
{
    Prepare();
    TopHalf(vertices);
    MakeStream();
    Texture* t = MakeFileTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    ASSERT_EQ(1, t->DeviceId);
    device->ReleaseAll();
    // The Texture object still carries id 1, but the device no longer knows it.
    EXPECT_EQ(nullptr, device->GetTexture(1));
    Texture* u = MakeFileTexture(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFF));
    EXPECT_EQ(1, u->DeviceId) << "the table starts again after the placeholder";
    device->RestoreTextures();

    // The screen-dependent objects went too; the next mode set makes them.
    ASSERT_TRUE(SetSomeMode());
    // The shader and stream ids made before ReleaseAll are gone with their tables, so all three
    // are made anew before the fixture's Bind can use them.
    vs = device->CreateShader(ShaderKindVertex, VertexCode, &StreamCode, 1, "vs");
    ps = device->CreateShader(ShaderKindPixel, SolidPixelCode, nullptr, 0, "ps");
    MakeStream();
    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    Bind();
    SetColour(1, 0, 0);
    device->Draw(1, 0, 2, 0, 6, 0);
    device->Unlock();
    EXPECT_EQ(Red, Shot().At(width / 2, height / 4));
}

TEST_F(Lumen10Device, ConstantRegistersReachTheirRanges)
{
    Prepare();
    // Vertex register 24 (second vertex range) scales, register 30 (third)
    // moves; pixel boolean 1 picks register 8 (second pixel range) over 0.
    ShaderId moved = device->CreateShader(ShaderKindVertex, R"(
layout(location = 0) in vec3 Position;
uniform vec4 VC[31];
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(Position.xy * VC[24].x + VC[30].xy, Position.z, 1.0); }
)",
                                          &StreamCode, 1, "moved");
    ShaderId picked = device->CreateShader(ShaderKindPixel, R"(
uniform vec4 PC[9];
uniform bool PB[2];
layout(location = 0) out vec4 Colour;
void main() { Colour = PB[1] ? PC[8] : PC[0]; }
)",
                                           nullptr, 0, "picked");
    ASSERT_GE(moved, 0);
    ASSERT_GE(picked, 0);
    TopHalf(vertices);
    MakeStream();

    // With the scale at 1 the vertex shader gives y + offset: 0 to 1 stays the top half, and with
    // -1 it becomes -1 to 0, the bottom half.
    float const scale[4] = {1, 0, 0, 0}, down[4] = {0, -1, 0, 0}, none[4] = {0, 0, 0, 0};
    float const red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1};
    // Registers 24, 0 and 8 are set once, outside any frame, and have to hold for all four cases.
    device->SetVertexShaderConstantF(24, scale, 1);
    device->SetPixelShaderConstantF(0, red, 1);
    device->SetPixelShaderConstantF(8, green, 1);
    struct Case
    {
        // The offset decides which half is covered and the flag which colour it gets, so each case
        // changes one of the two inputs against the one before.
        float const* offset;
        int flag;
        uint32_t top, bottom;
    } const cases[] = {
        {none, 0, Red, Blue},
        {down, 0, Blue, Red},
        {down, 1, Blue, Green},
        {none, 1, Green, Blue},
    };
    for (Case const& c : cases)
    {
        device->SetVertexShaderConstantF(30, c.offset, 1);
        int const flags[4] = {c.flag, 0, 0, 0};
        // Four booleans are written from register 1 on, so the first of them is the one the pixel
        // shader tests.
        device->SetPixelShaderConstantB(1, flags, 4);
        Viewport v = FullViewport(0xFF0000FF);
        ASSERT_TRUE(device->Lock(&v));
        Bind();
        // Both programs of Bind are replaced; its stream and state are still needed.
        device->SetShader(moved, ShaderKindVertex);
        device->SetShader(picked, ShaderKindPixel);
        device->Draw(1, 0, 2, 0, 6, 0);
        device->Unlock();
        Picture p = Shot();
        SCOPED_TRACE(testing::Message() << "offset " << c.offset[1] << " flag " << c.flag);
        EXPECT_EQ(c.top, p.At(width / 2, height / 4));
        EXPECT_EQ(c.bottom, p.At(width / 2, 3 * height / 4));
    }
}

TEST_F(Lumen10Device, InstancedDrawsRepeatTheIndexedGeometry)
{
    Prepare();
    ShaderId shifted = device->CreateShader(ShaderKindVertex, R"(
layout(location = 0) in vec3 Position;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(Position.x + float(gl_InstanceID), Position.yz, 1.0); }
)",
                                            &StreamCode, 1, "shifted");
    ASSERT_GE(shifted, 0);
    // The top-left quarter as four corners.
    vertices = {{-1, 1, 0.5f, 0, 0, 0}, {0, 1, 0.5f, 0, 0, 0}, {0, 0, 0.5f, 0, 0, 0}, {-1, 0, 0.5f, 0, 0, 0}};
    // The corners are not repeated as in TopHalf, so only an indexed draw can fill the whole
    // quarter.
    MakeStream();
    static uint16_t const quad[] = {0, 1, 2, 0, 2, 3};
    StreamId index = device->CreateStream(quad, VertexFormatIndex16, 6, 0);
    ASSERT_GE(index, 0);

    struct Case
    {
        // Instance 1 is moved right by 1.0 in clip space, half the screen, so the second quarter
        // lands at the top right. That spot is red only if two instances were drawn.
        int divider, kind;
        bool indexed;
        uint32_t topRight;
    } const cases[] = {
        {2, 1, true, Red},    // two instances
        {0, 1, true, Blue},   // instance count 0: a plain indexed draw
        {2, 0, true, Blue},   // instancing off
        {2, 1, false, Blue},  // unindexed draws ignore instancing
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "divider " << c.divider << " kind " << c.kind << " indexed " << c.indexed);
        // Set before the Lock, and still in force for the draw inside the frame.
        device->SetStreamFrequency(0, c.divider, c.kind);
        Viewport v = FullViewport(0xFF0000FF);
        ASSERT_TRUE(device->Lock(&v));
        Bind();
        device->SetShader(shifted, ShaderKindVertex);
        device->SetStreams(&stream, 1, c.indexed ? index : -1, 0);
        SetColour(1, 0, 0);
        if (c.indexed)
            device->Draw(1, 0, 2, 0, 4, 0);
        else
            device->Draw(1, 0, 1, 0, 3, 0); // vertices 0, 1, 2: the upper-right half of the quarter
        device->Unlock();
        Picture p = Shot();
        // This probe lies in the triangle of vertices 0, 1 and 2, so it is red for the indexed
        // quad as well as for the single unindexed triangle.
        EXPECT_EQ(Red, p.At(3 * width / 8, height / 8));
        EXPECT_EQ(c.topRight, p.At(3 * width / 4, height / 4));
        EXPECT_EQ(Blue, p.At(3 * width / 4, 3 * height / 4));
    }
    // The frequency stays with the device until changed, so it is put back to no instancing.
    device->SetStreamFrequency(0, 0, 0);
}

TEST_F(Lumen10Device, TextureStagesSkipIdZeroAndKeepVertexUnitsApart)
{
    Prepare(true);
    FullScreen(vertices);
    MakeStream();
    // One texel each, so the colour is the same at any texture coordinate.
    Texture* red = MakeFileTexture(1, 1, {0xFF0000FF}, false, 0x2);
    Texture* green = MakeFileTexture(1, 1, {0x00FF00FF}, false, 0x2);
    ASSERT_GT(red->DeviceId, 0);
    ASSERT_GT(green->DeviceId, 0);

    // Runs one frame that sets only the given stages. Textures stay bound from frame to frame, so
    // a stage without effect shows the colour of an earlier call, and the order of the checks
    // below matters.
    auto frameWith = [&](std::vector<TextureStage> const& stages) {
        Viewport v = FullViewport(0xFF000000);
        EXPECT_TRUE(device->Lock(&v));
        Bind();
        device->SetTextures(stages.data(), static_cast<int>(stages.size()));
        device->Draw(1, 0, 2, 0, 6, 0);
        device->Unlock();
        return Shot().At(width / 2, height / 2);
    };
    // Fills in one stage; the id may be 0 or the unit out of range, which is what the checks try.
    auto stage = [](int unit, TextureId id) {
        TextureStage s;
        s.Unit = unit;
        s.TextureId = id;
        s.Filter = 1;
        return s;
    };
    EXPECT_EQ(Red, frameWith({stage(0, red->DeviceId)}));
    EXPECT_EQ(Red, frameWith({stage(0, 0)})) << "id 0 leaves the unit bound";
    EXPECT_EQ(Red, frameWith({stage(257, green->DeviceId)})) << "vertex unit 0 is not pixel unit 0";
    // Red again because neither skipped stage touched pixel unit 0, which still holds the first
    // texture.
    EXPECT_EQ(Red, frameWith({stage(9, green->DeviceId)})) << "a unit outside both ranges is skipped";
    EXPECT_EQ(Green, frameWith({stage(0, green->DeviceId)}));
    // After the stages are reset the same id binds again.
    device->ResetTextureStages();
    EXPECT_EQ(0u, frameWith({})) << "pixel unit 0 was unbound";
    // If the device still took the texture for bound, it would skip this bind and the picture
    // would stay black.
    EXPECT_EQ(Green, frameWith({stage(0, green->DeviceId)}));
    EXPECT_EQ(nullptr, device->GetTexture(9999));
}

TEST_F(Lumen10Device, ColourWriteSwitchesAndUnpreparedBlocks)
{
    Prepare();
    TopHalf(vertices);
    MakeStream();
    // Bind sets a block that writes colour, then before() changes the state, then the draw
    // follows. A blue result therefore means that the draw wrote no colour.
    auto frame = [&](std::function<void()> const& before) {
        Viewport v = FullViewport(0xFF0000FF);
        EXPECT_TRUE(device->Lock(&v));
        Bind();
        before();
        SetColour(1, 0, 0);
        device->Draw(1, 0, 2, 0, 6, 0);
        device->Unlock();
        return Shot().At(width / 2, height / 4);
    };
    RenderStateBlock noColour = state;
    // Depth flags only: both colour bits and the alpha bit of the fixture's block are left out.
    noColour.Flags = StateDepthTest | StateDepthWrite;
    // Unprepared blocks add their write bits to the current mask: once a
    // block wrote colour, a later block without the bit still writes it.
    EXPECT_EQ(Red, frame([&] { device->SetRenderState(&noColour); }));
    // SetColorWrite clears the mask; a block without colour bits then
    // writes nothing, one with them writes again.
    EXPECT_EQ(Blue, frame([&] {
                  // The order matters: the mask is emptied first, so the block that follows has
                  // nothing to add to.
                  device->SetColorWrite(false, false);
                  device->SetRenderState(&noColour);
              }));
    EXPECT_EQ(Red, frame([&] {
                  device->SetColorWrite(false, false);
                  device->SetRenderState(&state);
              }));
    EXPECT_EQ(Red, frame([&] { device->SetColorWrite(true, true); }));

    // Additive blending of red over the blue clear gives magenta.
    RenderStateBlock add = state;
    add.Blend = 2;
    // FF0000 from the quad plus 0000FF from the clear, with neither channel overflowing.
    EXPECT_EQ(0xFF00FFu, frame([&] { device->SetRenderState(&add); }));
    // Cull invert turns an unprepared cull-ccw block into cull-cw: the
    // clockwise quad is culled.
    RenderStateBlock ccw = state;
    ccw.Cull = 1;
    EXPECT_EQ(Red, frame([&] { device->SetRenderState(&ccw); }));
    EXPECT_EQ(Blue, frame([&] {
                  device->SetCullInvert(true);
                  device->SetRenderState(&ccw);
              }));
    // The inversion belongs to the device and not to the block, so it is switched off again here.
    device->SetCullInvert(false);
}

TEST_F(Lumen10Device, EffectsCompileListAndDrawTheirPasses)
{
    Prepare();
    TopHalf(vertices);
    MakeStream();
    // Effect text with one parameter, code shared by the passes, and two techniques. Shader code
    // stands between the triple brackets. The second technique has no pass, which gives a valid
    // technique that draws nothing.
    std::string const text = R"(
parameter vec4 Tint
common <<<
uniform vec4 Tint;
>>>
technique Glow
{
    annotation Material "glowbase"
    annotation HWClass NV40
    pass P0
    {
        vertex <<<
layout(location = 0) in vec3 Position;
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(Position, 1.0); }
>>>
        pixel <<<
layout(location = 0) out vec4 Colour;
void main() { Colour = Tint; }
>>>
    }
}
technique Empty
{
}
)";
    RenderEffect* effect = device->CreateEffect(0, text.data(), static_cast<int>(text.size()));
    ASSERT_NE(nullptr, effect);
    DynamicArray<EffectTechnique> list;
    // Fills the list in the order of the text. The list is given back through
    // ReleaseEffectTechniques below.
    ASSERT_TRUE(effect->EnumerateTechniques(&list));
    ASSERT_EQ(2, list.Size());
    EXPECT_STREQ("Glow", list[0].Name.AsChar());
    EXPECT_EQ(1, list[0].PassCount);
    // The handle is the position of the technique in the text: 0 for Glow, 1 for Empty.
    EXPECT_EQ(0u, list[0].Handle);
    EXPECT_STREQ("P0", list[0].Passes[0].Name.AsChar());
    EXPECT_NE(nullptr, list[0].Passes[0].VertexCode);
    EXPECT_NE(nullptr, list[0].Passes[0].PixelCode);
    EXPECT_EQ(0, list[1].PassCount);
    EXPECT_EQ(1u, list[1].Handle);

    String value;
    EXPECT_TRUE(effect->GetAnnotationString(0, "Material", &value));
    EXPECT_STREQ("glowbase", value.AsChar());
    EXPECT_FALSE(effect->GetAnnotationString(0, "HWClass", &value)) << "a bare word is not a string";
    EXPECT_FALSE(effect->GetAnnotationString(0, "Missing", &value));
    // There is no technique 5; a bad handle answers false like a missing name.
    EXPECT_FALSE(effect->GetAnnotationString(5, "Material", &value));
    // This handle, 0, is the one passed to SetValue below.
    EXPECT_EQ(0u, effect->FindParameter("Tint"));

    float const green[4] = {0, 1, 0, 1};
    EXPECT_TRUE(effect->SetValue(0, green, sizeof(green)));
    EXPECT_TRUE(effect->SetTechnique(0));
    // Begin returns the number of passes of the chosen technique. The calls nest: SetTechnique,
    // Begin, BeginPass, the draws, EndPass, End.
    EXPECT_EQ(1, effect->Begin());
    // The input layout comes from a shader record of the same streams, as
    // the material system makes them; the pass then replaces the programs.
    Viewport v = FullViewport(0xFF0000FF);
    ASSERT_TRUE(device->Lock(&v));
    device->SetShader(vs, ShaderKindVertex);
    device->SetStreams(&stream, 1, -1, 0);
    device->SetRenderState(&state);
    EXPECT_TRUE(effect->BeginPass(0));
    device->Draw(1, 0, 2, 0, 6, 0);
    EXPECT_TRUE(effect->EndPass());
    EXPECT_TRUE(effect->End());
    device->Unlock();
    // The draw counts although no pixel shader was bound through SetShader; the programs of the
    // pass are enough.
    EXPECT_EQ(1, device->FrameDrawCalls);
    Picture p = Shot();
    EXPECT_EQ(Green, p.At(width / 2, height / 4));
    EXPECT_EQ(Blue, p.At(width / 2, 3 * height / 4));

    // Empty has no pass, so Begin returns 0 and BeginPass has nothing to start.
    EXPECT_TRUE(effect->SetTechnique(1));
    EXPECT_EQ(0, effect->Begin());
    EXPECT_FALSE(effect->BeginPass(0));
    EXPECT_TRUE(effect->SetTechnique(9));
    // SetTechnique accepts an index beyond the list; the missing technique shows up only here, as
    // 0 passes.
    EXPECT_EQ(0, effect->Begin());

    // The pass's programs also make shader records by their code.
    ShaderId passVertex = device->CreateShader(ShaderKindVertex, list[0].Passes[0].VertexCode, &StreamCode, 1, "p0");
    // The code came from the list, so the shader is made before the list is released.
    EXPECT_GE(passVertex, 0);

    device->ReleaseEffectTechniques(&list);
    EXPECT_EQ(0, list.Size());
    // The capacity is checked too: the storage is given back, not just emptied.
    EXPECT_EQ(0, list.capacity);
    device->ReleaseEffect(effect);

    // Text that does not parse, and GLSL that does not compile, make no effect.
    char const broken[] = "technique { pass";
    // The length is passed on its own and leaves out the closing zero of the array.
    EXPECT_EQ(nullptr, device->CreateEffect(0, broken, sizeof(broken) - 1));
    std::string bad = text;
    // 14 is the length of "Colour = Tint;". The new name is declared nowhere, so the text still
    // parses and only the GLSL compiler refuses it.
    bad.replace(bad.find("Colour = Tint;"), 14, "Colour = Nothing;");
    EXPECT_EQ(nullptr, device->CreateEffect(0, bad.data(), static_cast<int>(bad.size())));
    EXPECT_EQ(nullptr, device->CreateEffect(0, nullptr, 10));
}

TEST_F(Lumen10Device, ReducedFileTexturesShrinkByTheirQualityGroup)
{
    ASSERT_TRUE(SetSomeMode());
    // Quality group 2 now drops two steps, and each step halves both sides.
    device->TextureQuality[2] = 2;
    struct Case
    {
        int width, height;
        uint32_t flags;
        // 1024 halved twice is 256. 64 would become 16 but stops at 32, while 32 and 16 are not
        // held back and become 8 and 4. Each side is treated on its own, hence 32 x 4 for the
        // fourth case.
        int createdWidth, createdHeight;
    } const cases[] = {
        {1024, 512, 0, 256, 128},
        {64, 64, 0, 32, 32},  // sides above 32 stop at 32
        {32, 32, 0, 8, 8},    // a side of 32 is not above 32
        {64, 16, 0, 32, 4},
        {64, 64, 0x8, 64, 64}, // no quality reduction
    };
    int previous = 0;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " flags " << c.flags);
        Texture* t = MakeTexture(TextureKind2D,
                                 MakeTga(c.width, c.height, std::vector<uint32_t>(size_t(c.width * c.height), 0x406080FF),
                                         false),
                                 0, 0, 0x10000 | c.flags);
        // The group is looked up during creation, so it has to be set before CreateTexture.
        t->QualityGroup = 2;
        device->CreateTexture(t);
        // An id equal to or below the last one would come from the free list, and after the first
        // case one is free.
        ASSERT_GT(t->DeviceId, previous) << "the reduced creator always appends";
        previous = t->DeviceId;
        // The file size keeps the full image, whatever was created from it.
        EXPECT_EQ(c.width, t->FileWidth);
        EXPECT_EQ(c.height, t->FileHeight);
        EXPECT_EQ(c.createdWidth, t->Width);
        EXPECT_EQ(c.createdHeight, t->Height);
        // A released id is not taken by the next reduced texture.
        if (&c == &cases[0])
        {
            int id = t->DeviceId;
            device->ReleaseResources(RenderResourceTextures, &id, 1);
            previous = id;
        }
    }
}

TEST_F(Lumen10Device, RawAndTargetTexturesAndTheirMemory)
{
    ASSERT_TRUE(SetSomeMode());
    // Raw pixels, one level: read back as given (rows top first).
    std::vector<uint8_t> pixels(4 * 2 * 4);
    // The largest value is 31 * 7 = 217, so all 32 bytes are different and any swapped row or
    // channel fails the comparison.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    Texture* raw = MakeTexture(TextureKind2D, pixels, 4, 2, 0x800 | 0x2);
    device->CreateTexture(raw);
    ASSERT_GT(raw->DeviceId, 0);
    EXPECT_EQ(32, raw->MemoryBytes);
    int pitch = 0;
    uint8_t* data = static_cast<uint8_t*>(device->LockTexture(raw, &pitch));
    ASSERT_NE(nullptr, data);
    // 4 texels of 4 bytes, so 16 with no padding.
    EXPECT_EQ(16, pitch);
    EXPECT_EQ(0, std::memcmp(data, pixels.data(), pixels.size()));
    // Changes made while locked reach the texture.
    data[0] = 0xEE;
    device->UnlockTexture(raw);
    EXPECT_EQ(0xEE, static_cast<uint8_t*>(device->LockTexture(raw, &pitch))[0]);
    device->UnlockTexture(raw);

    // With a mip chain the first level alone is the texture's memory.
    Texture* chain = MakeTexture(TextureKind2D, std::vector<uint8_t>(8 * 8 * 4, 9), 8, 8, 0x800);
    device->CreateTexture(chain);
    ASSERT_GT(chain->DeviceId, 0);
    // 256 bytes although the chain exists. Textures from files count all their levels, as the 84
    // bytes in FileTexturesMipMapsAndRefusals show.
    EXPECT_EQ(8 * 8 * 4, chain->MemoryBytes);
    EXPECT_TRUE(device->CheckTextureMipmaps(chain, false));
    // One 8-bit channel.
    Texture* grey = MakeTexture(TextureKind2D, std::vector<uint8_t>(16, 1), 4, 4, 0x1000 | 0x2);
    device->CreateTexture(grey);
    ASSERT_GT(grey->DeviceId, 0);
    // One byte for each of the 16 texels.
    EXPECT_EQ(16, grey->MemoryBytes);
    // Too few raw bytes for the size, and no size at all, make nothing.
    Texture* shortRaw = MakeTexture(TextureKind2D, std::vector<uint8_t>(10, 1), 4, 4, 0x800 | 0x2);
    // The size needs 64 bytes and 10 are given. The device in LumenTextureTest.cpp makes an empty
    // texture in such a case, while this one refuses.
    device->CreateTexture(shortRaw);
    EXPECT_EQ(-1, shortRaw->DeviceId);
    // Dynamic: no data needed, the old size is kept as the file size.
    Texture* dynamic = MakeTexture(TextureKind2D, {}, 16, 4, 0x800 | 0x10000);
    device->CreateTexture(dynamic);
    ASSERT_GT(dynamic->DeviceId, 0);
    EXPECT_EQ(16, dynamic->FileWidth);
    // 16 * 4 * 4 = 256 bytes, with no level below the first counted.
    EXPECT_EQ(16 * 4 * 4, dynamic->MemoryBytes);
    Texture* noSize = MakeTexture(TextureKind2D, {}, 0, 4, 0x800 | 0x10000);
    device->CreateTexture(noSize);
    EXPECT_EQ(-1, noSize->DeviceId);

    // Targets: a cube target counts six faces; formats by their code.
    Texture* cube = MakeTexture(TextureKindCubeTarget, {}, 16, 16);
    device->CreateTexture(cube);
    ASSERT_GT(cube->DeviceId, 0);
    EXPECT_EQ(6 * 16 * 16 * 4, cube->MemoryBytes);
    // One face is bound and cleared, then null takes the cube off slot 0 again.
    EXPECT_TRUE(device->SetRenderTarget(0, cube, 3));
    EXPECT_TRUE(device->ClearColor(0xFF00FF00));
    EXPECT_TRUE(device->SetRenderTarget(0, nullptr, 0));
    struct Format
    {
        // The code alone decides the pixel size: 8 x 2 pixels take 16 bytes with code 2 and 256
        // with code 23. Code 0 and the unknown 99 both end at 4 bytes.
        uint8_t code;
        int bytesPerPixel;
    } const formats[] = {{2, 1}, {3, 8}, {5, 4}, {20, 8}, {21, 2}, {22, 4}, {23, 16}, {24, 4}, {25, 8}, {0, 4}, {99, 4}};
    for (Format const& f : formats)
    {
        Texture* t = MakeTexture(TextureKindRenderTarget, {}, 8, 2);
        t->Format = f.code;
        device->CreateTexture(t);
        ASSERT_GT(t->DeviceId, 0) << int(f.code);
        EXPECT_EQ(8 * 2 * f.bytesPerPixel, t->MemoryBytes) << int(f.code);
    }
    Texture* norm = MakeTexture(TextureKindTarget22, {}, 8, 0);
    device->CreateTexture(norm);
    ASSERT_GT(norm->DeviceId, 0);
    // The height was given as 0 and is filled in from the width.
    EXPECT_EQ(8, norm->Height);
    Texture* volume = MakeTexture(TextureKindVolume, std::vector<uint8_t>(4 * 4 * 2 * 4, 3), 4, 4, 0x800);
    // The 128 bytes are two slices of 4 x 4 texels, so the depth has to be known before creation.
    volume->Depth = 2;
    device->CreateTexture(volume);
    EXPECT_GT(volume->DeviceId, 0);
    EXPECT_EQ(nullptr, device->LockTexture(volume, &pitch)) << "only 2D textures lock";
}

TEST_F(Lumen10Device, MaterialPassesGetPreparedStates)
{
    Prepare();
    TopHalf(vertices);
    MakeStream();
    VyxSystem engine;
    GraphicsDevice graphics;
    engine.graphics = &graphics;
    graphics.materials = new MaterialSystem;
    std::string const script = "shader nocolour { pass { colorwrite 0 } }";
    graphics.materials->ParseScript(script.data(), static_cast<int>(script.size()));
    Material* material = graphics.materials->FindMaterial("nocolour");
    ASSERT_NE(nullptr, material);
    RenderStateBlock const* prepared = &material->Passes[0].States;
    // A copy with equal contents. The device knows a prepared block by its address, so this one
    // counts as unprepared.
    RenderStateBlock const unprepared = *prepared; // same block at another address
    // The script line colorwrite 0 has to have cleared the bit, or the two frames below would not
    // differ.
    ASSERT_EQ(0, prepared->Flags & StateColorWrite);

    // The global engine is set only around the rebuild, which finds the materials through it. It
    // is cleared again because engine and graphics are locals of this test.
    GEngine = &engine;
    device->RebuildStateObjects(0);
    GEngine = nullptr;

    auto frame = [&](RenderStateBlock const* block) {
        Viewport v = FullViewport(0xFF0000FF);
        EXPECT_TRUE(device->Lock(&v));
        Bind(); // an unprepared block that writes colour
        // Comes after Bind, whose block has already put colour into the write mask. Only a block
        // that replaces the mask can keep the quad from being drawn.
        device->SetRenderState(block);
        SetColour(1, 0, 0);
        device->Draw(1, 0, 2, 0, 6, 0);
        device->Unlock();
        return Shot().At(width / 2, height / 4);
    };
    EXPECT_EQ(Blue, frame(prepared)) << "a prepared block writes exactly its own bits";
    EXPECT_EQ(Red, frame(&unprepared)) << "an unprepared one adds them to what was written";
}

TEST_F(Lumen10Device, WindowSizeMessagesResizeTheBuffers)
{
    // Without a swap chain nothing happens.
    EXPECT_EQ(0, device->HandleWindowMessage(nullptr, window, WindowMessageSize, 0, 200 | 100 << 16));
    // Zero, since no mode was set and the message created nothing.
    device->GetBackBufferSize(&width, &height);
    EXPECT_EQ(0, width);
    ASSERT_TRUE(SetSomeMode());
    // The last argument packs the client size as the Size message does: the width of 200 in the
    // low 16 bits, the height of 100 above them.
    EXPECT_EQ(0, device->HandleWindowMessage(nullptr, window, WindowMessageSize, 0, 200 | 100 << 16));
    device->GetBackBufferSize(&width, &height);
    EXPECT_EQ(200, width);
    EXPECT_EQ(100, height);
    // Other messages change nothing; the frame goes on at the new size.
    EXPECT_EQ(0, device->HandleWindowMessage(nullptr, window, WindowMessagePaint, 0, 50 | 50 << 16));
    // The paint message carried 50 x 50 in the same place, and it must not be taken for a size.
    device->GetBackBufferSize(&width, &height);
    EXPECT_EQ(200, width);
    Viewport v = FullViewport(0xFF336699);
    ASSERT_TRUE(device->Lock(&v));
    device->Unlock();
    // The last pixel of a 200 x 100 picture. Shot also checks the picture against width and
    // height, which were read from the device just before.
    EXPECT_EQ(0x336699u, Shot().At(199, 99));
}

TEST_F(Lumen10Device, StatisticsSumTheCategoriesAndReportFreeTextureMemory)
{
    ASSERT_TRUE(SetSomeMode());
    // Fills the ten categories with 0 to 9, whose sum is 45.
    for (int i = 0; i < 10; ++i)
        device->MemStats[i] = static_cast<float>(i);
    // Puts the sum into slot 10 and the free texture memory into slot 11, and returns the total.
    unsigned total = device->UpdateStats();
    EXPECT_EQ(device->GetTextureMemory(), total);
    EXPECT_FLOAT_EQ(45.0f, device->MemStats[10]);
    float const before = device->MemStats[11];
    EXPECT_FLOAT_EQ(static_cast<float>(total), before) << "no textures yet";
    Texture* rt = MakeTexture(TextureKindRenderTarget, {}, 1024, 256); // 1 MB
    device->CreateTexture(rt);
    ASSERT_GT(rt->DeviceId, 0);
    device->UpdateStats();
    // 1024 * 256 * 4 bytes are exactly one megabyte, the unit of this slot.
    EXPECT_FLOAT_EQ(before - 1.0f, device->MemStats[11]);
    int id = rt->DeviceId;
    device->ReleaseResources(RenderResourceTextures, &id, 1);
    // Slot 11 is worked out in this call, so it is called again after the release.
    device->UpdateStats();
    EXPECT_FLOAT_EQ(before, device->MemStats[11]);
}
