// The view's full screen-effect chain with every effect on (motion blur,
// the depth-of-field stack, simple depth of field, radial, box, film grain,
// saturation, sepia, vignette, glow, colorize, then the frame presented
// with the fade colour) on each render device, beside a raw-GL baseline in
// the same context drawing the same full-screen passes: the same count of
// passes into targets of the same sizes (the frame, its scratch target and
// the three quarter-size copies), each sampling as many texels as the
// engine's pass does, then the frame copied to the window and shown. Each
// frame ends with glFinish, so both measure the rasteriser's work.
//
// Beside it, one step of a 256 x 256 water surface (the sample pond's
// spacing, step, speed and damping; no random drops or waves) beside raw
// GL's three passes on 256 x 256 in the same formats: the wave equation
// into the next height map, the normals from it, heights and normals
// combined.
//
// "cpu_ms" is the process CPU time per frame (the software rasteriser's
// threads included). "EngineOverRaw" draws a baseline frame and an engine
// frame in turn, so both see the same machine load: "xRawGL" = the engine's
// CPU time over the baseline's, "xRawGLwall" the ratio of wall-clock times.
// "draws" is the device's exact draw count of an engine frame.
//
// Run from the build tree's Bench folder (the staged data is in ../Data and
// the plug-ins in ../Bin).
#include "BenchPeers.h"
#include "GLBench.h"
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Input/InputSystem.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Water/WaterSurface.h"

namespace
{
using bench::Program;
int W = 800, H = 600; // the back buffer's size once a device runs

// A mouse that keeps turning: motion blur draws only while the mouse moves.
struct TurningMouse : InputSystem
{
    void Tick() override {}
    void LockMouse(bool) override {}
    bool IsMouseLocked() override { return false; }
    void SetUseDInput(bool) override {}
    bool GetUseDInput() override { return false; }
    Vector GetMouseDelta() override { return Vector(10, 0, 0); }
};
TurningMouse GMouse;

// A checkerboard of 64-pixel squares, black and light grey.
std::vector<uint8_t> CheckerTexels(int w, int h)
{
    std::vector<uint8_t> t(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* p = &t[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = p[1] = p[2] = ((x / 64) + (y / 64)) % 2 ? 240 : 0;
            p[3] = 255;
        }
    return t;
}

struct RawGL;
struct RawWater;

// The engine on one device with a view whose every screen effect is on,
// made once per device type.
struct Scene : bench::DeviceScene<RawGL>
{
    RawWater* rawWater = nullptr;
    WaterSurface* water = nullptr;
    View* view = nullptr;

    explicit Scene(int type)
    {
        if (!bench::StartGraphics(graphics, type, W, H, this))
            return;
        RenderDevice* d = graphics->device;
        DeferredRender* deferred = graphics->deferred;
        if (!deferred || !GRenderPrimitives || !deferred->frameCopies[2] || !deferred->specularTarget)
            return;
        view = graphics->CreateView();
        view->Init();
        graphics->SetViewAsActive(view);
        screen.Width = screen.FullWidth = W;
        screen.Height = screen.FullHeight = H;
        Viewport& vp = view->MainViewport;
        vp.Width = vp.FullWidth = W;
        vp.Height = vp.FullHeight = H;
        vp.FieldOfView = 90.0f;
        vp.NearPlane = 0.1f;
        vp.FarPlane = 100.0f;
        vp.ViewMatrix.SetLookAt(Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
        vp.SetCameraToScreen(1.0f);
        GEngine->input = &GMouse;
        GEngine->framesPerSecond = 45;
        view->MotionBlurStrength = 1.0f;
        view->MotionBlurParam = 7.0f;
        // The previous frame looked a little to the side.
        view->MotionBlurMatrix[1].SetLookAt(Vector(0, 0, 0), Vector(0.05f, 0, 1), Vector(0, 1, 0));
        view->MotionBlurMatrix[1] = view->MotionBlurMatrix[1] * vp.ProjectionMatrix;
        ScreenEffects& e = view->effects;
        e.dof.Add(0, 10, 2, 5, 20, 1, 1, 0, 0, 0);
        e.radialCentre = Vector(0, 0, 10);
        e.boxSize[0] = 4.0f;
        e.boxSize[1] = 1.0f;
        e.saturation = 0.5f;
        e.colorizeColor = 0xFFFF8000u;
        MaterialSystem* ms = graphics->materials;
        e.sepiaTexture = ms->CreateTexture("special/sepia_lookup.dds", 10, 0, false);
        e.boxTexture = e.colorizeTexture = ms->CreateTexture("special/white", 2, 0, false);
        e.StartFade(0xFFFF0000u, 1e9f); // a fade running through every frame
        view->UpdatePP(0.0f);
        graphics->RenderSwitches = GraphicsDevice::SwitchMotionBlur | GraphicsDevice::SwitchSimpleDOF |
                                   GraphicsDevice::SwitchRadialBlur | GraphicsDevice::SwitchBoxBlur |
                                   GraphicsDevice::SwitchFilmGrain | GraphicsDevice::SwitchSaturation |
                                   GraphicsDevice::SwitchSepia | GraphicsDevice::SwitchVignette |
                                   GraphicsDevice::SwitchGlow | GraphicsDevice::SwitchColorize;
        // The frame: a checkerboard in the deferred output, depth 40 (far
        // behind the focus plane) everywhere.
        Material* copy = ms->FindMaterial("def_pp_quad");
        Material* fill = ms->FindMaterial("def_fill_val1");
        Texture* board = ms->CreateEmptyTexture("bench/checker", W, H, 32, 0);
        if (!copy || !fill || !board || !e.sepiaTexture)
            return;
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(d->LockTexture(board, &pitch)))
        {
            const std::vector<uint8_t> t = CheckerTexels(W, H);
            for (int y = 0; y < H; ++y)
                std::memcpy(p + y * pitch, &t[size_t(y) * size_t(W) * 4], size_t(W) * 4);
            d->UnlockTexture(board);
        }
        d->Lock(&screen);
        MaterialInput input;
        input.Textures[0] = board;
        GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->specularTarget);
        GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->diffuseTarget);
        const float depth[4] = {40.0f, 0, 0, 1};
        d->SetPixelShaderConstantF(0, depth, 1);
        GRenderPrimitives->DrawFullScreenQuad(fill, nullptr, deferred->depthTarget);
        d->Unlock();
        ok = true;
    }
    ~Scene();

