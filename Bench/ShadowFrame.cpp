// A frame of the sample scene at shadow level 3 on each render device: a
// floor with four boxes on it, lit by the ambient colour, the sun (its
// 2048 x 2048 shadow map, the boxes casting) and four point lights that
// cast cube shadows (six 800 x 800 faces each, the camera inside every
// light's range so that it sees every face), drawn through the world view.
// Beside it, a raw-GL baseline in the same context does the same work: the
// sun's depth pass into a 2048 x 2048 float target with its depth buffer,
// the G-buffer fill and the floor and boxes into the same four targets, the
// colour target cleared, the sun over the whole screen with its shadow map,
// then for each light its six faces into an 800 x 800 float cube (the depth
// along the face's axis over its far distance) and one additive sphere draw
// sampling it, then the frame copied to the window and shown. Each frame
// ends with glFinish, so all of them measure the rasteriser's work. The
// baseline sets its own winding and samples with its textures' own
// parameters (the device's sampler objects unbound), so it draws the same
// frame in either device's context; its untimed first frame checks that
// each light drew.
// That baseline copies its light target straight to the window, where the
// engine's frame runs its final pass after the lights: the fog pass's copy
// (no fog), the bloom chain at a quarter of the size (a 4 x 4 mean, its
// bright part, a seven-weight blur each way), the frame composed with it
// and drawn into the cleared window. "RawShadowFinalPasses" is the baseline
// with those passes, the fair peer; "EngineOverRawFinalPasses" times it and
// the engine's frame in turn. The first baseline stays as its own row.
//
// "cpu_ms" is the process CPU time per frame (the software rasteriser's
// threads included). "EngineOverRaw" draws a baseline frame and an engine
// frame in turn, so both see the same machine load: "xRawGL" = the engine's
// CPU time over the baseline's (goal: at most 1.3), "xRawGLwall" the ratio
// of wall-clock times. "faces" is the cube faces the engine drew in its
// last frame, "shadowed" its shadowed lights.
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
#include <ctime>
#include <map>
#include <vector>

#include "../Tests/World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Core/Geometry/Vertex.h"
#include "Entities/Light.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/SphereTree.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "Render/Scene/WorldMeshPass.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Render/Shadows/ShadowSystem.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
using bench::Program;
int W = 800, H = 600;

constexpr int kSunMap = 2048;
constexpr int kCube = EntityShadowRenderer::CubeSize;
constexpr float kRange = 20.0f;
const Vector kLights[4] = {Vector(-3, 3, -3), Vector(3, 3, -3), Vector(-3, 3, 3), Vector(3, 3, 3)};
// The boxes standing on the floor (low and high corners).
const Vector kBoxes[4][2] = {{Vector(-6, 0, -1), Vector(-4, 1.5f, 1)},
                             {Vector(4, 0, -1), Vector(6, 1.5f, 1)},
                             {Vector(-1, 0, -6), Vector(1, 2.0f, -4)},
                             {Vector(-1, 0, 4), Vector(1, 2.0f, 6)}};

struct RawGL;

struct Scene : bench::DeviceScene<RawGL>
{
    World* world = nullptr;
    View* view = nullptr;

