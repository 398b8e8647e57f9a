/*
 * Draws small triangles through the render device on an offscreen window and checks the pixels,
 * the device's return codes and counters, and the OpenGL state that results. The fixture makes two
 * shaders and two vertex streams after the base fixture has opened window and device, and the
 * tests share their ids. A drawn frame runs in a fixed order: lock with a red clear, set states,
 * shaders and streams, draw, unlock, then read a pixel. Green or blue at (20, 20) means the
 * triangle was drawn, and red means it was not.
 */
#include "Lumen/LumenLog.h"
#include "LumenDeviceTestSupport.h"

namespace
{
// A vertex shader that passes the position through and a pixel shader
// that writes pixel register 1.
char const* const kVertex = R"(
layout(location = 0) in vec3 Position;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
void main() { gl_Position = vec4(Position, 1.0); }
)";
char const* const kPixel = R"(
uniform vec4 PC[2];
layout(location = 0) out vec4 Color;
void main() { Color = PC[1]; }
)";

// The top-left quarter of the screen, clockwise on the screen.
float const kClockwise[9] = {-1, 1, 0.5f, 0, 1, 0.5f, -1, 0, 0.5f};
// The same three corners with the last two swapped: it covers the same pixels with the opposite
// winding, so a difference between the two streams can come only from culling.
float const kCounterClockwise[9] = {-1, 1, 0.5f, -1, 0, 0.5f, 0, 1, 0.5f};

// Adds the shader and stream ids to the base fixture. It has no teardown of its own, because the
// base one deletes the device that made them.
struct Drawing : LumenDeviceTest
{
    // -1 is also what a refused creation returns and what SetShader takes for "no shader", so an
    // id that was not set never passes for a real one.
    ShaderId vs = -1, ps = -1;
    StreamId cw = -1, ccw = -1;

    void SetUp() override
    {
        LumenDeviceTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function. Without this test
        // the lines below would use a device that failed to start, or a null pointer when no
        // window could be made.
        if (IsSkipped() || HasFatalFailure())
            return;
        const int format = 0x3; // one three-float position
        vs = device->CreateShader(ShaderKindVertex, kVertex, &format, 1, "vs");
        ps = device->CreateShader(ShaderKindPixel, kPixel, nullptr, 0, "ps");
        ASSERT_GE(vs, 0);
        ASSERT_GE(ps, 0);
        // Three vertices of 12 bytes (three floats) make 36 bytes. Data given here makes the
        // stream static, so it cannot be locked later.
        cw = device->CreateStream(kClockwise, 0, 3, 12);
        ccw = device->CreateStream(kCounterClockwise, 0, 3, 12);
        ASSERT_GE(cw, 0);
        ASSERT_GE(ccw, 0);
    }

    // Draws one triangle of the stream in green over a red frame and tells
    // whether it showed.
    bool DrawShows(StreamId stream, RenderStateBlock const& b)
    {
        // The red clear wipes the triangle of the frame before. Without it a culled draw would
        // still find green at (20, 20) and seem to show.
        EXPECT_TRUE(LockWith(7, kRed));
        device->SetRenderState(&b);
        device->SetShader(vs, ShaderKindVertex);
        device->SetShader(ps, ShaderKindPixel);
        // Two registers of four floats: register 0 is zero and register 1 is opaque green. The
        // pixel shader writes PC[1], so a draw that read the wrong register would come out black.
        const float green[8] = {0, 0, 0, 0, 0, 1, 0, 1};
        device->SetPixelShaderConstantF(0, green, 2);
        // The -1 stands for no index stream, so the three vertices are used in their stored order.
        device->SetStreams(&stream, 1, -1, 0);
        device->Draw(PrimitiveTriangleList, 0, 1, 0, 3, 0);
        device->Unlock();
        // The far corner must stay red whether or not the triangle shows. This proves that the
        // clear ran and that the draw did not spill over the screen.
        EXPECT_EQ(BackAt(W - 5, H - 5), kRed);
        return BackAt(20, 20) == kGreen;
    }
};
} // namespace

