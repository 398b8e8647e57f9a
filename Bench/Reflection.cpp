// The view's mirror pass on each render device: a water surface whose
// reflect list holds 24 textured boxes, drawn mirrored (with the oblique
// near plane) into the quarter-size reflection target with its depth, then
// blurred in place through the work target. Beside it a raw-GL baseline in
// the same context doing the same work: the same 24 boxes, one draw each,
// textured and lit by an ambient term, into a quarter-size colour and depth
// target cleared first, through the mirrored view-projection with the same
// oblique plane, then two 13-tap blur passes through a second target.
// Each frame ends with glFinish; neither side clears or shows the window's
// frame.
//
// "cpu_ms" is the process CPU time per frame (the software rasteriser's
// threads included). "EngineOverRaw" draws a baseline frame and an engine
// frame in turn: "xRawGL" = the engine's CPU time over the baseline's,
// "xRawGLwall" the ratio of wall-clock times.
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
#include <map>
#include <memory>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/ViewReflection.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Water/WaterSurface.h"
#include "World/World.h"

namespace
{
using bench::Program;
int W = 800, H = 600;
constexpr int kBoxes = 24;
const Vector kEye(0, 4, -8);

// Box i: 1.5 wide, standing on the water in rows of six.
void BoxCorners(int i, Vector& lo, Vector& hi)
{
    const float x = float(i % 6) * 3.0f - 7.5f, z = float(i / 6) * 3.0f + 2.0f;
    lo = Vector(x, 0.5f, z);
    hi = Vector(x + 1.5f, 2.0f + float(i % 3), z + 1.5f);
}

// The corners and the 36 indices of a closed box facing out.
void BoxGeometry(Vector const& lo, Vector const& hi, std::vector<Vector>& p, std::vector<uint16_t>& tris)
{
    p.clear();
    tris.clear();
    for (int c = 0; c < 8; ++c)
        p.push_back(Vector((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z));
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const Vector centre = (lo + hi) * 0.5f;
    for (auto const& f : faces)
        for (int t = 0; t < 2; ++t)
        {
            int a = f[0], b = f[1 + t], c = f[2 + t];
            const Vector front = Cross(p[b] - p[a], p[c] - p[a]);
            if (Dot(front, (p[a] + p[b] + p[c]) * (1.0f / 3.0f) - centre) < 0)
                std::swap(b, c);
            tris.insert(tris.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
        }
}

WorldMesh* MakeMesh(char const* name, std::vector<Vector> const& points, std::vector<uint16_t> const& tris)
{
    auto* m = new WorldMesh;
    m->SetName(String(name));
    for (Vector const& p : points)
        m->vertices.Add(MeshVertex(p, Vector(0, 1, 0), TexCoord(p.x, p.z)));
    for (uint16_t i : tris)
        m->indices.Add(i);
    m->Flags |= WorldMesh::FlagNTU;
    Submesh sub;
    sub.firstIndex = 0;
    sub.primitiveCount = int32_t(tris.size() / 3);
    sub.colorLayer.name = String("stone");
    m->submeshes.Add(sub);
    m->RecomputeBox();
    m->Init();
    return m;
}

struct RawMirror;

struct Scene : bench::DeviceScene<RawMirror>
{
    View* view = nullptr;
    World* world = nullptr;
    WorldMesh* water = nullptr;

    explicit Scene(int type)
    {
        if (!bench::StartGraphics(graphics, type, W, H, this))
            return;
        RenderDevice* d = graphics->device;
        if (!graphics->deferred || !graphics->deferred->reflectionTarget)
            return;
        world = new World;
        GEngine->world = world;
        world->FarClipDistance = 100.0f;
        world->defaultEnvironment.ambient = Color(0xFFFFFFFFu);
        for (Light& l : world->defaultEnvironment.dirLights)
            l.intensity = 0.0f;
        world->blender.Reset();
        view = graphics->CreateView();
        view->Init();
        view->Flags = View::InitFlags & ~View::FlagSkyDrawn;
        graphics->SetViewAsActive(view);
        view->world = world;
        view->scene->world = world;
        view->camera.Position = kEye;
        view->camera.ViewMatrix.SetLookAt(kEye, Vector(0, 0, 4), Vector(0, 1, 0));
        Viewport& vp = view->MainViewport;
        vp.Width = vp.FullWidth = W;
        vp.Height = vp.FullHeight = H;
        vp.FieldOfView = 90.0f;
        vp.FarPlane = 100.0f;
        vp.Update(view->camera);
        vp.SetCameraToScreen(1.0f);
        vp.Update(view->camera);
        view->ReflectionWidth = graphics->deferred->reflectionTarget->Width;
        view->ReflectionHeight = graphics->deferred->reflectionTarget->Height;
        screen.Width = screen.FullWidth = W;
        screen.Height = screen.FullHeight = H;
        screen.ClearFlags = 0;

        auto add = [&](WorldMesh* m) {
            world->AddEntity(m);
            world->MeshesTableToSlotAdd(m);
            m->RenderInitialize(d, graphics->materials, "");
        };
        water = MakeMesh("bench_water", {Vector(-30, 0, -30), Vector(30, 0, -30), Vector(30, 0, 30), Vector(-30, 0, 30)},
                         {0, 2, 1, 0, 3, 2});
        water->water = std::make_unique<TWater>();
        water->ownWater = 1;
        water->water->value[ReflectionSlots::ClipOffset] = 0.0f;
        water->water->value[ReflectionSlots::BoxHalfSize] = 100.0f;
        water->water->value[ReflectionSlots::DynamicDistance] = 0.0f;
        add(water);
        std::vector<Vector> p;
        std::vector<uint16_t> tris;
        for (int i = 0; i < kBoxes; ++i)
        {
            Vector lo, hi;
            BoxCorners(i, lo, hi);
            BoxGeometry(lo, hi, p, tris);
            WorldMesh* box = MakeMesh("bench_box", p, tris);
            add(box);
            water->water->reflectList.Add(box);
        }
        // One walk records the water as the mirror.
        if (!d->Lock(&screen))
            return;
        view->scene->Occlude(false, false);
        d->Unlock();
        ok = view->scene->reflectiveCount > 0 && water->reflect != 0;
    }
    ~Scene();

    // The pass inside the device's frame lock, which sets the device up
    // for a frame (its viewport, its record of bound shaders). The lock
    // clears nothing and the frame is never shown: clearing the window's
    // back buffer and showing it (the second device shows the frame in
    // Unlock) are the frame's work, not the mirror's, and the baseline does
    // neither.
    void Frame()
    {
        RenderDevice* d = graphics->device;
        d->Lock(&screen);
        view->PrepareReflectionMap();
        glFinish();
    }
};

// ---------------------------------------------------------------- raw GL

// The same boxes, the mirrored matrix and the blur written against OpenGL.
struct RawMirror
{
    GLuint colour[2] = {}, depth = 0, fbos[2] = {}, texture = 0, vbo = 0, ibo = 0, vao = 0, empty = 0;
    GLuint boxes = 0, blur = 0;
    int w = 0, h = 0;
    float mvp[16] = {};

    explicit RawMirror(Viewport const& main)
    {
        w = W / 4;
        h = H / 4;
        glCreateTextures(GL_TEXTURE_2D, 2, colour);
        for (GLuint t : colour)
        {
            glTextureStorage2D(t, 1, GL_RGBA8, w, h);
            glTextureParameteri(t, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(t, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTextureParameteri(t, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(t, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glCreateRenderbuffers(1, &depth);
        glNamedRenderbufferStorage(depth, GL_DEPTH24_STENCIL8, w, h);
        glCreateFramebuffers(2, fbos);
        for (int i = 0; i < 2; ++i)
            glNamedFramebufferTexture(fbos[i], GL_COLOR_ATTACHMENT0, colour[i], 0);
        glNamedFramebufferRenderbuffer(fbos[0], GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, 4, 4);
        const std::vector<uint8_t> grey(64, 180);
        glTextureSubImage2D(texture, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
        // The boxes' vertices (position, texture coordinates) and indices.
        std::vector<float> v;
        std::vector<uint16_t> idx;
        std::vector<Vector> p;
        std::vector<uint16_t> tris;
        for (int i = 0; i < kBoxes; ++i)
        {
            Vector lo, hi;
            BoxCorners(i, lo, hi);
            BoxGeometry(lo, hi, p, tris);
            for (Vector const& q : p)
                v.insert(v.end(), {q.x, q.y, q.z, q.x, q.z});
            for (uint16_t t : tris)
                idx.push_back(uint16_t(t + i * 8));
        }
        glCreateBuffers(1, &vbo);
        glNamedBufferStorage(vbo, GLsizeiptr(v.size() * sizeof(float)), v.data(), 0);
        glCreateBuffers(1, &ibo);
        glNamedBufferStorage(ibo, GLsizeiptr(idx.size() * 2), idx.data(), 0);
        glCreateVertexArrays(1, &vao);
        glVertexArrayVertexBuffer(vao, 0, vbo, 0, 5 * sizeof(float));
        glVertexArrayElementBuffer(vao, ibo);
        glEnableVertexArrayAttrib(vao, 0);
        glEnableVertexArrayAttrib(vao, 1);
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, 3 * sizeof(float));
        glVertexArrayAttribBinding(vao, 0, 0);
        glVertexArrayAttribBinding(vao, 1, 0);
        glCreateVertexArrays(1, &empty);
        boxes = Program("#version 450\nlayout(location=0) in vec3 P; layout(location=1) in vec2 T; uniform mat4 M;"
                        "out vec2 t; void main(){t=T; gl_Position=vec4(P,1)*M;}",
                        "#version 450\nuniform sampler2D S0; uniform vec4 A; in vec2 t; layout(location=0) out vec4 o;"
                        "void main(){o=vec4(texture(S0,t).rgb*A.rgb,1);}");
        blur = Program("#version 450\nvoid main(){vec2 p=vec2(gl_VertexID&1,gl_VertexID>>1)*2.0-1.0;"
                       "gl_Position=vec4(p,0,1);}",
                       "#version 450\nuniform sampler2D S0; uniform vec4 K; layout(location=0) out vec4 o;"
                       "void main(){vec2 u=gl_FragCoord.xy/vec2(textureSize(S0,0)); vec3 c=texture(S0,u).rgb*0.4;"
                       "for(int i=1;i<7;++i)c+=(texture(S0,u+K.xy*float(i)).rgb+texture(S0,u-K.xy*float(i)).rgb)"
                       "*(0.3/float(i*i));o=vec4(c,1);}");
        // The mirrored view-projection with the oblique near plane, as the
        // engine's pass makes it (row vectors; uploaded as rows).
        const Plane water(0, 1, 0, 0);
        Matrix flip;
        flip.SetIdentity();
        flip.m[1][1] = -1.0f;
        Viewport v2 = main;
        v2.Width = v2.FullWidth = w;
        v2.Height = v2.FullHeight = h;
        v2.ViewMatrix = ReflectionMatrix(water) * main.ViewMatrix * flip;
        v2.PostProjection.SetIdentity();
        v2.SetCameraToScreen(1.0f);
        v2.PostProjection = ObliqueClipMatrix(water, 0.0f, v2.WorldToScreen);
        v2.SetCameraToScreen(1.0f);
        const Matrix m = v2.WorldToScreen;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                mvp[r * 4 + c] = m.m[r][c];
    }


    void Frame()
    {
        bench::SavedGLState saved;
        glBindFramebuffer(GL_FRAMEBUFFER, fbos[0]);
        glViewport(0, 0, w, h);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glUseProgram(boxes);
        glProgramUniformMatrix4fv(boxes, glGetUniformLocation(boxes, "M"), 1, GL_FALSE, mvp);
        glProgramUniform4f(boxes, glGetUniformLocation(boxes, "A"), 1, 1, 1, 1);
        glBindTextureUnit(0, texture);
        glBindVertexArray(vao);
        for (int i = 0; i < kBoxes; ++i)
            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, reinterpret_cast<void*>(uintptr_t(i * 36 * 2)));
        glDisable(GL_DEPTH_TEST);
        glBindVertexArray(empty);
        glUseProgram(blur);
        const GLint k = glGetUniformLocation(blur, "K");
        glBindFramebuffer(GL_FRAMEBUFFER, fbos[1]);
        glProgramUniform4f(blur, k, 1.25f / float(w), 0, 0, 0);
        glBindTextureUnit(0, colour[0]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindFramebuffer(GL_FRAMEBUFFER, fbos[0]);
        glProgramUniform4f(blur, k, 0, 1.25f / float(h), 0, 0);
        glBindTextureUnit(0, colour[1]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        saved.Restore();
        glFinish();
    }

    ~RawMirror()
    {
        glDeleteTextures(2, colour);
        glDeleteTextures(1, &texture);
        glDeleteRenderbuffers(1, &depth);
        glDeleteFramebuffers(2, fbos);
        glDeleteBuffers(1, &vbo);
        glDeleteBuffers(1, &ibo);
        glDeleteVertexArrays(1, &vao);
        glDeleteVertexArrays(1, &empty);
        glDeleteProgram(boxes);
        glDeleteProgram(blur);
    }
};

Scene* Ready(benchmark::State& state)
{
    return bench::ReadyScene<Scene>(state, "no device, deferred renderer or reflection target",
                                    [](Scene& s) { return new RawMirror(s.view->MainViewport); });
}

void RawMirrorPass(benchmark::State& state)
{
    Scene* scene = Ready(state);
    if (!scene)
        return;
    scene->raw->Frame();
    bench::TimeFrames(state, [&] { scene->raw->Frame(); });
}

void EngineMirrorPass(benchmark::State& state)
{
    Scene* scene = Ready(state);
    if (!scene)
        return;
    scene->Frame();
    bench::TimeFrames(state, [&] { scene->Frame(); });
}

void MirrorEngineOverRaw(benchmark::State& state)
{
    Scene* scene = Ready(state);
    if (!scene)
        return;
    scene->raw->Frame();
    scene->Frame();
    bench::TimeEngineOverRaw(
        state, [&] { scene->raw->Frame(); }, [&] { scene->Frame(); });
}

Scene::~Scene()
{
    delete raw;
    if (world)
    {
        world->Release(nullptr);
        GEngine->world = nullptr;
        delete world;
    }
    WaterSurfaceManager::DestroyInstance();
    bench::StopGraphics(graphics);
}

const bool GRegistered = [] {
    for (int type : {1, 2})
    {
        using Run = void (*)(benchmark::State&);
        const std::pair<char const*, Run> runs[3] = {{"RawMirrorPass", RawMirrorPass},
                                                     {"EngineMirrorPass", EngineMirrorPass},
                                                     {"MirrorEngineOverRaw", MirrorEngineOverRaw}};
        for (auto const& [name, run] : runs)
            benchmark::RegisterBenchmark(name, run)->Arg(type)->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace

GH_BENCH_PEER(EngineMirrorPass, RawMirrorPass);