    void Frame()
    {
        RenderDevice* d = graphics->device;
        d->Lock(&screen);
        view->worldDrawn = true;
        view->RenderPP(0.0f);
        d->Unlock();
        d->Present(nullptr);
        glFinish();
    }
};

// One fixed step of the water surface a call.
void WaterStep(Scene& scene)
{
    scene.water->Update(scene.water->step);
    glFinish();
}

// ---------------------------------------------------------------- raw GL

GLuint Program(char const* fs)
{
    // A full-screen strip of four vertices from their index.
    static char const* vs = "#version 450\nvoid main(){vec2 p=vec2(gl_VertexID&1,gl_VertexID>>1)*2.0-1.0;"
                            "gl_Position=vec4(p,0,1);}";
    return Program(vs, fs);
}

#define RAW_HEAD "#version 450\nuniform sampler2D S0; uniform sampler2D S1; uniform sampler2D S2; uniform vec4 K;" \
                 "layout(location=0) out vec4 o; vec2 uv(){return gl_FragCoord.xy/vec2(textureSize(S0,0));}\n"

// The same passes written directly against OpenGL in the device's context.
struct RawGL
{
    enum Target
    {
        A,
        B,
        Scratch,
        Q0,
        Q1,
        Q2,
        Depth,
        Tone,
        White,
        TargetCount
    };
    GLuint textures[TargetCount] = {}, fbos[6] = {}, vao = 0;
    GLuint down = 0, gauss = 0, gaussTimes = 0, blur = 0, radial = 0, mix = 0, one = 0, sepia = 0;
    WindowHandle window = nullptr;

