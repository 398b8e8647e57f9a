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
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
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
// the framebuffers, vertex array, program and viewport, the 2D textures and
// sampler objects of units 0 to 3 and the cube map of unit 3, the active
// unit, the blend function, cull face, front face and depth function, the
// blend, cull and depth tests, the depth mask and the clear colour.
struct SavedGLState
{
    static constexpr int kUnits = 4;
    GLint drawFbo = 0, readFbo = 0, vao = 0, program = 0, viewport[4] = {}, textures[kUnits] = {},
          samplers[kUnits] = {}, cubeTexture = 0, active = 0;
    GLint blendSrcRgb = 0, blendDstRgb = 0, blendSrcA = 0, blendDstA = 0, cullFace = 0, frontFace = 0, depthFunc = 0;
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
            glGetIntegerv(GL_SAMPLER_BINDING, &samplers[i]);
        }
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &cubeTexture);
        glActiveTexture(GLenum(active));
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcA);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstA);
        glGetIntegerv(GL_CULL_FACE_MODE, &cullFace);
        glGetIntegerv(GL_FRONT_FACE, &frontFace);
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
            glBindSampler(GLuint(i), GLuint(samplers[i]));
        }
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(cubeTexture));
        glActiveTexture(GLenum(active));
        glBlendFuncSeparate(GLenum(blendSrcRgb), GLenum(blendDstRgb), GLenum(blendSrcA), GLenum(blendDstA));
        glCullFace(GLenum(cullFace));
        glFrontFace(GLenum(frontFace));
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

    // One of the engine's shared meshes in a vertex and an index buffer.
    static void MeshBuffers(RenderPrimitives::Mesh const& s, GLuint& vertices, GLuint& indices, GLsizei& count)
    {
        glCreateBuffers(1, &vertices);
        glNamedBufferStorage(vertices, GLsizeiptr(s.vertexData.count * 32), s.vertexData.data, 0);
        glCreateBuffers(1, &indices);
        glNamedBufferStorage(indices, GLsizeiptr(s.indexData.count * 2), s.indexData.data, 0);
        count = s.indexData.count;
    }

    void MakeSphere() { MeshBuffers(GRenderPrimitives->SphereMesh(), sphere, sphereIndices, sphereIndexCount); }

    // The light target copied to the window, shown, and the frame finished.
    void Show(WindowHandle window, int w, int h) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glBlitNamedFramebuffer(light, 0, 0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SwapPlatformGLWindow(window);
        glFinish();
    }
};
// The lit scenes' floor on the engine's side: a quad of 100 x 100 at y 0
// (PrimitiveVertex, FloorQuad) drawn with its material and its texture in
// the G-buffer pass.
struct FloorGeometry : DeferredGeometry
{
    StreamId stream = -1;
    Texture* texture = nullptr;
    Material* material = nullptr;
    void DrawGPass(RenderDevice* d, Viewport const*, uint32_t) override
    {
        MaterialInput input;
        input.Textures[0] = texture;
        material->SetRenderState();
        material->SetTextures(&input);
        d->SetStreams(&stream, 1, -1, 0);
        d->Draw(PrimitiveTriangleStrip, 0, 2, -1, 4, 0);
    }
};
inline constexpr PrimitiveVertex FloorQuad[4] = {
    {-50, 0, -50, 0, 1, 0, 0, 0}, {50, 0, -50, 0, 1, 0, 1, 0}, {-50, 0, 50, 0, 1, 0, 0, 1}, {50, 0, 50, 0, 1, 0, 1, 1}};

// The lit scenes' ambient colour and two directional lights (towards the
// lights, normalised), as the world's blender hands them over.
inline void SampleSun(DeferredDirectionalLights& sun)
{
    sun.EnvColor[0] = sun.EnvColor[1] = sun.EnvColor[2] = 0.2f;
    sun.Direction[0] = Vector(0.5f, 0.8660254f, 0.0f);
    sun.Direction[1] = Vector(0.0f, 0.6f, 0.8f);
    const float colours[2][3] = {{0.6f, 0.55f, 0.5f}, {0.1f, 0.1f, 0.15f}};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 3; ++c)
            sun.Color[i][c] = colours[i][c];
}

// The lit baselines' first passes on the deferred targets: the G-buffer
// fill over the whole screen and the floor (FloorQuad's layout: position,
// normal, texture coordinates), then the light target cleared and the
// ambient colour and the two directional lights over the whole screen, as
// the engine's light pass always draws them first. The programs, the
// vertex array and the two quads go with the device's context.
struct RawDeferredBase : RawDeferredTargets
{
    GLuint fill = 0, gpass = 0, sunProgram = 0, vao = 0, quad = 0, screenQuad = 0;