    explicit Scene(int type)
    {
        GScript.Init();
        GScript.DoString("Cfg = { Shadows = 3 }");
        if (!bench::StartGraphics(graphics, type, W, H, this))
            return;
        screen.Width = screen.FullWidth = W;
        screen.Height = screen.FullHeight = H;
        screen.ClearFlags = Viewport::ClearColorBuffer | Viewport::ClearDepthBuffer;
        screen.ClearColor = 0xFF000000u;
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
        if (!graphics->shadowSystem || !graphics->entityShadows || !graphics->shadowSystem->GetShadowMap(0))
        {
            std::fprintf(stderr, "device %d: no shadow maps at level 3\n", type);
            return;
        }

        GFileManager::SetQuiet(true);
        world = new World;
        GEngine->world = world;
        world->AddEntity(worldtest::MakeBox("floor", Vector(-50, -1, -50), Vector(50, 0, 50)));
        std::vector<WorldMesh*> boxes;
        for (auto const& b : kBoxes)
        {
            WorldMesh* box = worldtest::MakeBox("box", b[0], b[1]);
            world->AddEntity(box);
            boxes.push_back(box);
        }
        Environment& env = world->defaultEnvironment;
        env.ambient = Color(0xFF303030u);
        for (Light& l : env.dirLights)
            l.intensity = 0.0f;
        env.dirLights[0].SetDirection(Vector(-0.5f, -0.8660254f, 0));
        env.dirLights[0].color = Color(0xFFFFFFFFu);
        env.dirLights[0].intensity = 1.0f;
        world->blender.Reset();
        for (int i = 0; i < 4; ++i)
        {
            auto* light = static_cast<Light*>(world->CreateEntity(EntityKindLight, "", "lamp", 1.0f, false, -1));
            if (!light)
                return;
            light->SetType(Light::TypePoint);
            light->color = Color(i & 1 ? 0xFFFFC080u : 0xFF80C0FFu);
            light->intensity = 1.0f;
            light->SetRadius(kRange);
            light->SetCastShadow(true);
            light->SetPosition(kLights[i]);
            world->AddEntity(light);
        }
        // Straight down from 12 units, with the game camera's handedness.
        Viewport& v = view->MainViewport;
        v = Viewport();
        v.Width = v.FullWidth = W;
        v.Height = v.FullHeight = H;
        v.FieldOfView = 90.0f;
        v.NearPlane = 0.1f;
        v.FarPlane = 100.0f;
        v.ViewMatrix.SetLookAt(Vector(0, 12, 0), Vector(0, 0, 0), Vector(0, 0, 1));
        for (int row = 0; row < 4; ++row)
            v.ViewMatrix.m[row][0] = -v.ViewMatrix.m[row][0];
        v.EyePosition = Vector(0, 12, 0);
        v.SetCameraToScreen(1.0f);
        view->Init();
        view->world = world;
        view->scene->world = world;
        view->MainViewport = v;
        view->MainViewport.ViewFrustum.SetFromMatrix(view->MainViewport.WorldToScreen);
        // The boxes cast: the sun finds them in the scene, the lights in the
        // view's tree of casters.
        for (size_t i = 0; i < boxes.size(); ++i)
        {
            WorldMesh* box = boxes[i];
            box->EnableShadow(true, false);
            const Vector lo = kBoxes[i][0], hi = kBoxes[i][1];
            box->shadowHandle = view->sphereTree->CreateHandle(box, (lo + hi) * 0.5f, (hi - lo).Length() * 0.5f);
        }
        view->sphereTree->Process();
        ok = true;
    }
    ~Scene();

    void Frame()
    {
        RenderDevice* d = graphics->device;
        view->scene->Occlude(true, false);
        graphics->shadowSystem->Render(*view->scene);
        d->Lock(&screen);
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        d->Unlock();
        d->Present(nullptr);
        glFinish();
    }
};

// ---------------------------------------------------------------- raw GL

// Position and normal of each corner of each triangle.
void AddBox(std::vector<float>& out, Vector const& lo, Vector const& hi)
{
    const float x[2] = {lo.x, hi.x}, y[2] = {lo.y, hi.y}, z[2] = {lo.z, hi.z};
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side)
        {
            float n[3] = {0, 0, 0};
            n[axis] = side ? 1.0f : -1.0f;
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            const int order[6] = {0, 1, 2, 0, 2, 3};
            for (int k : order)
            {
                float p[3];
                p[axis] = side ? (axis == 0 ? x[1] : axis == 1 ? y[1] : z[1]) : (axis == 0 ? x[0] : axis == 1 ? y[0] : z[0]);
                const float* range[3] = {x, y, z};
                p[u] = range[u][int(corners[k][0])];
                p[v] = range[v][int(corners[k][1])];
                out.insert(out.end(), {p[0], p[1], p[2], n[0], n[1], n[2]});
            }
        }
}

struct RawGL : bench::RawDeferredTargets
{
    GLuint fill = 0, gpass = 0, sunProgram = 0, lightProgram = 0, depthProgram = 0;
    GLuint sunFbo = 0, sunMap = 0, cubeFbo = 0, cube = 0, vao = 0, screenQuad = 0, floorBuffer = 0, casterBuffer = 0;
    GLsizei floorCount = 0, casterCount = 0;
    WindowHandle window = nullptr;
    // The final passes (RawShadowFinalPasses): the fog pass's copy with no
    // fog, the bloom chain at a quarter of the size, the composed frame and
    // the window.
    GLuint scratch = 0, frame = 0, quarter[3] = {}, scratchFbo = 0, frameFbo = 0, quarterFbo[3] = {};
    GLuint copyProgram = 0, downProgram = 0, brightProgram = 0, blurProgram = 0, composeProgram = 0;
    // Set for a warm-up frame: each light's sphere draw counts the samples
    // it passed, and the fewest of the four is kept.
    bool countLights = false;
    GLuint lightQuery = 0;
    GLuint64 fewestLightSamples = 0;

