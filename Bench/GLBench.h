#pragma once

// What the GL benchmarks share: the engine started with one render device
// on the offscreen window (the software rasteriser), one scene a device
// type (one device at a time), the baseline's shaders, the GL state a
// baseline frame changes saved and put back, and the timed loop of frames
// with its process CPU time.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "BenchPeers.h"
#include "Core/Geometry/Vertex.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"

namespace bench
{
// The engine with a graphics device of the type (1 or 2) on the offscreen
// window: w and h ask for a size and take the back buffer's. False, and
// why on standard error, when the device does not start (the engine stays,
// for StopGraphics).
inline bool StartGraphics(GraphicsDevice*& graphics, int type, int& w, int& h, void* instance)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    GEngine = new VyxSystem;
    GEngine->instance = instance;
    SetRenderDeviceFolder("../Bin");
    graphics = new GraphicsDevice;
    GEngine->graphics = graphics;
    ScreenVertex::FX = float(w);
    ScreenVertex::FY = float(h);
    if (!graphics->Init(type, w, h, 0))
    {
        std::fprintf(stderr, "device %d: %s\n", type,
                     graphics->device ? "the graphics device does not start" : "no GL device");
        return false;
    }
    graphics->device->GetBackBufferSize(&w, &h);
    ScreenVertex::FX = float(w);
    ScreenVertex::FY = float(h);
    return true;
}

// The graphics device and the engine StartGraphics made.
inline void StopGraphics(GraphicsDevice*& graphics)
{
    delete graphics;
    graphics = nullptr;
    GEngine->graphics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}

// What every GL benchmark's scene holds: its baseline's GL objects (made
// in the scene's context by ReadyScene), the graphics device, the
// viewport of the window's frame and whether the scene came up.
template <typename Raw>
struct DeviceScene
{
    Raw* raw = nullptr;
    GraphicsDevice* graphics = nullptr;
    Viewport screen;
    bool ok = false;
};

// The scene of a device type, made on first use; one graphics device at a
// time, so the other type's scene goes first.
template <typename Scene>
Scene* SceneFor(int type)
{
    static std::map<int, Scene*> scenes;
    Scene*& s = scenes[type];
    if (!s)
    {
        for (auto& [t, other] : scenes)
            if (other && t != type)
            {
                delete other;
                other = nullptr;
            }
        s = new Scene(type);
    }
    return s;
}

// The scene of the run's device type (its first argument) with its
// baseline made by make(scene) inside the device's frame lock, in the
// device's context; null, the run skipped with `missing`, when the scene
// did not come up.
template <typename Scene, typename Make>
Scene* ReadyScene(benchmark::State& state, char const* missing, Make&& make)
{
    Scene* scene = SceneFor<Scene>(int(state.range(0)));
    if (!scene->ok)
    {
        state.SkipWithError(missing);
        return nullptr;
    }
    if (!scene->raw)
    {
        RenderDevice* d = scene->graphics->device;
        d->Lock(&scene->screen);
        scene->raw = make(*scene);
        d->Unlock();
    }
    return scene;
}

// The timed frames, with the process CPU time a frame ("cpu_ms").
template <typename Frame>
void TimeFrames(benchmark::State& state, Frame&& frame)
{
    const double cpu0 = ProcessSeconds();
    for (auto _ : state)
        frame();
    state.counters["cpu_ms"] = (ProcessSeconds() - cpu0) / double(state.iterations()) * 1e3;
}

// A program of a vertex and a fragment shader; a stage that does not
// compile says why on standard error.
inline GLuint Program(char const* vs, char const* fs)
{
    auto stage = [](GLenum kind, char const* src) {
        GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        GLint done = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &done);
        if (!done)
        {
            char log[1024] = {};
            glGetShaderInfoLog(s, sizeof(log), nullptr, log);
            std::fprintf(stderr, "baseline shader: %s\n", log);
        }
        return s;
    };
    GLuint p = glCreateProgram();
    GLuint a = stage(GL_VERTEX_SHADER, vs), b = stage(GL_FRAGMENT_SHADER, fs);
    glAttachShader(p, a);
    glAttachShader(p, b);
    glLinkProgram(p);
    glDeleteShader(a);
    glDeleteShader(b);
    return p;
}