    void MakeBase()
    {
        fill = Program("#version 450\nlayout(location=0) in vec3 P; void main(){gl_Position=vec4(P.xy,0,1);}",
                       "#version 450\nlayout(location=0) out vec4 a; layout(location=1) out vec4 b;"
                       "layout(location=2) out vec4 c; layout(location=3) out vec4 d;"
                       "void main(){a=vec4(0);b=vec4(0);c=vec4(0);d=vec4(9999,0,0,0);}");
        // The floor: its view-space normal, its texture, no specular, its
        // view-space depth.
        gpass = Program("#version 450\nuniform mat4 M; uniform mat4 V; layout(location=0) in vec3 P;"
                        "layout(location=1) in vec3 N; layout(location=4) in vec2 T; out vec3 n; out vec2 t; out float z;"
                        "void main(){gl_Position=M*vec4(P,1);n=mat3(V)*N;t=T;z=(V*vec4(P,1)).z;}",
                        "#version 450\nuniform sampler2D S; in vec3 n; in vec2 t; in float z;"
                        "layout(location=0) out vec4 a; layout(location=1) out vec4 b; layout(location=2) out vec4 c;"
                        "layout(location=3) out vec4 d; void main(){a=vec4(normalize(n)*0.5+0.5,0);"
                        "b=vec4(texture(S,t).rgb,1);c=vec4(0);d=vec4(z,0,0,1);}");
        sunProgram = Program(
            "#version 450\nlayout(location=0) in vec3 P; void main(){gl_Position=vec4(P.xy,0,1);}",
            "#version 450\nuniform sampler2D N; uniform sampler2D A; uniform sampler2D D; uniform vec4 S[2];"
            "uniform vec4 C[2]; uniform vec4 E; layout(location=0) out vec4 o; void main(){ivec2 p=ivec2(gl_FragCoord.xy);"
            "float d=texelFetch(D,p,0).r; if(d>9000.0){o=vec4(0);return;} vec3 n=normalize(texelFetch(N,p,0).rgb*2-1);"
            "vec3 l=E.rgb+max(dot(n,S[0].xyz),0)*C[0].rgb+max(dot(n,S[1].xyz),0)*C[1].rgb;"
            "o=vec4(texelFetch(A,p,0).rgb*l,0);}");
        glCreateVertexArrays(1, &vao);
        for (GLuint a : {0u, 1u, 4u})
        {
            glEnableVertexArrayAttrib(vao, a);
            glVertexArrayAttribBinding(vao, a, 0);
        }
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribFormat(vao, 1, 3, GL_FLOAT, GL_FALSE, 12);
        glVertexArrayAttribFormat(vao, 4, 2, GL_FLOAT, GL_FALSE, 24);
        glCreateBuffers(1, &quad);
        glNamedBufferStorage(quad, sizeof(FloorQuad), FloorQuad, 0);
        const float screen[4][8] = {{-1, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 1, 0},
                                    {-1, -1, 0, 0, 0, 0, 0, 1}, {1, -1, 0, 0, 0, 0, 1, 1}};
        glCreateBuffers(1, &screenQuad);
        glNamedBufferStorage(screenQuad, sizeof(screen), screen, 0);
    }

    // The G-buffer: depth and stencil cleared, the fill, then the floor
    // with the depth test (the caller's depth function) and the floor's
    // texture on unit 0. Leaves blending and culling off, the vertex array
    // bound.
    void FillAndFloor(Matrix const& vp, Matrix const& v, GLuint floorTexture, int w, int h) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, w, h);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glBindVertexArray(vao);
        glVertexArrayVertexBuffer(vao, 0, screenQuad, 0, 32);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(fill);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glVertexArrayVertexBuffer(vao, 0, quad, 0, 32);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(gpass);
        glProgramUniformMatrix4fv(gpass, glGetUniformLocation(gpass, "M"), 1, GL_FALSE, &vp.m[0][0]);
        glProgramUniformMatrix4fv(gpass, glGetUniformLocation(gpass, "V"), 1, GL_FALSE, &v.m[0][0]);
        glProgramUniform1i(gpass, glGetUniformLocation(gpass, "S"), 0);
        glBindTextureUnit(0, floorTexture);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // The light target cleared, the directional lights drawn additively
    // over the whole screen (culling as the caller left it). Leaves the
    // depth test and depth writes off, additive blending on, the normals,
    // colours and depths on units 0, 1 and 2.
    void SunPass(Matrix const& v, DeferredDirectionalLights const& s) const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, light);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBindTextureUnit(0, targets[0]);
        glBindTextureUnit(1, targets[1]);
        glBindTextureUnit(2, targets[3]);
        glUseProgram(sunProgram);
        glProgramUniform1i(sunProgram, glGetUniformLocation(sunProgram, "N"), 0);
        glProgramUniform1i(sunProgram, glGetUniformLocation(sunProgram, "A"), 1);
        glProgramUniform1i(sunProgram, glGetUniformLocation(sunProgram, "D"), 2);
        // Towards the lights in view space, as the normals are.
        auto rotate = [&v](Vector const& d) {
            return Vector(d.x * v.m[0][0] + d.y * v.m[1][0] + d.z * v.m[2][0],
                          d.x * v.m[0][1] + d.y * v.m[1][1] + d.z * v.m[2][1],
                          d.x * v.m[0][2] + d.y * v.m[1][2] + d.z * v.m[2][2]);
        };
        const Vector d0 = rotate(s.Direction[0]), d1 = rotate(s.Direction[1]);
        const float dirs[2][4] = {{d0.x, d0.y, d0.z, 0}, {d1.x, d1.y, d1.z, 0}};
        float colours[2][4] = {};
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 3; ++c)
                colours[i][c] = s.Color[i][c] * s.Weights[i][0];
        glProgramUniform4fv(sunProgram, glGetUniformLocation(sunProgram, "S"), 2, &dirs[0][0]);
        glProgramUniform4fv(sunProgram, glGetUniformLocation(sunProgram, "C"), 2, &colours[0][0]);
        glProgramUniform4fv(sunProgram, glGetUniformLocation(sunProgram, "E"), 1, s.EnvColor);
        glVertexArrayVertexBuffer(vao, 0, screenQuad, 0, 32);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
};
} // namespace bench