    explicit RawGL(WindowHandle shown) : window(shown)
    {
        MakeTargets(W, H);

        // The sun's map: a float target with its own depth buffer.
        glCreateTextures(GL_TEXTURE_2D, 1, &sunMap);
        glTextureStorage2D(sunMap, 1, GL_R32F, kSunMap, kSunMap);
        glTextureParameteri(sunMap, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(sunMap, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTextureParameteri(sunMap, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(sunMap, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        GLuint sunDepth = 0;
        glCreateRenderbuffers(1, &sunDepth);
        glNamedRenderbufferStorage(sunDepth, GL_DEPTH_COMPONENT24, kSunMap, kSunMap);
        glCreateFramebuffers(1, &sunFbo);
        glNamedFramebufferTexture(sunFbo, GL_COLOR_ATTACHMENT0, sunMap, 0);
        glNamedFramebufferRenderbuffer(sunFbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sunDepth);
        // The lights' cube, one face at a time, with one depth buffer.
        glCreateTextures(GL_TEXTURE_CUBE_MAP, 1, &cube);
        glTextureStorage2D(cube, 1, GL_R32F, kCube, kCube);
        glTextureParameteri(cube, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(cube, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        GLuint cubeDepth = 0;
        glCreateRenderbuffers(1, &cubeDepth);
        glNamedRenderbufferStorage(cubeDepth, GL_DEPTH_COMPONENT24, kCube, kCube);
        glCreateFramebuffers(1, &cubeFbo);
        glNamedFramebufferRenderbuffer(cubeFbo, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, cubeDepth);

        fill = Program("#version 450\nlayout(location=0) in vec3 P; void main(){gl_Position=vec4(P.xy,0,1);}",
                       "#version 450\nlayout(location=0) out vec4 a; layout(location=1) out vec4 b;"
                       "layout(location=2) out vec4 c; layout(location=3) out vec4 d;"
                       "void main(){a=vec4(0);b=vec4(0);c=vec4(0);d=vec4(9999,0,0,0);}");
        // The meshes' grey albedo, view-space normal and depth.
        gpass = Program("#version 450\nuniform mat4 M; uniform mat4 V; layout(location=0) in vec3 P;"
                        "layout(location=1) in vec3 N; out vec3 n; out float z;"
                        "void main(){gl_Position=M*vec4(P,1);n=mat3(V)*N;z=(V*vec4(P,1)).z;}",
                        "#version 450\nin vec3 n; in float z;"
                        "layout(location=0) out vec4 a; layout(location=1) out vec4 b; layout(location=2) out vec4 c;"
                        "layout(location=3) out vec4 d; void main(){a=vec4(normalize(n)*0.5+0.5,0);"
                        "b=vec4(0.5,0.5,0.5,1);c=vec4(0);d=vec4(z,0,0,1);}");
        // A caster's depth: along the face's axis over its far distance (the
        // cube), or the clip depth (the sun).
        depthProgram = Program("#version 450\nuniform mat4 M; uniform mat4 V; uniform float F; layout(location=0) in vec3 P;"
                               "out float z; void main(){gl_Position=M*vec4(P,1);"
                               "z=F>0.0?(V*vec4(P,1)).z/F:gl_Position.z/gl_Position.w;}",
                               "#version 450\nin float z; layout(location=0) out vec4 o; void main(){o=vec4(z);}");
        // The ambient colour and the sun over the whole screen, the surface's
        // world position from its view-space depth, its shadow from the map.
        sunProgram = Program(
            "#version 450\nlayout(location=0) in vec3 P; void main(){gl_Position=vec4(P.xy,0,1);}",
            "#version 450\nuniform sampler2D N; uniform sampler2D A; uniform sampler2D D; uniform sampler2D S;"
            "uniform mat4 I; uniform mat4 L; uniform vec4 R; uniform vec4 Dir; uniform vec4 C; uniform vec4 E;"
            "layout(location=0) out vec4 o; void main(){ivec2 p=ivec2(gl_FragCoord.xy);"
            "float d=texelFetch(D,p,0).r; if(d>9000.0){o=vec4(0);return;} vec2 c=gl_FragCoord.xy*R.xy*2-1;"
            "vec4 w=I*vec4(c.x/R.z*d,c.y/R.w*d,d,1); vec4 s=L*w; s/=s.w;"
            "float lit=texture(S,s.xy*0.5+0.5).r+0.002<s.z?0.0:1.0; vec3 n=normalize(texelFetch(N,p,0).rgb*2-1);"
            "o=vec4(texelFetch(A,p,0).rgb*(E.rgb+lit*max(dot(n,Dir.xyz),0)*C.rgb),0);}");
        // A light: its sphere, the surface from its depth, the cube's depth
        // along the major axis towards the surface.
        lightProgram = Program(
            "#version 450\nuniform mat4 M; uniform mat4 V; uniform vec4 L; layout(location=0) in vec3 P; out vec4 v;"
            "void main(){vec4 w=vec4(P*L.w+L.xyz,1);gl_Position=M*w;v=V*w;}",
            "#version 450\nuniform sampler2D N; uniform sampler2D A; uniform sampler2D D; uniform samplerCube S;"
            "uniform mat4 I; uniform vec4 L; uniform vec4 Q; uniform vec4 C; in vec4 v; layout(location=0) out vec4 o;"
            "void main(){ivec2 p=ivec2(gl_FragCoord.xy); float d=texelFetch(D,p,0).r; if(d>9000.0) discard;"
            "vec3 sv=v.xyz/v.z*d; vec3 l=Q.xyz-sv; float r=length(l); float a=clamp(1-r/L.w,0,1); if(a<=0.0) discard;"
            "vec3 t=(I*vec4(sv,1)).xyz-L.xyz; vec3 m=abs(t); float axis=max(m.x,max(m.y,m.z))/(L.w+0.1);"
            "if(texture(S,t).r+0.002<axis) discard; vec3 n=normalize(texelFetch(N,p,0).rgb*2-1);"
            "o=vec4(texelFetch(A,p,0).rgb*C.rgb*(max(dot(n,l/max(r,1e-5)),0)*a),0);}");

        glCreateVertexArrays(1, &vao);
        glEnableVertexArrayAttrib(vao, 0);
        glEnableVertexArrayAttrib(vao, 1);
        glVertexArrayAttribFormat(vao, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribFormat(vao, 1, 3, GL_FLOAT, GL_FALSE, 12);
        glVertexArrayAttribBinding(vao, 0, 0);
        glVertexArrayAttribBinding(vao, 1, 0);
        const float screen[4][6] = {{-1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {-1, -1, 0, 0, 0, 0}, {1, -1, 0, 0, 0, 0}};
        glCreateBuffers(1, &screenQuad);
        glNamedBufferStorage(screenQuad, sizeof(screen), screen, 0);
        std::vector<float> v;
        AddBox(v, Vector(-50, -1, -50), Vector(50, 0, 50));
        glCreateBuffers(1, &floorBuffer);
        glNamedBufferStorage(floorBuffer, GLsizeiptr(v.size() * sizeof(float)), v.data(), 0);
        floorCount = GLsizei(v.size() / 6);
        v.clear();
        for (auto const& b : kBoxes)
            AddBox(v, b[0], b[1]);
        glCreateBuffers(1, &casterBuffer);
        glNamedBufferStorage(casterBuffer, GLsizeiptr(v.size() * sizeof(float)), v.data(), 0);
        casterCount = GLsizei(v.size() / 6);
        MakeSphere();
        MakeFinalPasses();
    }

    void MakeFinalPasses()
    {
        auto target = [](GLuint& texture, GLuint& framebuffer, int w, int h) {
            glCreateTextures(GL_TEXTURE_2D, 1, &texture);
            glTextureStorage2D(texture, 1, GL_RGBA8, w, h);
            glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glCreateFramebuffers(1, &framebuffer);
            glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        };
        target(scratch, scratchFbo, W, H);
        target(frame, frameFbo, W, H);
        for (int i = 0; i < 3; ++i)
            target(quarter[i], quarterFbo[i], W / 4, H / 4);
        char const* quad = "#version 450\nlayout(location=0) in vec3 P; out vec2 t;"
                           "void main(){gl_Position=vec4(P.xy,0,1);t=P.xy*0.5+0.5;}";
        // A copy (uniform C scales it: the window's fade colour).
        copyProgram = Program(quad, "#version 450\nuniform sampler2D S; uniform vec4 C; in vec2 t;"
                                    "layout(location=0) out vec4 o; void main(){o=texture(S,t)*C;}");
        // Each quarter-size texel the mean of its 4 x 4 block.
        downProgram = Program(quad, "#version 450\nuniform sampler2D S; layout(location=0) out vec4 o;"
                                    "void main(){ivec2 b=ivec2(gl_FragCoord.xy)*4; ivec2 m=textureSize(S,0)-1;"
                                    "vec4 s=vec4(0); for(int y=0;y<4;++y) for(int x=0;x<4;++x)"
                                    "s+=texelFetch(S,min(b+ivec2(x,y),m),0); o=s/16.0;}");
        brightProgram = Program(quad, "#version 450\nuniform sampler2D S; in vec2 t; layout(location=0) out vec4 o;"
                                      "void main(){vec3 c=texture(S,t).rgb; float l=dot(c,vec3(0.3,0.6,0.11));"
                                      "o=vec4(c*(max(l-0.5,0.0)/max(l,1e-4)),1);}");
        // Seven weights, the centre once and six taps on both sides.
        blurProgram = Program(quad, "#version 450\nuniform sampler2D S; uniform vec2 D; uniform float K[7]; in vec2 t;"
                                    "layout(location=0) out vec4 o; void main(){vec3 s=texture(S,t).rgb*K[0];"
                                    "for(int i=1;i<7;++i) s+=(texture(S,t+D*float(i)).rgb+texture(S,t-D*float(i)).rgb)*K[i];"
                                    "o=vec4(s,1);}");
        composeProgram = Program(quad, "#version 450\nuniform sampler2D S; uniform sampler2D B; uniform vec4 C; in vec2 t;"
                                       "layout(location=0) out vec4 o; void main(){o=vec4(texture(S,t).rgb+texture(B,t).rgb*C.rgb,1);}");
        float k[7];
        float sum = 0;
        for (int i = 0; i < 7; ++i)
            sum += (k[i] = std::exp(-float(i * i) / 8.0f)) * (i ? 2.0f : 1.0f);
        for (float& w : k)
            w /= sum;
        glProgramUniform1fv(blurProgram, glGetUniformLocation(blurProgram, "K"), 7, k);
        glProgramUniform4f(copyProgram, glGetUniformLocation(copyProgram, "C"), 1, 1, 1, 1);
        glProgramUniform4f(composeProgram, glGetUniformLocation(composeProgram, "C"), 1, 1, 1, 1);
    }

    void FullScreen(GLuint program, GLuint target, int w, int h, GLuint source, GLuint second = 0)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, target);
        glViewport(0, 0, w, h);
        glBindTextureUnit(0, source);
        if (second)
            glBindTextureUnit(1, second);
        glUseProgram(program);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // What the frame does after its lights, as the engine's final pass
    // does it with no fog and no screen effects: the light target copied
    // (the fog pass), a quarter-size copy, its bright part and a blur each
    // way (the bloom term), the frame composed with it, and that frame drawn
    // into the window (cleared first, as the engine's screen is), shown and
    // finished.
    void FinalPasses()
    {
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glVertexArrayElementBuffer(vao, 0);
        glVertexArrayVertexBuffer(vao, 0, screenQuad, 0, 24);
        glProgramUniform1i(composeProgram, glGetUniformLocation(composeProgram, "B"), 1);
        FullScreen(copyProgram, scratchFbo, W, H, targets[4]);
        FullScreen(downProgram, quarterFbo[0], W / 4, H / 4, scratch);
        FullScreen(brightProgram, quarterFbo[1], W / 4, H / 4, quarter[0]);
        const GLint d = glGetUniformLocation(blurProgram, "D");
        glProgramUniform2f(blurProgram, d, 4.0f / float(W), 0.0f);
        FullScreen(blurProgram, quarterFbo[2], W / 4, H / 4, quarter[1]);
        glProgramUniform2f(blurProgram, d, 0.0f, 4.0f / float(H));
        FullScreen(blurProgram, quarterFbo[1], W / 4, H / 4, quarter[2]);
        FullScreen(composeProgram, frameFbo, W, H, scratch, quarter[1]);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, W, H);
        glDepthMask(GL_TRUE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDepthMask(GL_FALSE);
        FullScreen(copyProgram, 0, W, H, frame);
        SwapPlatformGLWindow(window);
        glFinish();
    }


    void DrawMeshes(GLuint program, bool floor)
    {
        glUseProgram(program);
        if (floor)
        {
            glVertexArrayVertexBuffer(vao, 0, floorBuffer, 0, 24);
            glDrawArrays(GL_TRIANGLES, 0, floorCount);
        }
        glVertexArrayVertexBuffer(vao, 0, casterBuffer, 0, 24);
        glDrawArrays(GL_TRIANGLES, 0, casterCount);
    }

    // finalPasses: the engine's final pass after the lights (FinalPasses)
    // in place of the light target's copy to the window.
    void Frame(Scene const& scene, bool finalPasses = false)
    {
        bench::SavedGLState saved;
        // The device's sampler objects on these units would override the
        // baseline's own filtering and comparison.
        for (GLuint unit = 0; unit < GLuint(bench::SavedGLState::kUnits); ++unit)
            glBindSampler(unit, 0);
        Viewport const& view = scene.view->MainViewport;
        const Matrix vp = view.WorldToScreen;
        const Matrix v = view.ViewMatrix;
        const Matrix iv = v.Inverse();
        ShadowSystem* sunSystem = scene.graphics->shadowSystem;
        const Matrix sunMatrix = *sunSystem->GetLightMatrix(0);
        glBindVertexArray(vao);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glClearColor(1, 1, 1, 1);
        const GLint depthM = glGetUniformLocation(depthProgram, "M"), depthV = glGetUniformLocation(depthProgram, "V"),
                    depthF = glGetUniformLocation(depthProgram, "F");

        // The sun's depth pass.
        glBindFramebuffer(GL_FRAMEBUFFER, sunFbo);
        glViewport(0, 0, kSunMap, kSunMap);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glProgramUniformMatrix4fv(depthProgram, depthM, 1, GL_FALSE, &sunMatrix.m[0][0]);
        glProgramUniform1f(depthProgram, depthF, 0.0f);
        DrawMeshes(depthProgram, false);

        // The G-buffer.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, W, H);
        glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glVertexArrayVertexBuffer(vao, 0, screenQuad, 0, 24);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(fill);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glEnable(GL_DEPTH_TEST);
        glProgramUniformMatrix4fv(gpass, glGetUniformLocation(gpass, "M"), 1, GL_FALSE, &vp.m[0][0]);
        glProgramUniformMatrix4fv(gpass, glGetUniformLocation(gpass, "V"), 1, GL_FALSE, &v.m[0][0]);
        DrawMeshes(gpass, true);

        // The lights.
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
        glBindTextureUnit(3, sunMap);
        {
            glProgramUniform1i(sunProgram, glGetUniformLocation(sunProgram, "N"), 0);
            glProgramUniform1i(sunProgram, glGetUniformLocation(sunProgram, "A"), 1);
            glProgramUniform1i(sunProgram, glGetUniformLocation(sunProgram, "D"), 2);
            glProgramUniform1i(sunProgram, glGetUniformLocation(sunProgram, "S"), 3);
            glProgramUniformMatrix4fv(sunProgram, glGetUniformLocation(sunProgram, "I"), 1, GL_FALSE, &iv.m[0][0]);
            glProgramUniformMatrix4fv(sunProgram, glGetUniformLocation(sunProgram, "L"), 1, GL_FALSE,
                                      &sunMatrix.m[0][0]);
            const Matrix p = view.ProjectionMatrix;
            glProgramUniform4f(sunProgram, glGetUniformLocation(sunProgram, "R"), 1.0f / float(W), 1.0f / float(H),
                               p.m[0][0], p.m[1][1]);
            const Vector d(0.5f, 0.8660254f, 0.0f);
            const Vector dv(d.x * v.m[0][0] + d.y * v.m[1][0] + d.z * v.m[2][0],
                            d.x * v.m[0][1] + d.y * v.m[1][1] + d.z * v.m[2][1],
                            d.x * v.m[0][2] + d.y * v.m[1][2] + d.z * v.m[2][2]);
            glProgramUniform4f(sunProgram, glGetUniformLocation(sunProgram, "Dir"), dv.x, dv.y, dv.z, 0);
            glProgramUniform4f(sunProgram, glGetUniformLocation(sunProgram, "C"), 1, 1, 1, 1);
            glProgramUniform4f(sunProgram, glGetUniformLocation(sunProgram, "E"), 0.19f, 0.19f, 0.19f, 1);
            glVertexArrayVertexBuffer(vao, 0, screenQuad, 0, 24);
            glUseProgram(sunProgram);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glBindTextureUnit(3, cube);
        glEnable(GL_CULL_FACE);
        // The camera is inside every sphere (the view is mirrored): the
        // spheres' far sides stay. The winding is set here, as the devices
        // leave different ones behind (with the second device's, every
        // sphere was culled and no light drawn).
        glCullFace(GL_BACK);
        glFrontFace(GL_CW);
        glUseProgram(lightProgram);
        glProgramUniform1i(lightProgram, glGetUniformLocation(lightProgram, "N"), 0);
        glProgramUniform1i(lightProgram, glGetUniformLocation(lightProgram, "A"), 1);
        glProgramUniform1i(lightProgram, glGetUniformLocation(lightProgram, "D"), 2);
        glProgramUniform1i(lightProgram, glGetUniformLocation(lightProgram, "S"), 3);
        glProgramUniformMatrix4fv(lightProgram, glGetUniformLocation(lightProgram, "M"), 1, GL_FALSE, &vp.m[0][0]);
        glProgramUniformMatrix4fv(lightProgram, glGetUniformLocation(lightProgram, "V"), 1, GL_FALSE, &v.m[0][0]);
        glProgramUniformMatrix4fv(lightProgram, glGetUniformLocation(lightProgram, "I"), 1, GL_FALSE, &iv.m[0][0]);
        const GLint at = glGetUniformLocation(lightProgram, "L"), viewAt = glGetUniformLocation(lightProgram, "Q"),
                    colourAt = glGetUniformLocation(lightProgram, "C");
        glVertexArrayVertexBuffer(vao, 0, sphere, 0, 32);
        glVertexArrayElementBuffer(vao, sphereIndices);
        for (int i = 0; i < 4; ++i)
        {
            // One cube serves the lights in turn: its six faces, then the
            // light's sphere.
            glBindFramebuffer(GL_FRAMEBUFFER, cubeFbo);
            glViewport(0, 0, kCube, kCube);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glClearColor(1, 1, 1, 1);
            glProgramUniform1f(depthProgram, depthF, kRange + 0.1f);
            glVertexArrayElementBuffer(vao, 0);
            for (int face = 0; face < 6; ++face)
            {
                Matrix faceView;
                const Matrix faceVp =
                    EntityShadowRenderer::FaceViewProjection(kLights[i], kRange, face, kCube, kCube, &faceView);
                glNamedFramebufferTextureLayer(cubeFbo, GL_COLOR_ATTACHMENT0, cube, 0, face);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                glProgramUniformMatrix4fv(depthProgram, depthM, 1, GL_FALSE, &faceVp.m[0][0]);
                glProgramUniformMatrix4fv(depthProgram, depthV, 1, GL_FALSE, &faceView.m[0][0]);
                DrawMeshes(depthProgram, false);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, light);
            glViewport(0, 0, W, H);
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glEnable(GL_CULL_FACE);
            glUseProgram(lightProgram);
            glVertexArrayVertexBuffer(vao, 0, sphere, 0, 32);
            glVertexArrayElementBuffer(vao, sphereIndices);
            const Vector q = kLights[i] * v;
            glProgramUniform4f(lightProgram, at, kLights[i].x, kLights[i].y, kLights[i].z, kRange);
            glProgramUniform4f(lightProgram, viewAt, q.x, q.y, q.z, 1.0f);
            glProgramUniform4f(lightProgram, colourAt, i & 1 ? 1.0f : 0.5f, 0.75f, i & 1 ? 0.5f : 1.0f, 1.0f);
            if (countLights)
            {
                if (!lightQuery)
                    glCreateQueries(GL_SAMPLES_PASSED, 1, &lightQuery);
                glBeginQuery(GL_SAMPLES_PASSED, lightQuery);
            }
            glDrawElements(GL_TRIANGLES, sphereIndexCount, GL_UNSIGNED_SHORT, nullptr);
            if (countLights)
            {
                glEndQuery(GL_SAMPLES_PASSED);
                GLuint64 samples = 0;
                glGetQueryObjectui64v(lightQuery, GL_QUERY_RESULT, &samples);
                if (i == 0 || samples < fewestLightSamples)
                    fewestLightSamples = samples;
            }
        }
        glVertexArrayElementBuffer(vao, 0);
        if (finalPasses)
            FinalPasses();
        else
            Show(window, W, H);
        saved.Restore();
    }
};


Scene* ReadyScene(benchmark::State& state)
{
    return bench::ReadyScene<Scene>(state, "no GL device with shadows", [](Scene& s) { return new RawGL(s.graphics->FullScreenHWND()); });
}

// Two engine frames first (the first finds the sun's casters and fits its
// map), then one baseline frame untimed (shader variants) that must raise
// no GL error and light the floor with each of its four lights; false, the
// run skipped, when it does not.
bool WarmUp(benchmark::State& state, Scene* scene, bool finalPasses)
{
    scene->Frame();
    scene->Frame();
    while (glGetError() != GL_NO_ERROR)
    {
    }
    scene->raw->countLights = true;
    scene->raw->Frame(*scene, finalPasses);
    scene->raw->countLights = false;
    if (glGetError() != GL_NO_ERROR)
    {
        state.SkipWithError("the baseline frame raised a GL error");
        return false;
    }
    if (scene->raw->fewestLightSamples == 0)
    {
        state.SkipWithError("a light of the baseline frame drew nothing");
        return false;
    }
    return true;
}

void RawShadowBaseline(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene || !WarmUp(state, scene, false))
        return;
    bench::TimeFrames(state, [&] { scene->raw->Frame(*scene); });
}

void EngineShadowFrame(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    scene->Frame();
    scene->Frame();
    if (char const* probe = std::getenv("GH_SHADOW_PROBE"))
        scene->graphics->device->SaveScreenshot(probe);
    bench::TimeFrames(state, [&] { scene->Frame(); });
    state.counters["draws"] = scene->graphics->device->FrameDrawCalls;
    state.counters["primitives"] = scene->graphics->device->FramePrimitives;
    state.counters["faces"] = scene->graphics->entityShadows->facesDrawn;
    state.counters["shadowed"] = scene->graphics->deferred->shadowedLightCount;
}

void EngineOverRawShadow(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene || !WarmUp(state, scene, false))
        return;
    bench::TimeEngineOverRaw(
        state, [&] { scene->raw->Frame(*scene); }, [&] { scene->Frame(); });
}

// The fair peer: the baseline's frame with the final pass the engine's
// frame runs after its lights (its fog pass with no fog, bloom chain,
// composition and the window's clear and copy), which the baseline above
// leaves out; it stays as its own row.
void RawShadowFinalPasses(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene || !WarmUp(state, scene, true))
        return;
    bench::TimeFrames(state, [&] { scene->raw->Frame(*scene, true); });
}

void EngineOverRawFinalPasses(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene || !WarmUp(state, scene, true))
        return;
    bench::TimeEngineOverRaw(
        state, [&] { scene->raw->Frame(*scene, true); }, [&] { scene->Frame(); });
}

Scene::~Scene()
{
    delete raw;
    if (view)
        view->worldMeshes->Release();
    GEngine->world = nullptr;
    delete world;
    bench::StopGraphics(graphics);
    GScript.Release();
    GFileManager::SetQuiet(false);
}

const bool GRegistered = [] {
    for (int type : {1, 2})
    {
        using Run = void (*)(benchmark::State&);
        const std::pair<char const*, Run> runs[5] = {{"RawShadowBaseline", RawShadowBaseline},
                                                     {"EngineShadowFrame", EngineShadowFrame},
                                                     {"EngineOverRawShadow", EngineOverRawShadow},
                                                     {"RawShadowFinalPasses", RawShadowFinalPasses},
                                                     {"EngineOverRawFinalPasses", EngineOverRawFinalPasses}};
        for (auto const& [name, run] : runs)
            benchmark::RegisterBenchmark(name, run)->Args({type})->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace

GH_BENCH_PEER(EngineShadowFrame, RawShadowBaseline);
