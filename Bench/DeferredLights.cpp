// A frame of the deferred path on the sample scene (a textured floor filling
// the screen, lit by the ambient colour and two directional lights) with 0,
// 8, 32 and 128 point lights, on each render device, beside a raw-GL
// baseline in the same context doing the same work: the G-buffer fill over
// the whole screen and the floor into the same four targets (same formats,
// the same texture sampled the same way), the colour target cleared, the
// ambient and two directional lights over the whole screen (the engine's
// light pass always draws that first), one additive sphere draw per light,
// then the frame copied to the window and shown. Each frame ends with
// glFinish, so all of them measure the rasteriser's work.
//
// "cpu_ms" is the process CPU time per frame (the software rasteriser's
// threads included). "EngineOverRaw" draws a baseline frame and an engine
// frame in turn, so both see the same machine load: "xRawGL" = the engine's
// CPU time over the baseline's (goal: at most 1.3), "xRawGLwall" the ratio
// of wall-clock times (on a shared machine other processes move this one
// far more than the CPU times). Draw calls and primitives per frame are
// exact figures of the device ("draws", "primitives" of "EngineFrame").
//
// Run from the build tree's Bench folder (the staged data is in ../Data and
// the plug-ins in ../Bin).
#include "BenchPeers.h"
#include "GLBench.h"
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <vector>

#include "Core/Geometry/Vertex.h"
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

namespace
{
using bench::Program;
int W = 800, H = 600; // the back buffer's size once a device runs

// The floor texture's 4 x 4 texels (grey, opaque), on both sides.
constexpr uint8_t FloorTexels[4][16] = {
    {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255},
    {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255},
    {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255},
    {128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255, 128, 128, 128, 255}};

using bench::FloorGeometry;

// The engine on one device, made once per device type.
struct RawGL;

struct Scene : bench::DeviceScene<RawGL>
{
    FloorGeometry floor;
    Viewport view;
    std::vector<DeferredLight> lights;
    DeferredDirectionalLights sun;

    explicit Scene(int type)
    {
        if (!bench::StartGraphics(graphics, type, W, H, this))
            return;
        RenderDevice* d = graphics->device;
        // The game always has an active view: the materials read its flags
        // (textures, light maps) when they bind their inputs.
        View* active = graphics->CreateView();
        active->Flags = View::InitFlags;
        graphics->SetViewAsActive(active);
        floor.stream = d->CreateStream(bench::FloorQuad, 266, 4, sizeof(PrimitiveVertex));
        // A grey floor texture of our own (the data tree holds no texture files).
        floor.texture = graphics->materials->CreateEmptyTexture("bench/grey", 4, 4, 32, 0);
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(d->LockTexture(floor.texture, &pitch)))
        {
            for (int y = 0; y < 4; ++y)
                std::memcpy(p + y * pitch, FloorTexels[y], sizeof(FloorTexels[y]));
            d->UnlockTexture(floor.texture);
        }
        floor.material = graphics->materials->FindMaterial("def_gstatic_base");
        screen.Width = screen.FullWidth = W;
        screen.Height = screen.FullHeight = H;
        view = screen;
        view.ViewMatrix.SetLookAt(Vector(0, 10, 0), Vector(0, 0, 0), Vector(0, 0, 1));
        view.EyePosition = Vector(0, 10, 0);
        view.FarPlane = 100.0f;
        view.SetCameraToScreen(1.0f);
        bench::SampleSun(sun);
        // 128 lights on a grid over the visible floor.
        for (int i = 0; i < 128; ++i)
        {
            DeferredLight l;
            l.Position = Vector(float(i % 16) - 7.5f, 1.0f, float(i / 16) - 3.5f);
            l.Radius = 2.0f;
            l.Red = uint8_t(64 + i), l.Green = 128, l.Blue = uint8_t(255 - i);
            lights.push_back(l);
        }
        ok = floor.material != nullptr;
    }
    ~Scene();

    void Frame(int lightCount)
    {
        RenderDevice* d = graphics->device;
        DeferredRender* r = graphics->deferred;
        // As the world view locks: the back buffer's colour cleared.
        screen.ClearFlags = Viewport::ClearColorBuffer;
        screen.ClearColor = 0xFF000000u;
        d->Lock(&screen);
        r->RenderGPass(&floor, &view, 0);
        r->SetupColorMap(true);
        r->RenderLightPass(sun, lights.data(), lightCount, &view, nullptr, View::FlagPointLights);
        r->Present(r->colorTarget, 0xFFFFFFFFu);
        // Shown as the view shows a frame (the second device shows it in
        // Unlock, its Present does nothing).
        d->Unlock();
        d->Present(nullptr);
        glFinish();
    }
};

// ---------------------------------------------------------------- raw GL

// The same work written directly against OpenGL in the device's context.
struct RawGL : bench::RawDeferredBase
{
    GLuint lightProgram = 0, floorTexture = 0;
    WindowHandle window = nullptr;