// Runs both windings against no culling, code 1 and code 2. Code 2 takes away the clockwise
// triangle, and the default block holds code 1. The uncalled-for half of each pair is checked too,
// so a device that culled nothing, or everything, would fail.
TEST_F(Drawing, TriangleLandsTopLeftAndCullsByScreenWinding)
{
    RenderStateBlock none;
    none.Cull = 0;
    RenderStateBlock ccwCull; // code 1: counter-clockwise triangles go
    RenderStateBlock cwCull;
    cwCull.Cull = 2;
    EXPECT_TRUE(DrawShows(cw, none));
    // Reads the frame that the DrawShows call above left behind, so these two checks have to come
    // before the next draw. The pixels are (420, 20) and (20, 320), one to the right of the
    // triangle's quarter and one below it.
    EXPECT_EQ(BackAt(W / 2 + 20, 20), kRed); // only the top-left quarter
    EXPECT_EQ(BackAt(20, H / 2 + 20), kRed);
    EXPECT_TRUE(DrawShows(ccw, none));
    EXPECT_TRUE(DrawShows(cw, ccwCull));
    EXPECT_FALSE(DrawShows(ccw, ccwCull));
    EXPECT_FALSE(DrawShows(cw, cwCull));
    EXPECT_TRUE(DrawShows(ccw, cwCull));
    // Inverted: the same block culls the other winding.
    device->SetCullInvert(true);
    EXPECT_FALSE(DrawShows(cw, ccwCull));
    EXPECT_TRUE(DrawShows(ccw, ccwCull));
    device->SetCullInvert(false);
    // Switching the inversion off must bring back the first result for the same block, which a
    // device that cached the inverted culling would miss.
    EXPECT_TRUE(DrawShows(cw, ccwCull));
    // Nine frames have been drawn by now, yet both counters read 1: they cover the latest frame
    // only.
    EXPECT_EQ(device->FramePrimitives, 1);
    EXPECT_EQ(device->FrameDrawCalls, 1);
}

// The first three indices all name vertex 0 and give a triangle without area, and the next three
// name the real one. The start argument counts indices, so 0 picks the empty triangle, 3 the
// visible one, and 6 lies past the end.
TEST_F(Drawing, IndexedDrawsUseTheIndexStream)
{
    const uint16_t indices[6] = {0, 0, 0, 0, 1, 2};
    const StreamId index = device->CreateStream(indices, VertexFormatIndex16, 6, 32);
    ASSERT_GE(index, 0);
    // A 16-bit index takes 2 bytes although 32 was passed as the last argument: for index streams
    // the format sets the element size, not the caller.
    EXPECT_EQ(device->streams[index].elementSize, 2);
    EXPECT_TRUE(LockWith(7, kRed));
    RenderStateBlock none;
    none.Cull = 0;
    device->SetRenderState(&none);
    device->SetShader(vs, ShaderKindVertex);
    device->SetShader(ps, ShaderKindPixel);
    const float green[8] = {0, 0, 0, 0, 0, 1, 0, 1};
    device->SetPixelShaderConstantF(0, green, 2);
    device->SetStreams(&cw, 1, index, 0);
    device->Draw(PrimitiveTriangleList, 0, 1, -1, 0, 0); // a degenerate one
    // Reads the back buffer while the frame is still locked, before the second draw can cover the
    // pixel.
    EXPECT_EQ(BackAt(20, 20), kRed);
    device->Draw(PrimitiveTriangleList, 3, 1, -1, 0, 0);
    device->Draw(PrimitiveTriangleList, 6, 1, -1, 0, 0); // beyond the indices: nothing
    device->Unlock();
    EXPECT_EQ(BackAt(20, 20), kGreen);
    // Three vertices are recorded although these calls pass 0 in the place where the unindexed
    // draws pass 3.
    EXPECT_EQ(device->indexedVertexCount, 3);
}