    explicit RawGL(WindowHandle shown) : window(shown)
    {
        glCreateTextures(GL_TEXTURE_2D, TargetCount, textures);
        auto make = [&](Target t, GLenum format, int w, int h) {
            glTextureStorage2D(textures[t], 1, format, w, h);
            glTextureParameteri(textures[t], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(textures[t], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTextureParameteri(textures[t], GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(textures[t], GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        };
        make(A, GL_RGBA8, W, H);
        make(B, GL_RGBA8, W, H);
        make(Scratch, GL_RGBA8, W, H);
        for (Target q : {Q0, Q1, Q2})
            make(q, GL_RGBA8, W / 4, H / 4);
        make(Depth, GL_RG16F, W, H);
        make(Tone, GL_RGBA8, 256, 1);
        make(White, GL_RGBA8, 2, 2);
        const std::vector<uint8_t> board = CheckerTexels(W, H);
        glTextureSubImage2D(textures[A], 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
        glTextureSubImage2D(textures[B], 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, board.data());
        std::vector<uint8_t> tone(256 * 4), white(16, 255);
        for (int i = 0; i < 256; ++i)
        {
            tone[size_t(i) * 4] = uint8_t(std::min(255, i * 6 / 5));
            tone[size_t(i) * 4 + 1] = uint8_t(i);
            tone[size_t(i) * 4 + 2] = uint8_t(i * 4 / 5);
            tone[size_t(i) * 4 + 3] = 255;
        }
        glTextureSubImage2D(textures[Tone], 0, 0, 0, 256, 1, GL_RGBA, GL_UNSIGNED_BYTE, tone.data());
        glTextureSubImage2D(textures[White], 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        const std::vector<float> depth(size_t(W) * size_t(H) * 2, 40.0f);
        glTextureSubImage2D(textures[Depth], 0, 0, 0, W, H, GL_RG, GL_FLOAT, depth.data());
        glCreateFramebuffers(6, fbos);
        for (int i = 0; i < 6; ++i)
            glNamedFramebufferTexture(fbos[i], GL_COLOR_ATTACHMENT0, textures[i], 0);
        glCreateVertexArrays(1, &vao);

        // 4 x 4 texels averaged (the quarter-size copy, the bright pass).
        down = Program(RAW_HEAD "void main(){ivec2 s=textureSize(S0,0)-1; ivec2 b=ivec2(gl_FragCoord.xy)*4; vec3 c=vec3(0);"
                                "for(int y=0;y<4;++y)for(int x=0;x<4;++x)c+=texelFetch(S0,min(b+ivec2(x,y),s),0).rgb;"
                                "c/=16.0; o=vec4(max(c-K.x,0.0),1);}");
        // Thirteen weighted taps along K.xy (one separable blur step).
        gauss = Program(RAW_HEAD "void main(){vec2 u=uv(); vec3 c=texture(S0,u).rgb*0.2;"
                                 "for(int i=1;i<7;++i)c+=(texture(S0,u+K.xy*float(i)).rgb+texture(S0,u-K.xy*float(i)).rgb)"
                                 "*(0.1/float(i)); o=vec4(c,1);}");
        gaussTimes = Program(RAW_HEAD "void main(){vec2 u=uv(); vec3 c=texture(S0,u).rgb*0.2;"
                                      "for(int i=1;i<7;++i)c+=(texture(S0,u+K.xy*float(i)).rgb+texture(S0,u-K.xy*float(i)).rgb)"
                                      "*(0.1/float(i)); o=vec4(c*texture(S2,u).rgb,1);}");
        // The motion blur: the depth, then seven taps along the velocity.
        blur = Program(RAW_HEAD "void main(){float d=texelFetch(S1,ivec2(gl_FragCoord.xy),0).r; vec2 v=K.xy*(d/K.z);"
                                "vec2 u=uv(); vec3 c=vec3(0); for(int i=0;i<7;++i)c+=texture(S0,u-v*(float(i)/7.0)).rgb;"
                                "o=vec4(c/7.0,1);}");
        // Eight taps towards a centre.
        radial = Program(RAW_HEAD "void main(){vec2 u=uv(); vec2 s=(K.xy-u)*K.z/8.0; vec3 c=vec3(0);"
                                  "for(int i=0;i<8;++i)c+=texture(S0,u+s*float(i)).rgb; o=vec4(c/8.0,1);}");
        // Up to three inputs mixed (circle of confusion, depth of field,
        // glow's compose, colorize).
        mix = Program(RAW_HEAD "void main(){vec2 u=uv(); vec4 a=texture(S0,u); vec3 b=texture(S1,u).rgb;"
                               "float d=K.w>0.5?texture(S2,u).r:a.a; float k=clamp(abs(d-K.x)/K.y,0.0,1.0);"
                               "o=vec4(mix(a.rgb,b,k)+b*K.z,k);}");
        // One texel with a colour step (saturation, vignette, film grain,
        // the present's modulation).
        one = Program(RAW_HEAD "void main(){vec2 u=uv(); vec3 c=texture(S0,u).rgb; float l=dot(c,vec3(0.299,0.587,0.114));"
                               "vec2 q=(u-0.5)*2.0; float n=fract(sin(dot(gl_FragCoord.xy+K.w,vec2(12.9898,78.233)))"
                               "*43758.5453); c=mix(vec3(l),c,K.x)*clamp(1.0-dot(q,q)*0.5*K.y,0.0,1.0)+(n-0.5)*K.z;"
                               "o=vec4(c,1);}");
        // One texel and its tone from the lookup.
        sepia = Program(RAW_HEAD "void main(){vec3 c=texture(S0,uv()).rgb; float l=dot(c,vec3(0.299,0.587,0.114));"
                                 "o=vec4(mix(c,texture(S2,vec2(l,0.5)).rgb,K.x),1);}");
        for (GLuint p : {down, gauss, gaussTimes, blur, radial, mix, one, sepia})
        {
            glProgramUniform1i(p, glGetUniformLocation(p, "S0"), 0);
            glProgramUniform1i(p, glGetUniformLocation(p, "S1"), 1);
            glProgramUniform1i(p, glGetUniformLocation(p, "S2"), 2);
        }
    }


    // One full-screen pass into the target (-1: the window).
    void Pass(GLuint program, int target, float k0, float k1, float k2, float k3, int s0, int s1 = -1, int s2 = -1)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target < 0 ? 0 : fbos[target]);
        const bool quarter = target >= Q0 && target <= Q2;
        glViewport(0, 0, quarter ? W / 4 : W, quarter ? H / 4 : H);
        glUseProgram(program);
        glProgramUniform4f(program, glGetUniformLocation(program, "K"), k0, k1, k2, k3);
        glBindTextureUnit(0, textures[s0]);
        glBindTextureUnit(1, s1 < 0 ? 0 : textures[s1]);
        glBindTextureUnit(2, s2 < 0 ? 0 : textures[s2]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    void QuarterBlur(int from)
    {
        Pass(gauss, Q1, 4.0f / float(W), 0, 0, 0, from);
        Pass(gauss, Q2, 0, 4.0f / float(H), 0, 0, Q1);
    }

    void Frame()
    {
        bench::SavedGLState saved;
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glBindVertexArray(vao);
        int image = A, free = B;
        auto swap = [&] { std::swap(image, free); };
        const float qx = 4.0f / float(W), qy = 4.0f / float(H);
        (void)qx, (void)qy;
        // Motion blur.
        Pass(blur, free, 0.01f, 0.0f, 40.0f, 0, image, Depth);
        swap();
        // The depth-of-field stack: the quarter copy blurred, the circle
        // of confusion, sharp and blurred mixed.
        Pass(down, Q0, 0, 0, 0, 0, image);
        QuarterBlur(Q0);
        Pass(mix, Scratch, 10.0f, 10.0f, 0, 1, image, Q2, Depth);
        Pass(mix, free, 0, 1, 0, 0, Scratch, Q2);
        swap();
        // Simple depth of field.
        QuarterBlur(Q2);
        Pass(mix, free, 10.0f, 10.0f, 0, 1, image, Q2, Depth);
        swap();
        // Radial, box.
        Pass(radial, free, 0.5f, 0.5f, 0.25f, 0, image);
        swap();
        Pass(gauss, Scratch, 1.0f / float(W), 0, 0, 0, image);
        Pass(gaussTimes, free, 0, 1.0f / float(H), 0, 0, Scratch, -1, White);
        swap();
        // Film grain, saturation, sepia, vignette.
        Pass(one, free, 1.0f, 0.0f, 0.03f, 1.0f, image);
        swap();
        Pass(one, free, 0.5f, 0.0f, 0.0f, 0.0f, image);
        swap();
        Pass(sepia, free, 1.0f, 0, 0, 0, image, -1, Tone);
        swap();
        Pass(one, free, 1.0f, 1.0f, 0.0f, 0.0f, image);
        swap();
        // Glow: the bright pass, its blur, the compose.
        Pass(down, Q0, 0.25f, 0, 0, 0, image);
        QuarterBlur(Q0);
        Pass(mix, free, 0, 1, 1.0f, 0, image, Q2);
        swap();
        // Colorize with its colour texture.
        Pass(mix, free, 0, 1, 0, 0, image, White);
        swap();
        // Presented with the fade colour, shown.
        Pass(one, -1, 1.0f, 0.0f, 0.0f, 0.0f, image);
        SwapPlatformGLWindow(window);
        glFinish();
        saved.Restore();
    }
};

// The water step's three passes on 256 x 256, written against OpenGL.
struct RawWater
{
    static constexpr int N = 256;
    GLuint maps[3] = {}, normals = 0, combined = 0, fbos[5] = {}, vao = 0, physics = 0, tangent = 0, copy = 0;
    float k1 = 0, k2 = 0, k3 = 0;

    RawWater()
    {
        WaterSurface::Coefficients(0.2f, 0.03f, 2.6f, 0.1f, k1, k2, k3);
        glCreateTextures(GL_TEXTURE_2D, 3, maps);
        for (GLuint m : maps)
            glTextureStorage2D(m, 1, GL_RGBA16F, N, N);
        glCreateTextures(GL_TEXTURE_2D, 1, &normals);
        glTextureStorage2D(normals, 1, GL_RG16F, N, N);
        glCreateTextures(GL_TEXTURE_2D, 1, &combined);
        glTextureStorage2D(combined, 1, GL_RGBA32F, N, N);
        for (GLuint t : {maps[0], maps[1], maps[2], normals, combined})
        {
            glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            const float zero[4] = {};
            glClearTexImage(t, 0, GL_RGBA, GL_FLOAT, zero);
        }
        glCreateFramebuffers(5, fbos);
        glCreateVertexArrays(1, &vao);
#define WATER_HEAD "#version 450\nuniform sampler2D S0; uniform sampler2D S1; uniform vec4 K;" \
                   "layout(location=0) out vec4 o; float H(ivec2 a){return texelFetch(S0,clamp(a,ivec2(0)," \
                   "textureSize(S0,0)-1),0).r;}\n"
        physics = Program(WATER_HEAD "void main(){ivec2 a=ivec2(gl_FragCoord.xy); float n=H(a+ivec2(1,0))+H(a-ivec2(1,0))"
                                     "+H(a+ivec2(0,1))+H(a-ivec2(0,1)); o=vec4(K.x*texelFetch(S1,a,0).r+K.y*H(a)+K.z*n,0,0,1);}");
        tangent = Program(WATER_HEAD "void main(){ivec2 a=ivec2(gl_FragCoord.xy); float d=2.0*max(K.w,1e-4);"
                                     "o=vec4((H(a+ivec2(1,0))-H(a-ivec2(1,0)))/d,(H(a+ivec2(0,1))-H(a-ivec2(0,1)))/d,0,1);}");
        copy = Program(WATER_HEAD "void main(){ivec2 a=ivec2(gl_FragCoord.xy);"
                                  "o=vec4(texelFetch(S0,a,0).r,texelFetch(S1,a,0).rg,1);}");
#undef WATER_HEAD
        for (GLuint p : {physics, tangent, copy})
        {
            glProgramUniform1i(p, glGetUniformLocation(p, "S0"), 0);
            glProgramUniform1i(p, glGetUniformLocation(p, "S1"), 1);
            glProgramUniform4f(p, glGetUniformLocation(p, "K"), k1, k2, k3, 0.2f);
        }
    }

    void Pass(GLuint program, GLuint fbo, GLuint target, GLuint a, GLuint b)
    {
        glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, target, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glUseProgram(program);
        glBindTextureUnit(0, a);
        glBindTextureUnit(1, b);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    void Step()
    {
        bench::SavedGLState saved;
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glBindVertexArray(vao);
        glViewport(0, 0, N, N);
        Pass(physics, fbos[0], maps[2], maps[1], maps[0]);
        const GLuint next = maps[2];
        maps[2] = maps[0];
        maps[0] = maps[1];
        maps[1] = next;
        Pass(tangent, fbos[1], normals, maps[1], 0);
        Pass(copy, fbos[2], combined, maps[1], normals);
        glFinish();
        saved.Restore();
    }
};


Scene* ReadyScene(benchmark::State& state)
{
    return bench::ReadyScene<Scene>(state, "no GL device or screen-effect data", [](Scene& s) { return new RawGL(s.graphics->FullScreenHWND()); });
}

void RawEffects(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    scene->raw->Frame(); // untimed: the rasteriser compiles its variants on first use
    bench::TimeFrames(state, [&] { scene->raw->Frame(); });
}

void EngineEffects(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    scene->Frame();
    if (char const* probe = std::getenv("GH_EFFECTS_PROBE"))
        scene->graphics->device->SaveScreenshot(probe);
    bench::TimeFrames(state, [&] { scene->Frame(); });
    state.counters["draws"] = scene->graphics->device->FrameDrawCalls;
}

// A baseline frame and an engine frame in turn, each timed on its own.
void EffectsEngineOverRaw(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    scene->raw->Frame();
    scene->Frame();
    bench::TimeEngineOverRaw(
        state, [&] { scene->raw->Frame(); }, [&] { scene->Frame(); });
}

// The scene with its water surface and the baseline's, or null.
Scene* ReadyWater(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return nullptr;
    if (!scene->water)
    {
        WaterSurfaceManager* m = WaterSurfaceManager::GetInstance();
        if (!m || !m->AcquireMaterials())
        {
            state.SkipWithError("the water materials are missing");
            return nullptr;
        }
        scene->water = m->CreateSurface(256, 0.2f, 0.03f, 2.6f, 0.1f);
        if (!scene->water || !scene->water->GetCombinedTexture())
        {
            state.SkipWithError("no water surface");
            return nullptr;
        }
        scene->water->randomDrops = scene->water->randomWaves = 0;
        RenderDevice* d = scene->graphics->device;
        d->Lock(&scene->screen);
        scene->rawWater = new RawWater;
        d->Unlock();
    }
    return scene;
}

void RawWaterStep(benchmark::State& state)
{
    Scene* scene = ReadyWater(state);
    if (!scene)
        return;
    scene->rawWater->Step();
    bench::TimeFrames(state, [&] { scene->rawWater->Step(); });
}

void EngineWaterStep(benchmark::State& state)
{
    Scene* scene = ReadyWater(state);
    if (!scene)
        return;
    WaterStep(*scene);
    const int steps = scene->water->steps;
    bench::TimeFrames(state, [&] { WaterStep(*scene); });
    // Every call made its step.
    state.counters["steps_per_call"] = double(scene->water->steps - steps) / double(state.iterations());
}

void WaterEngineOverRaw(benchmark::State& state)
{
    Scene* scene = ReadyWater(state);
    if (!scene)
        return;
    scene->rawWater->Step();
    WaterStep(*scene);
    bench::TimeEngineOverRaw(
        state, [&] { scene->rawWater->Step(); }, [&] { WaterStep(*scene); });
}

Scene::~Scene()
{
    delete rawWater;
    if (water && WaterSurfaceManager::Exists())
        WaterSurfaceManager::GetInstance()->RemoveSurface(water);
    water = nullptr;
    WaterSurfaceManager::DestroyInstance();
    delete raw;
    if (GEngine)
        GEngine->input = nullptr;
    bench::StopGraphics(graphics);
}

const bool GRegistered = [] {
    for (int type : {1, 2})
    {
        using Run = void (*)(benchmark::State&);
        const std::pair<char const*, Run> runs[6] = {{"RawEffects", RawEffects},
                                                     {"EngineEffects", EngineEffects},
                                                     {"EffectsEngineOverRaw", EffectsEngineOverRaw},
                                                     {"RawWaterStep", RawWaterStep},
                                                     {"EngineWaterStep", EngineWaterStep},
                                                     {"WaterEngineOverRaw", WaterEngineOverRaw}};
        for (auto const& [name, run] : runs)
            benchmark::RegisterBenchmark(name, run)->Arg(type)->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace

GH_BENCH_PEER(EngineEffects, RawEffects);
GH_BENCH_PEER(EngineWaterStep, RawWaterStep);
