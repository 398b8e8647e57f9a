// Ten thousand additive particles of one emitter (camera-facing squares
// spread over the screen, a white texture, the "particle_hard_add"
// material) drawn by the engine on each render device, beside a raw-GL
// baseline in the same context doing the same work: the same 32-byte
// vertices written from the same particle list into a ring of 16,000
// vertices in runs of 4,000 quads, each run drawn as indexed triangles with
// 16-bit quad indices by a vertex shader that spreads the corners across the
// camera's right and up axes, the texture times the colour added over a
// cleared frame, then the frame shown. Each frame ends with glFinish.
//
// "cpu_ms" is the process CPU time per frame (the software rasteriser's
// threads included). "EngineOverRaw" draws a baseline frame and an engine
// frame in turn: "xRawGL" = the engine's CPU time over the baseline's,
// "xRawGLwall" the ratio of wall-clock times. "draws" and "primitives" of
// "EngineFrame" are the device's figures for a frame.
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
#include <memory>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Core/Geometry/Vertex.h"
#include "Entities/ParticleEffect.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"

namespace
{
using bench::Program;
int W = 800, H = 600;
constexpr int Count = 10000;

struct RawGL;

struct Scene : bench::DeviceScene<RawGL>
{
    View* view = nullptr;
    std::unique_ptr<ParticleEffect> fx;
    ParticleEmitter* emitter = nullptr;

    explicit Scene(int type)
    {
        GFileManager::SetQuiet(true);
        if (!bench::StartGraphics(graphics, type, W, H, this))
            return;
        RenderDevice* d = graphics->device;
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
        Viewport& vp = view->MainViewport;
        vp = Viewport();
        vp.Width = vp.FullWidth = W;
        vp.Height = vp.FullHeight = H;
        vp.FieldOfView = 90.0f;
        vp.NearPlane = 0.1f;
        vp.FarPlane = 100.0f;
        vp.ViewMatrix.SetLookAt(Vector(0, 0, -10), Vector(0, 0, 0), Vector(0, 1, 0));
        vp.EyePosition = Vector(0, 0, -10);
        vp.SetCameraToScreen(1.0f);
        view->camera.SetPosition(Vector(0, 0, -10));
        view->camera.ViewMatrix = vp.ViewMatrix;
        screen.Width = screen.FullWidth = W;
        screen.Height = screen.FullHeight = H;
        screen.ClearFlags = Viewport::ClearColorBuffer;
        screen.ClearColor = 0xFF000000u;

        Texture* white = graphics->materials->CreateEmptyTexture("bench/particlewhite", 4, 4, 32, 0);
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(d->LockTexture(white, &pitch)))
        {
            for (int y = 0; y < 4; ++y)
                std::memset(p + y * pitch, 255, 16);
            d->UnlockTexture(white);
        }
        // A definition no file gives: the first request makes its master.
        ParticleSystem* system = graphics->particles;
        system->CreateEmitter("bench_many", false);
        ParticleEmitter* master = system->GetMasterEmitter("bench_many");
        if (!master)
            return;
        master->BlendMode = EmitterBlendAdd;
        master->MaxParticles = Count;
        master->SpawnInterval = 0.0001f;
        master->PosMin = Vector(-9, -7, -1);
        master->PosMax = Vector(9, 7, 1);
        master->VelMin = master->VelMax = master->VelEndMin = master->VelEndMax = Vector(0, 0, 0);
        master->AccelMin = master->AccelMax = Vector(0, 0, 0);
        master->ColorMin = Vector(0.1f, 0.05f, 0.02f);
        master->ColorMax = Vector(0.2f, 0.1f, 0.05f);
        master->AlphaBirth = master->AlphaMid = master->AlphaDeath = 1.0f;
        master->StartSizeMin = master->EndSizeMin = 0.2f;
        master->StartSizeMax = master->EndSizeMax = 0.4f;
        master->LifeMin = master->LifeMax = 1000.0f;
        master->Mat = master->FallbackMat = graphics->materials->FindMaterial("particle_hard_add");
        master->Tex = white;
        emitter = system->CreateEmitter("bench_many", false);
        if (!emitter || !master->Mat)
            return;
        fx = std::make_unique<ParticleEffect>();
        fx->SetParticleSystem(system);
        if (fx->AddEmitter(emitter) != 0)
            return;
        fx->SetPosition(Vector(0, 0, 0));
        fx->Tick(1.5f);
        ok = emitter->LiveCount == Count;
        if (!ok)
            std::fprintf(stderr, "%d particles live, not %d\n", emitter->LiveCount, Count);
    }
    ~Scene();