// Source and vertex format together identify a shader, and the name does not: "again" gets the old
// id, while the same source with another format gets a new one. An unknown kind or source that
// does not compile returns -1.
TEST_F(Drawing, ShadersAreCachedAndResetStartsAgainAtZero)
{
    const int format = 0x3;
    EXPECT_EQ(device->CreateShader(ShaderKindVertex, kVertex, &format, 1, "again"), vs);
    EXPECT_EQ(device->CreateShader(ShaderKindPixel, kPixel, nullptr, 0, "again"), ps);
    const int other = 563;
    const ShaderId second = device->CreateShader(ShaderKindVertex, kVertex, &other, 1, "other layout");
    EXPECT_NE(second, vs);
    EXPECT_EQ(device->CreateShader(3, kVertex, &format, 1, "kind 3"), -1);
    EXPECT_EQ(device->CreateShader(ShaderKindPixel, "this is not GLSL", nullptr, 0, "bad"), -1);
    // Format-only entries need a component.
    const int fvf = 262, nothing = 0x1;
    const ShaderId fixedFunction = device->CreateShader(ShaderKindVertex, nullptr, &fvf, 1, "fvf");
    EXPECT_GE(fixedFunction, 0);
    EXPECT_EQ(device->CreateShader(ShaderKindVertex, nullptr, &nothing, 1, "fvf"), -1);

    device->ResetStateCache();
    // Both kinds get 0 after the reset, so vertex and pixel shaders are numbered separately. An id
    // means something only together with its kind, and ids from before the reset must not be kept.
    EXPECT_EQ(device->CreateShader(ShaderKindPixel, kPixel, nullptr, 0, "ps"), 0);
    EXPECT_EQ(device->CreateShader(ShaderKindVertex, kVertex, &format, 1, "vs"), 0);
}

// Setting the mode again, even at the same size, is the reset here. The ids made in SetUp must
// still draw afterwards without being created anew.
TEST_F(Drawing, ShadersAndStreamsSurviveAReset)
{
    RenderStateBlock none;
    none.Cull = 0;
    ASSERT_TRUE(device->SetMode(W, H, false, 0));
    EXPECT_TRUE(DrawShows(cw, none));
}

TEST_F(Drawing, StreamsReuseFreedRecordsAndLockOnlyDynamicOnes)
{
    EXPECT_EQ(device->LockStream(cw, 0, 0), nullptr); // static data
    // No data is given, which makes the stream dynamic and lockable.
    const StreamId dynamicStream = device->CreateStream(nullptr, 0, 3, 12);
    ASSERT_GE(dynamicStream, 0);
    // Locks from element 1 on, so the write lands at byte 1 * 12 = 12 of the buffer. The read
    // below takes 4 bytes from that offset.
    float* p = static_cast<float*>(device->LockStream(dynamicStream, 1, 0));
    ASSERT_NE(p, nullptr);
    p[0] = 7.0f;
    device->UnlockStream(dynamicStream);
    float back[3] = {};
    glGetNamedBufferSubData(device->streams[dynamicStream].buffer, 12, 4, back);
    EXPECT_EQ(back[0], 7.0f);
    // Element 5 lies outside a stream of three, and the lock returns null instead of a pointer
    // past the buffer.
    EXPECT_EQ(device->LockStream(dynamicStream, 5, 1), nullptr); // outside

    const float mb = device->MemStats[12];
    device->ReleaseResources(RenderResourceStreams, &cw, 1);
    // The statistic is in megabytes: releasing 3 * 12 = 36 bytes lowers it by 36 / 1048576, about
    // 0.000034, so the tolerance has to be far smaller than that.
    EXPECT_NEAR(device->MemStats[12], mb - 36.0f / 1048576.0f, 1e-9);
    const StreamId again = device->CreateStream(kClockwise, 0, 3, 12);
    // The freed record is used again, so an id kept after its release can come to name another
    // stream.
    EXPECT_EQ(again, cw);
    const StreamId index32 = device->CreateStream(nullptr, VertexFormatIndex32, 4, 0);
    ASSERT_GE(index32, 0);
    EXPECT_EQ(device->streams[index32].elementSize, 4);
    EXPECT_GT(device->MemStats[13], 0.0f);
}

TEST_F(Drawing, RepeatedStateBlocksMakeNoCalls)
{
    RenderStateBlock b;
    b.Blend = BlendTranslucent;
    b.Flags |= StateAlphaTest;
    b.AlphaRef = 128;
    b.StencilRef = 3;
    b.Fill = 1;
    device->SetRenderState(&b);
    // The counter keeps running, so its value is taken after the first call and only the repeated
    // one is measured.
    const unsigned after = GLumenStateCalls;
    device->SetRenderState(&b);
    EXPECT_EQ(GLumenStateCalls, after);
    // Asks OpenGL itself, since a device that sent nothing at all would also pass the counter
    // check above.
    GLboolean blend = GL_FALSE;
    glGetBooleanv(GL_BLEND, &blend);
    EXPECT_TRUE(blend);
    GLint src = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    // Colour writes by SetColorWrite are the same cached bits.
    device->SetColorWrite(true, false);
    const unsigned masked = GLumenStateCalls;
    device->SetColorWrite(true, false);
    EXPECT_EQ(GLumenStateCalls, masked);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // The first argument governs colour and the second alpha: red is still written, alpha is not.
    EXPECT_TRUE(mask[0]);
    EXPECT_FALSE(mask[3]);
}