    explicit RawGL(WindowHandle shown) : window(shown)
    {
        MakeTargets(W, H);
        MakeBase();
        // The floor's texture: the engine's floor texture's size, mip chain,
        // texels, linear filter with linear mip levels and clamped edges.
        glCreateTextures(GL_TEXTURE_2D, 1, &floorTexture);
        glTextureStorage2D(floorTexture, 3, GL_RGBA8, 4, 4);
        glTextureSubImage2D(floorTexture, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, FloorTexels);
        glTextureParameteri(floorTexture, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTextureParameteri(floorTexture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(floorTexture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(floorTexture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // A light: its sphere (world position and radius L), the lit
        // surface's position from the pixel's view-space depth along the
        // view-space ray through the sphere's point, the light's view-space
        // position Q and colour C.
        lightProgram = Program(
            "#version 450\nuniform mat4 M; uniform mat4 V; uniform vec4 L; layout(location=0) in vec3 P; out vec4 v;"
            "void main(){vec4 w=vec4(P*L.w+L.xyz,1);gl_Position=M*w;v=V*w;}",
            "#version 450\nuniform sampler2D N; uniform sampler2D A; uniform sampler2D D; uniform vec4 L; uniform vec4 Q;"
            "uniform vec4 C; in vec4 v; layout(location=0) out vec4 o; void main(){ivec2 p=ivec2(gl_FragCoord.xy);"
            "float d=texelFetch(D,p,0).r; if(d>9000.0) discard; vec3 l=Q.xyz-v.xyz/v.z*d; float r=length(l);"
            "float a=clamp(1-r/L.w,0,1); if(a<=0.0) discard; vec3 n=normalize(texelFetch(N,p,0).rgb*2-1);"
            "o=vec4(texelFetch(A,p,0).rgb*C.rgb*(max(dot(n,l/max(r,1e-5)),0)*a),0);}");
        MakeSphere();
    }

    void Frame(Scene const& scene, int lightCount)
    {
        bench::SavedGLState saved;
        const Matrix vp = scene.view.WorldToScreen;
        const Matrix v = scene.view.ViewMatrix;
        FillAndFloor(vp, v, floorTexture, W, H);
        SunPass(v, scene.sun);
        glEnable(GL_CULL_FACE);
        glUseProgram(lightProgram);
        glProgramUniform1i(lightProgram, glGetUniformLocation(lightProgram, "N"), 0);
        glProgramUniform1i(lightProgram, glGetUniformLocation(lightProgram, "A"), 1);
        glProgramUniform1i(lightProgram, glGetUniformLocation(lightProgram, "D"), 2);
        glProgramUniformMatrix4fv(lightProgram, glGetUniformLocation(lightProgram, "M"), 1, GL_FALSE, &vp.m[0][0]);
        glProgramUniformMatrix4fv(lightProgram, glGetUniformLocation(lightProgram, "V"), 1, GL_FALSE, &v.m[0][0]);
        const GLint at = glGetUniformLocation(lightProgram, "L"), viewAt = glGetUniformLocation(lightProgram, "Q"),
                    colourAt = glGetUniformLocation(lightProgram, "C");
        glVertexArrayVertexBuffer(vao, 0, sphere, 0, 32);
        glVertexArrayElementBuffer(vao, sphereIndices);
        for (int i = 0; i < lightCount; ++i)
        {
            DeferredLight const& l = scene.lights[size_t(i)];
            const Vector q = l.Position * v;
            glProgramUniform4f(lightProgram, at, l.Position.x, l.Position.y, l.Position.z, l.Radius);
            glProgramUniform4f(lightProgram, viewAt, q.x, q.y, q.z, 1.0f);
            glProgramUniform4f(lightProgram, colourAt, float(l.Red) / 255.0f, float(l.Green) / 255.0f,
                               float(l.Blue) / 255.0f, 1.0f);
            glDrawElements(GL_TRIANGLES, sphereIndexCount, GL_UNSIGNED_SHORT, nullptr);
        }
        Show(window, W, H);
        saved.Restore();
    }
};


// The device's scene with its baseline made, or null (the run skipped).
Scene* ReadyScene(benchmark::State& state)
{
    return bench::ReadyScene<Scene>(state, "no GL device", [](Scene& s) { return new RawGL(s.graphics->FullScreenHWND()); });
}

void RawBaseline(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    const int lights = int(state.range(1));
    // One frame untimed: the rasteriser compiles its shader variants on
    // first use.
    scene->raw->Frame(*scene, lights);
    bench::TimeFrames(state, [&] { scene->raw->Frame(*scene, lights); });
}

void EngineFrame(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    const int lights = int(state.range(1));
    // One frame untimed (the rasteriser compiles its shader variants on
    // first use), written to a file when asked, to check what the timed
    // frames draw.
    scene->Frame(lights);
    if (char const* probe = std::getenv("GH_DEFERRED_PROBE"))
        scene->graphics->device->SaveScreenshot(probe);
    bench::TimeFrames(state, [&] { scene->Frame(lights); });
    state.counters["draws"] = scene->graphics->device->FrameDrawCalls;
    state.counters["primitives"] = scene->graphics->device->FramePrimitives;
}

// The ratio: a baseline frame and an engine frame in turn, each timed on
// its own, so that both see the same machine load.
void EngineOverRaw(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    const int lights = int(state.range(1));
    scene->raw->Frame(*scene, lights);
    scene->Frame(lights);
    bench::TimeEngineOverRaw(
        state, [&] { scene->raw->Frame(*scene, lights); }, [&] { scene->Frame(lights); });
}

Scene::~Scene()
{
    delete raw; // its GL objects go with the device's context
    bench::StopGraphics(graphics);
}

// One device at a time (a device's scene goes when the other one starts):
// the baseline, the engine frames, then the two in turn for their ratio.
const bool GRegistered = [] {
    for (int type : {1, 2})
    {
        using Run = void (*)(benchmark::State&);
        const std::pair<char const*, Run> runs[3] = {
            {"RawBaseline", RawBaseline}, {"EngineFrame", EngineFrame}, {"EngineOverRaw", EngineOverRaw}};
        for (auto const& [name, run] : runs)
        {
            auto* b = benchmark::RegisterBenchmark(name, run);
            for (int lights : {0, 8, 32, 128})
                b->Args({type, lights});
            b->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(EngineFrame, RawBaseline);