    // A frame; written to the file first when one is given (the back buffer
    // is read before it is shown).
    void Frame(char const* probe = nullptr)
    {
        RenderDevice* d = graphics->device;
        d->Lock(&screen);
        // The depth cleared to the far plane (the lock clears the colour
        // only) and no fog, as the world pass draws.
        d->ClearDepthStencil(1.0f);
        d->EnableFog(false);
        fx->Render(d, int(ParticleEffect::DrawFlag));
        d->Unlock();
        if (probe)
            d->SaveScreenshot(probe);
        d->Present(nullptr);
        glFinish();
    }
};

// ---------------------------------------------------------------- raw GL

struct RawVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v, rotation, size;
};
static_assert(sizeof(RawVertex) == 32);

constexpr int RunQuads = 4000;
constexpr float CornerU[4] = {0, 1, 1, 0}, CornerV[4] = {0, 0, 1, 1};

uint8_t Byte(float v) { return uint8_t(v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v); }

struct RawGL
{
    GLuint program = 0, vao = 0, ring = 0, indices = 0, texture = 0;
    GLint mAt = -1, rAt = -1, uAt = -1;
    WindowHandle window = nullptr;

    explicit RawGL(WindowHandle shown) : window(shown)
    {
        program = Program(
            "#version 450\nuniform mat4 M; uniform vec3 R; uniform vec3 U; layout(location=0) in vec3 P;"
            "layout(location=3) in vec4 C; layout(location=4) in vec2 T; layout(location=5) in vec2 E;"
            "out vec4 c; out vec2 t; void main(){vec2 k=(T*2.0-1.0)*E.y; float a=cos(E.x), b=sin(E.x);"
            "vec3 w=P+R*(k.x*a-k.y*b)+U*(k.x*b+k.y*a); gl_Position=M*vec4(w,1); c=C.zyxw; t=vec2(T.x,1.0-T.y);}",
            "#version 450\nuniform sampler2D S; in vec4 c; in vec2 t; layout(location=0) out vec4 o;"
            "void main(){o=texture(S,t)*c;}");
        mAt = glGetUniformLocation(program, "M");
        rAt = glGetUniformLocation(program, "R");
        uAt = glGetUniformLocation(program, "U");
        glProgramUniform1i(program, glGetUniformLocation(program, "S"), 0);
        glCreateVertexArrays(1, &vao);
        const GLuint locations[4] = {0, 3, 4, 5};
        for (GLuint l : locations)
        {
            glEnableVertexArrayAttrib(vao, l);
            glVertexArrayAttribBinding(vao, l, 0);
        }
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribFormat(vao, 3, 4, GL_UNSIGNED_BYTE, GL_TRUE, 12);
        glVertexArrayAttribFormat(vao, 4, 2, GL_FLOAT, GL_FALSE, 16);
        glVertexArrayAttribFormat(vao, 5, 2, GL_FLOAT, GL_FALSE, 24);
        glCreateBuffers(1, &ring);
        glNamedBufferData(ring, GLsizeiptr(RunQuads * 4 * sizeof(RawVertex)), nullptr, GL_DYNAMIC_DRAW);
        std::vector<uint16_t> quad(size_t(RunQuads) * 6);
        for (int q = 0; q < RunQuads; ++q)
        {
            const uint16_t b = uint16_t(q * 4);
            const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
            std::memcpy(&quad[size_t(q) * 6], six, sizeof(six));
        }
        glCreateBuffers(1, &indices);
        glNamedBufferStorage(indices, GLsizeiptr(quad.size() * 2), quad.data(), 0);
        glVertexArrayVertexBuffer(vao, 0, ring, 0, sizeof(RawVertex));
        glVertexArrayElementBuffer(vao, indices);
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, 4, 4);
        std::vector<uint8_t> white(64, 255);
        glTextureSubImage2D(texture, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }


    void Frame(Scene const& scene)
    {
        bench::SavedGLState saved;
        Viewport const& vp = scene.view->MainViewport;
        const Matrix m = vp.WorldToScreen;
        const Matrix& v = vp.ViewMatrix;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, W, H);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glUseProgram(program);
        glProgramUniformMatrix4fv(program, mAt, 1, GL_FALSE, &m.m[0][0]);
        // The camera's right and up axes in the world (the view matrix's
        // first two columns).
        glProgramUniform3f(program, rAt, v.m[0][0], v.m[1][0], v.m[2][0]);
        glProgramUniform3f(program, uAt, v.m[0][1], v.m[1][1], v.m[2][1]);
        glBindTextureUnit(0, texture);
        glBindVertexArray(vao);
        Particle const* p = scene.emitter->First;
        int left = scene.emitter->LiveCount;
        while (p && left > 0)
        {
            const int n = left < RunQuads ? left : RunQuads;
            auto* out = static_cast<RawVertex*>(
                glMapNamedBufferRange(ring, 0, GLsizeiptr(n * 4 * sizeof(RawVertex)),
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
            int written = 0;
            for (; p && written < n; p = p->Next, ++written)
            {
                const uint32_t colour = uint32_t(Byte(p->Alpha * 255.0f)) << 24 |
                                        uint32_t(Byte(p->Color.x * 255.0f)) << 16 |
                                        uint32_t(Byte(p->Color.y * 255.0f)) << 8 | uint32_t(Byte(p->Color.z * 255.0f));
                for (int q = 0; q < 4; ++q)
                    out[written * 4 + q] = {p->Position.x, p->Position.y, p->Position.z, colour,
                                            CornerU[q],    CornerV[q],    p->Angle,      p->Size};
            }
            glUnmapNamedBuffer(ring);
            glDrawElements(GL_TRIANGLES, written * 6, GL_UNSIGNED_SHORT, nullptr);
            left -= n;
        }
        if (char const* probe = std::getenv("GH_PARTICLES_RAW_PROBE"))
        {
            std::vector<uint8_t> px(size_t(W) * size_t(H) * 4);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
            long red = 0, lit = 0;
            for (size_t i = 0; i < px.size(); i += 4)
                red += px[i], lit += px[i] > 0;
            std::fprintf(stderr, "%s: red sum %ld over %ld pixels\n", probe, red, lit);
        }
        SwapPlatformGLWindow(window);
        glFinish();
        saved.Restore();
    }
};


Scene* ReadyScene(benchmark::State& state)
{
    return bench::ReadyScene<Scene>(state, "no GL device or no particles", [](Scene& s) { return new RawGL(s.graphics->FullScreenHWND()); });
}

void RawParticles(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    scene->raw->Frame(*scene);
    bench::TimeFrames(state, [&] { scene->raw->Frame(*scene); });
}

void EngineParticles(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    // One frame untimed, written to a file when asked, to check what the
    // timed frames draw.
    scene->Frame(std::getenv("GH_PARTICLES_PROBE"));
    bench::TimeFrames(state, [&] { scene->Frame(); });
    state.counters["draws"] = scene->graphics->device->FrameDrawCalls;
    state.counters["primitives"] = scene->graphics->device->FramePrimitives;
}

void EngineOverRawParticles(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    scene->raw->Frame(*scene);
    scene->Frame();
    bench::TimeEngineOverRaw(
        state, [&] { scene->raw->Frame(*scene); }, [&] { scene->Frame(); });
}

Scene::~Scene()
{
    fx.reset();
    delete raw;
    bench::StopGraphics(graphics);
}

const bool GRegistered = [] {
    for (int type : {1, 2})
    {
        using Run = void (*)(benchmark::State&);
        const std::pair<char const*, Run> runs[3] = {{"RawParticles", RawParticles},
                                                     {"EngineParticles", EngineParticles},
                                                     {"EngineOverRawParticles", EngineOverRawParticles}};
        for (auto const& [name, run] : runs)
            benchmark::RegisterBenchmark(name, run)->Arg(type)->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace

GH_BENCH_PEER(EngineParticles, RawParticles);