// Fog must leave a blended surface without effect where it is thickest. Adding black or
// multiplying by white changes nothing, so those modes replace the fog colour, while opaque and
// translucent surfaces keep the one that was set.
TEST_F(Drawing, BlendModesPickTheirFogColour)
{
    FogParams fog;
    fog.Mode = 3;
    fog.Color = 0xFF336699u;
    device->SetFog(&fog);
    auto fogColour = [] {
        float c[4];
        glGetFloatv(GL_FOG_COLOR, c);
        // Adding a half rounds to the nearest byte before the cut to int: 0x33 is 51, stored as
        // 0.2, and comes back as 51.
        return std::vector<int>{int(c[0] * 255 + 0.5f), int(c[1] * 255 + 0.5f), int(c[2] * 255 + 0.5f)};
    };
    struct Case
    {
        uint8_t blend;
        std::vector<int> colour;
    } const cases[] = {
        {BlendAdd, {0, 0, 0}}, {BlendNone, {0x33, 0x66, 0x99}},        {BlendModulate, {255, 255, 255}},
        {12, {255, 255, 255}}, {BlendTranslucent, {0x33, 0x66, 0x99}},
    };
    for (Case const& c : cases)
    {
        RenderStateBlock b;
        b.Blend = c.blend;
        device->SetRenderState(&b);
        EXPECT_EQ(fogColour(), c.colour) << int(c.blend);
    }
    // Mode 7 is out of range, and the whole record must be dropped with it. Had its colour 0 been
    // taken, the fog would now be black. The last case above was translucent, so the colour that
    // was set is the one in force.
    FogParams bad = fog.WithMode(7);
    bad.Color = 0;
    device->SetFog(&bad); // ignored
    EXPECT_EQ(fogColour(), (std::vector<int>{0x33, 0x66, 0x99}));
}