// The GL state a baseline frame changes, saved before it and put back
// after it, so that the device's own state caches stay true (resetting the
// device's caches would also release every shader its materials made):
// the framebuffers, vertex array, program and viewport, the 2D textures of
// units 0 to 3 and the cube map of unit 3, the active unit, the blend
// function, cull face and depth function, the blend, cull and depth tests,
// the depth mask and the clear colour.
struct SavedGLState
{
    static constexpr int kUnits = 4;
    GLint drawFbo = 0, readFbo = 0, vao = 0, program = 0, viewport[4] = {}, textures[kUnits] = {}, cubeTexture = 0,
          active = 0;
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcA = 0, blendDstA = 0, cullFace = 0, depthFunc = 0;
    GLboolean blend = 0, cull = 0, depth = 0, depthMask = 0;
    GLfloat clear[4] = {};

    SavedGLState() { Save(); }
    void Save()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
        for (int i = 0; i < kUnits; ++i)
        {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &textures[i]);
        }
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &cubeTexture);
        glActiveTexture(GLenum(active));
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcA);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstA);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
        glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
        blend = glIsEnabled(GL_BLEND);
        cull = glIsEnabled(GL_CULL_FACE);
        depth = glIsEnabled(GL_DEPTH_TEST);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    }
    void Restore() const
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFbo));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFbo));
        glBindVertexArray(GLuint(vao));
        glUseProgram(GLuint(program));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        for (int i = 0; i < kUnits; ++i)
        {
            glActiveTexture(GLenum(GL_TEXTURE0 + i));
            glBindTexture(GL_TEXTURE_2D, GLuint(textures[i]));
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(cubeTexture));
        glActiveTexture(GLenum(active));
        glBlendFuncSeparate(GLenum(blendSrcRgb), GLenum(blendDstRgb), GLenum(blendSrcA), GLenum(blendDstA));
        glCullFace(GLenum(cullFace));
        glDepthFunc(GLenum(depthFunc));
        (blend ? glEnable : glDisable)(GL_BLEND);
        (cull ? glEnable : glDisable)(GL_CULL_FACE);
        (depth ? glEnable : glDisable)(GL_DEPTH_TEST);
        glDepthMask(depthMask);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
    }
};

// The deferred baselines' targets: three RGBA8 colour targets and an RG16F
// one in the G-buffer framebuffer `fbo`, an RGBA8 light target in `light`,
// both on one depth-stencil buffer; and the engine's light sphere in
// buffers. The objects go with the device's context.
struct RawDeferredTargets
{
    GLuint fbo = 0, light = 0, targets[5] = {}, sphere = 0, sphereIndices = 0;
    GLsizei sphereIndexCount = 0;

    void MakeTargets(int w, int h)
    {
        glCreateTextures(GL_TEXTURE_2D, 5, targets);
        const GLenum formats[5] = {GL_RGBA8, GL_RGBA8, GL_RGBA8, GL_RG16F, GL_RGBA8};
        for (int i = 0; i < 5; ++i)
        {
            glTextureStorage2D(targets[i], 1, formats[i], w, h);
            // One level: without these the textures are incomplete.
            glTextureParameteri(targets[i], GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTextureParameteri(targets[i], GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        }
        GLuint depth = 0;
        glCreateRenderbuffers(1, &depth);
        glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, w, h);
        glCreateFramebuffers(1, &fbo);
        for (int i = 0; i < 4; ++i)
            glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0 + i, targets[i], 0);
        glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        const GLenum four[4] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                GL_COLOR_ATTACHMENT3};
        glNamedFramebufferDrawBuffers(fbo, 4, four);
        glCreateFramebuffers(1, &light);
        glNamedFramebufferTexture(light, GL_COLOR_ATTACHMENT0, targets[4], 0);
        glNamedFramebufferRenderbuffer(light, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    }

    void MakeSphere()
    {
        RenderPrimitives::Mesh const& s = GRenderPrimitives->SphereMesh();
        glCreateBuffers(1, &sphere);
        glNamedBufferStorage(sphere, GLsizeiptr(s.vertexData.count * 32), s.vertexData.data, 0);
        glCreateBuffers(1, &sphereIndices);
        glNamedBufferStorage(sphereIndices, GLsizeiptr(s.indexData.count * 2), s.indexData.data, 0);
        sphereIndexCount = s.indexData.count;
    }

    // The light target copied to the window, shown, and the frame finished.
    void Show(WindowHandle window, int w, int h) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBlitNamedFramebuffer(light, 0, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SwapPlatformGLWindow(window);
        glFinish();
    }
};
} // namespace bench