TEST_F(Drawing, VertexSamplerStagesSetOnlyTheSampler)
{
    TextureStage stage;
    // Unit 258 ends up in sampler slot 9. Filter 1 becomes nearest and address 2 becomes clamp to
    // edge.
    stage.Unit = 258;
    stage.ColorOp = 7;
    stage.Filter = 1;
    stage.Address = 2;
    // A copy of combiner 1, compared byte for byte later: the colour operation in this stage must
    // not reach the texture unit's combiner.
    D3D9RenderDevice::Combiner before = device->combiners[1];
    device->SetTextures(&stage, 1);
    GLint filter = 0, wrap = 0;
    glGetSamplerParameteriv(device->samplers[9], GL_TEXTURE_MAG_FILTER, &filter);
    glGetSamplerParameteriv(device->samplers[9], GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(std::memcmp(&before, &device->combiners[1], sizeof(before)), 0);
    EXPECT_EQ(device->stages[9].bytes[0], 0);

    // A stage of all-zero codes changes only the binding.
    CountingTexture t(TextureKind2D, 0x8000 | 0x2);
    t.Width = t.Height = 2;
    // Two by two texels of four bytes make 16 bytes, here opaque white.
    t.SetData(std::vector<uint8_t>(16, 0xFF));
    device->CreateTexture(&t);
    TextureStage bind;
    bind.Unit = 0;
    bind.TextureId = t.DeviceId;
    const unsigned calls = GLumenStateCalls;
    device->SetTextures(&bind, 1);
    // Exactly one call for the new binding. The zero codes leave filter, address and combiner as
    // they were, and binding the same texture again costs nothing.
    EXPECT_EQ(GLumenStateCalls, calls + 1);
    EXPECT_EQ(device->stages[0].textureId, t.DeviceId);
    device->SetTextures(&bind, 1);
    EXPECT_EQ(GLumenStateCalls, calls + 1);
    // Unknown units are skipped.
    TextureStage far;
    far.Unit = 100;
    far.ColorOp = 5;
    device->SetTextures(&far, 1);
    EXPECT_EQ(GLumenStateCalls, calls + 1);
    // The texture is a local that is gone before TearDown deletes the device, so the device lets
    // go of its resources while the record still exists.
    device->ReleaseAll();
}

TEST_F(Drawing, FixedFunctionTextureStageModulatesDiffuse)
{
    // A white texture and the default stage 0 (texture times diffuse):
    // without shaders the fixed function draws the vertex colour.
    CountingTexture t(TextureKind2D, 0x8000 | 0x2);
    t.Width = t.Height = 2;
    t.SetData(std::vector<uint8_t>(16, 0xFF));
    device->CreateTexture(&t);
    ASSERT_GT(t.DeviceId, 0);
    EXPECT_TRUE(LockWith(7, kRed));
    RenderStateBlock none;
    none.Cull = 0;
    device->SetRenderState(&none);
    TextureStage s;
    s.Unit = 0;
    s.TextureId = t.DeviceId;
    s.ColorOp = 4; // texture factor
    device->SetTextures(&s, 1);
    RenderStateBlock factor = none;
    // The factor changes after the stage that reads it was set. The draw must use the new value,
    // blue, so a later block has to reach a stage already in place.
    factor.TextureFactor = 0xFF0000FFu;
    device->SetRenderState(&factor);
    device->SetShader(vs, ShaderKindVertex); // for its layout
    // With -1 for both kinds the fixed function draws, but the vertex layout of the shader set
    // just before stays in use.
    device->SetShader(-1, ShaderKindVertex);
    device->SetShader(-1, ShaderKindPixel);
    device->SetStreams(&cw, 1, -1, 0);
    device->Draw(PrimitiveTriangleList, 0, 1, 0, 3, 0);
    device->Unlock();
    EXPECT_EQ(BackAt(20, 20), kBlue);
    device->ReleaseAll();
}

// Zero means success and 1 means refused or nothing to give. A query goes from idle through begin
// and end to its result, and a step out of that order returns 1.
TEST_F(Drawing, OcclusionQueriesCycleAndCountPixels)
{
    EXPECT_EQ(device->CreateOcclusionQuery(2), -1);
    const QueryId q = device->CreateOcclusionQuery(1);
    ASSERT_GE(q, 0);
    unsigned pixels = 99;
    EXPECT_EQ(device->GetOcclusionQueryResult(q, &pixels, 1), 1); // idle
    EXPECT_EQ(device->EndOcclusionQuery(q), 1);
    EXPECT_TRUE(LockWith(7, kRed));
    RenderStateBlock none;
    none.Cull = 0;
    device->SetRenderState(&none);
    device->SetShader(vs, ShaderKindVertex);
    device->SetShader(ps, ShaderKindPixel);
    device->SetStreams(&cw, 1, -1, 0);
    ASSERT_EQ(device->BeginOcclusionQuery(q), 0);
    EXPECT_EQ(device->BeginOcclusionQuery(q), 1);
    device->Draw(PrimitiveTriangleList, 0, 1, 0, 3, 0);
    ASSERT_EQ(device->EndOcclusionQuery(q), 0);
    // Waits for the GPU, so the result is sure to be there when it is asked for.
    glFinish();
    EXPECT_EQ(device->GetOcclusionQueryResult(q, &pixels, 1), 0);
    // Half of a quarter of the screen, give or take the diagonal.
    EXPECT_NEAR(double(pixels), W / 2.0 * H / 2.0 / 2.0, W / 2.0 + 2);
    // A result is handed out once, and the query is idle again afterwards.
    EXPECT_EQ(device->GetOcclusionQueryResult(q, &pixels, 1), 1);
    // The second, refused begin is not counted.
    EXPECT_EQ(device->FrameQueries, 1);
    device->Unlock();

    // Released ids come back last in, first out; a reset keeps them usable.
    const QueryId r = device->CreateOcclusionQuery(1);
    device->ReleaseOcclusionQuery(q);
    device->ReleaseOcclusionQuery(r);
    EXPECT_EQ(device->CreateOcclusionQuery(1), r);
    EXPECT_EQ(device->CreateOcclusionQuery(1), q);
    ASSERT_TRUE(device->SetMode(W, H, false, 0));
    EXPECT_TRUE(LockWith(7, kRed));
    EXPECT_EQ(device->BeginOcclusionQuery(q), 0);
    EXPECT_EQ(device->EndOcclusionQuery(q), 0);
    device->Unlock();
}

TEST_F(Drawing, EffectsDrawTheirPassesWithParameters)
{
    // Three techniques for three cases: one with its own parameter and annotations, one without
    // passes, and one whose pixel shader reads the device's registers.
    const std::string text = std::string(R"(
parameter vec4 Tint
technique Glow
{
    annotation Material "glowbase"
    annotation Weight 3
    pass P0
    {
        vertex <<<
)") + kVertex + R"(
>>>
        pixel <<<
uniform vec4 Tint;
layout(location = 0) out vec4 Color;
void main() { Color = Tint; }
>>>
    }
}
technique Empty { }
technique Registers
{
    pass P0
    {
        vertex <<<
)" + kVertex + R"(
>>>
        pixel <<<
)" + kPixel + R"(
>>>
    }
}
)";
    RenderEffect* effect = device->CreateEffect(0, text.data(), int(text.size()));
    ASSERT_NE(effect, nullptr);
    DynamicArray<EffectTechnique> list;
    ASSERT_TRUE(effect->EnumerateTechniques(&list));
    // Techniques are listed in the order of the text, and the indices used below rely on it.
    ASSERT_EQ(list.Size(), 3);
    EXPECT_EQ(list[0].PassCount, 1);
    EXPECT_EQ(list[1].PassCount, 0);
    String value;
    EXPECT_TRUE(effect->GetAnnotationString(list[0].Handle, "Material", &value));
    EXPECT_STREQ(value.AsChar(), "glowbase");
    EXPECT_FALSE(effect->GetAnnotationString(list[0].Handle, "Weight", &value)); // not a string
    EXPECT_FALSE(effect->GetAnnotationString(list[0].Handle, "Missing", &value));
    const EffectHandle tint = effect->FindParameter("Tint");
    // Handle 0 means "not found", and SetValue refuses it, so a failed lookup can be passed on
    // without harm.
    EXPECT_NE(tint, 0u);
    EXPECT_EQ(effect->FindParameter("Nothing"), 0u);
    const float blue[4] = {0, 0, 1, 1};
    // Sixteen bytes are the four floats of a vec4. The value is set before a technique is chosen
    // and must still be there when the pass draws.
    EXPECT_TRUE(effect->SetValue(tint, blue, 16));
    EXPECT_FALSE(effect->SetValue(0, blue, 16));

    EXPECT_TRUE(LockWith(7, kRed));
    RenderStateBlock none;
    none.Cull = 0;
    device->SetRenderState(&none);
    device->SetShader(vs, ShaderKindVertex); // its layout stays for the pass
    ASSERT_TRUE(effect->SetTechnique(list[0].Handle));
    // Begin returns the number of passes to run, and BeginPass takes an index below it.
    ASSERT_EQ(effect->Begin(), 1);
    ASSERT_TRUE(effect->BeginPass(0));
    device->SetStreams(&cw, 1, -1, 0);
    device->Draw(PrimitiveTriangleList, 0, 1, 0, 3, 0);
    EXPECT_TRUE(effect->EndPass());
    EXPECT_TRUE(effect->End());
    EXPECT_FALSE(effect->BeginPass(1));
    device->Unlock();
    EXPECT_EQ(BackAt(20, 20), kBlue);

    // Effect programs read the shader registers as well.
    EXPECT_TRUE(LockWith(7, kRed));
    device->SetRenderState(&none);
    ASSERT_TRUE(effect->SetTechnique(list[2].Handle));
    ASSERT_EQ(effect->Begin(), 1);
    ASSERT_TRUE(effect->BeginPass(0));
    const float green[8] = {0, 0, 0, 0, 0, 1, 0, 1};
    // Set after the pass has begun, so the registers must reach the program that the effect put in
    // place, not just one chosen by SetShader.
    device->SetPixelShaderConstantF(0, green, 2);
    device->SetStreams(&cw, 1, -1, 0);
    device->Draw(PrimitiveTriangleList, 0, 1, 0, 3, 0);
    effect->EndPass();
    effect->End();
    device->Unlock();
    EXPECT_EQ(BackAt(20, 20), kGreen);

    // The list is released while its effect still exists, and comes back empty.
    device->ReleaseEffectTechniques(&list);
    EXPECT_EQ(list.Size(), 0);
    device->ReleaseEffect(effect);
    EXPECT_EQ(device->CreateEffect(0, "technique {", 11), nullptr);
}

TEST_F(Drawing, LightsFogAndMatricesReachTheFixedFunction)
{
    Matrix view;
    view.SetIdentity();
    view.m[3][0] = 5.0f; // a translation in the row-vector convention
    device->SetViewMatrix(&view);
    LightParams point;
    point.Type = 1;
    point.Range = 100.0f;
    point.Diffuse[0] = 1.0f;
    point.Position = Vector{1.0f, 2.0f, 3.0f};
    device->SetLight(2, &point);
    GLfloat attenuation[3] = {}, position[4] = {};
    glGetLightfv(GL_LIGHT2, GL_CONSTANT_ATTENUATION, &attenuation[0]);
    glGetLightfv(GL_LIGHT2, GL_LINEAR_ATTENUATION, &attenuation[1]);
    glGetLightfv(GL_LIGHT2, GL_QUADRATIC_ATTENUATION, &attenuation[2]);
    // OpenGL moves a light by the model-view matrix in force when it is set, so x reads 1 + 5 = 6.
    // The view must therefore be set before the light.
    glGetLightfv(GL_LIGHT2, GL_POSITION, position); // in eye space
    EXPECT_FLOAT_EQ(attenuation[0], 0.0f);
    // At the range of 100 the divisor is 0.0225 * 100 + 0.001375 * 10000 = 2.25 + 13.75 = 16, so
    // the light has dropped to a sixteenth there.
    EXPECT_NEAR(attenuation[1], 0.0225f, 1e-6);
    EXPECT_NEAR(attenuation[2], 0.001375f, 1e-7);
    EXPECT_FLOAT_EQ(position[0], 6.0f);
    EXPECT_TRUE(glIsEnabled(GL_LIGHT2));
    LightParams off;
    device->SetLight(2, &off);
    EXPECT_FALSE(glIsEnabled(GL_LIGHT2));

    // World then view, as row vectors multiply.
    Matrix world;
    world.SetIdentity();
    world.m[3][1] = 1.0f;
    device->SetWorldMatrix(&world);
    EXPECT_EQ(device->WorldMatrix.m[3][1], 1.0f);
    GLfloat modelView[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelView);
    // OpenGL stores matrices by column, so elements 12 and 13 hold the x and y translation: 5 from
    // the view and 1 from the world matrix.
    EXPECT_FLOAT_EQ(modelView[12], 5.0f);
    EXPECT_FLOAT_EQ(modelView[13], 1.0f);

    struct Case
    {
        uint8_t mode;
        GLint gl;
    } const modes[] = {{1, GL_EXP}, {2, GL_EXP2}, {3, GL_LINEAR}};
    for (Case const& c : modes)
    {
        FogParams fog;
        fog.Mode = c.mode;
        fog.Start = 10.0f;
        fog.End = 20.0f;
        device->SetFog(&fog);
        GLint mode = 0;
        glGetIntegerv(GL_FOG_MODE, &mode);
        EXPECT_EQ(mode, c.gl) << int(c.mode);
    }
    // The loop ended on mode 3, so there is a fog to switch on.
    device->EnableFog(true);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    device->EnableFog(false);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}

// Fixed-function fog over a blue triangle half a unit deep, in green: mode
// 0 is no fog whether it is set before or after the fog is switched on, and
// a fog mode set after it brings the fog back.
TEST_F(Drawing, FogModeZeroDrawsNoFog)
{
    CountingTexture t(TextureKind2D, 0x8000 | 0x2);
    t.Width = t.Height = 2;
    t.SetData(std::vector<uint8_t>(16, 0xFF));
    device->CreateTexture(&t);
    ASSERT_GT(t.DeviceId, 0);
    struct Case
    {
        char const* name;
        uint8_t mode;
        float density;
        bool switchedOnFirst;
        bool fogged;
    } const cases[] = {
        {"linear, ending in front of the triangle", 3, 0.0f, true, true},
        {"exponential, dense", 1, 100.0f, true, true},
        {"no fog, set while the fog is on", 0, 100.0f, true, false},
        {"no fog, then the fog switched on", 0, 100.0f, false, false},
        {"linear again after no fog", 3, 0.0f, false, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(LockWith(7, kRed));
        RenderStateBlock b;
        b.Cull = 0;
        b.TextureFactor = kBlue;
        device->SetRenderState(&b);
        TextureStage s;
        s.Unit = 0;
        s.TextureId = t.DeviceId;
        s.ColorOp = 4; // texture factor
        device->SetTextures(&s, 1);
        FogParams fog;
        fog.Mode = c.mode;
        fog.Start = 0.0f;
        // The triangle lies at depth 0.5, beyond the end at 0.25, so linear fog covers it fully.
        // In exponential mode a density of 100 leaves e^-50 of the blue, which is nothing in eight
        // bits.
        fog.End = 0.25f;
        fog.Density = c.density;
        fog.Color = kGreen;
        if (c.switchedOnFirst)
            device->EnableFog(true);
        device->SetFog(&fog);
        device->EnableFog(true);
        device->SetShader(vs, ShaderKindVertex); // for its layout
        device->SetShader(-1, ShaderKindVertex);
        device->SetShader(-1, ShaderKindPixel);
        device->SetStreams(&cw, 1, -1, 0);
        device->Draw(PrimitiveTriangleList, 0, 1, 0, 3, 0);
        device->Unlock();
        // Leaves the fog off for the next case, so that one with switchedOnFirst false really sets
        // its mode before the fog is on.
        device->EnableFog(false);
        EXPECT_EQ(c.fogged ? kGreen : kBlue, BackAt(20, 20));
    }
    device->ReleaseAll();
}

TEST_F(Drawing, FixedFunctionColourOperations)
{
    // Texture (R, G, B) = (128, 64, 32); texture factor (64, 128, 255) with
    // alpha 128; diffuse white. Argument 2 is the texture factor.
    CountingTexture t(TextureKind2D, 0x8000 | 0x2);
    t.Width = t.Height = 2;
    // ARGB in one word. On a little-endian machine its bytes lie as blue, green, red, alpha.
    const uint32_t texel = 0xFF804020u;
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 4; ++i)
        std::memcpy(&bytes[size_t(i) * 4], &texel, 4);
    t.SetData(bytes);
    device->CreateTexture(&t);
    ASSERT_GT(t.DeviceId, 0);
    struct Case
    {
        uint8_t op;
        // For modulate, red is 128 * 64 / 255 = 32. For the blend, the factor's alpha weighs the
        // texture by 128 / 255: red is 128 * 0.502 + 64 * 0.498 = 96. For add, blue is 32 + 255 =
        // 287, cut to 255.
        int r, g, b;
    } const cases[] = {
        {2, 128, 64, 32},   // texture
        {4, 64, 128, 255},  // texture factor
        {5, 32, 32, 32},    // modulate
        {6, 64, 64, 64},    // modulate 2x
        {7, 192, 192, 255}, // add, saturated
        {12, 96, 96, 143},  // blend by the factor's alpha
        {15, 64, 128, 255}, // current (white) times the factor
    };
    for (Case const& c : cases)
    {
        EXPECT_TRUE(LockWith(7, kRed));
        RenderStateBlock b;
        b.Cull = 0;
        b.TextureFactor = 0x804080FFu;
        device->SetRenderState(&b);
        TextureStage s;
        s.Unit = 0;
        s.TextureId = t.DeviceId;
        s.ColorOp = c.op;
        s.ColorArg = 3;
        s.AlphaOp = 2;
        device->SetTextures(&s, 1);
        device->SetShader(vs, ShaderKindVertex); // for its layout
        device->SetShader(-1, ShaderKindVertex);
        device->SetShader(-1, ShaderKindPixel);
        device->SetStreams(&cw, 1, -1, 0);
        device->Draw(PrimitiveTriangleList, 0, 1, 0, 3, 0);
        device->Unlock();
        const uint32_t got = BackAt(20, 20);
        // Two steps of tolerance take up the rounding in the combiner and in the write to eight
        // bits.
        EXPECT_NEAR(int((got >> 16) & 0xFF), c.r, 2) << int(c.op);
        EXPECT_NEAR(int((got >> 8) & 0xFF), c.g, 2) << int(c.op);
        EXPECT_NEAR(int(got & 0xFF), c.b, 2) << int(c.op);
    }
    device->ReleaseAll();
}
