// A lit frame of the deferred path with the sky and a spot light's
// projector volume, on each render device, beside a raw-GL baseline in the
// same context doing the same work: the G-buffer fill over the whole screen
// and a textured floor into the same four targets, the colour target
// cleared, the ambient and two directional lights over the whole screen,
// then the two sky layers just in front of the far plane (the first opaque,
// its colour map times a second texture, each moved by its own scrolling,
// tiling and turning transform on the material clock; the second layer
// translucent, blended by its alpha), then the projector volume (the light's
// box drawn once, each pixel of its far side walking 24 steps back along the
// ray, stopping at the scene's depth, adding the projected texture), the
// frame copied to the window and shown. The camera stands on the floor and
// looks at the horizon: the floor fills the lower half, the sky the upper,
// the shaft stands in the middle. The baseline uses the engine effects'
// own shader text for the sky and the volume, so both run the same pixel
// work. Each frame ends with glFinish and moves the material clock on by a
// sixtieth of a second.
//
// "cpu_ms" is the process CPU time per frame (the software rasteriser's
// threads included). "EngineOverRaw" draws a baseline frame and an engine
// frame in turn: "xRawGL" = the engine's CPU time over the baseline's,
// "xRawGLwall" the ratio of wall-clock times. Draw calls and primitives
// per frame are the device's own counts ("draws", "primitives" of
// "EngineFrame"). GH_SKY_PROBE=<file> and GH_SKY_RAW_PROBE=<file> write the
// engine's and the baseline's first frame, to check that they agree.
//
// Run from the build tree's Bench folder (the staged data is in ../Data and
// the plug-ins in ../Bin).
#include "BenchPeers.h"
#include "GLBench.h"
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Entities/Light.h"
#include "Platform/Window/PlatformGL.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/Sky.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
using bench::Program;
int W = 800, H = 600; // the back buffer's size once a device runs
constexpr float FrameStep = 1.0f / 60.0f;

// The textures both sides draw, four bytes a texel as the devices lay
// them out (the lowest byte of the value first), rows of
// `side` texels: the floor's grey; the clouds' bands; the second texture's
// rings; the high layer's haze, its alpha rising across it; the
// projector's spot, bright in the middle.
struct Texels
{
    int side = 0;
    std::vector<uint8_t> bytes;
};

Texels MakeTexels(int side, uint32_t (*argb)(int x, int y, int side))
{
    Texels t;
    t.side = side;
    t.bytes.resize(size_t(side * side * 4));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const uint32_t c = argb(x, y, side);
            uint8_t* p = &t.bytes[size_t((y * side + x) * 4)];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16), p[3] = uint8_t(c >> 24);
        }
    return t;
}

uint32_t Grey(int, int, int) { return 0xFF808080u; }
uint32_t Clouds(int x, int y, int side)
{
    const uint32_t v = uint32_t(160 + 90 * std::sin(float(x) * 6.2831853f / float(side)) *
                                          std::cos(float(y) * 12.566371f / float(side)));
    return 0xFF000000u | (v << 16) | (v << 8) | 0xFFu;
}
uint32_t Rings(int x, int y, int side)
{
    const float dx = float(x) - float(side) * 0.5f, dy = float(y) - float(side) * 0.5f;
    const uint32_t v = uint32_t(200 + 55 * std::cos(std::sqrt(dx * dx + dy * dy)));
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}
uint32_t Haze(int x, int, int side) { return (uint32_t(x * 255 / (side - 1)) << 24) | 0x00E0E0F0u; }
uint32_t Spot(int x, int y, int side)
{
    const float dx = float(x) - float(side) * 0.5f, dy = float(y) - float(side) * 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy) / (float(side) * 0.5f);
    const uint32_t v = uint32_t(255.0f * std::fmax(0.0f, 1.0f - r));
    return 0xFF000000u | (v << 16) | (v << 8) | v;
}

const Texels& FloorTexels()
{
    static const Texels t = MakeTexels(4, Grey);
    return t;
}
const Texels& CloudTexels()
{
    static const Texels t = MakeTexels(64, Clouds);
    return t;
}
const Texels& RingTexels()
{
    static const Texels t = MakeTexels(32, Rings);
    return t;
}
const Texels& HazeTexels()
{
    static const Texels t = MakeTexels(64, Haze);
    return t;
}
const Texels& SpotTexels()
{
    static const Texels t = MakeTexels(32, Spot);
    return t;
}

// The two sky layers' transforms: pan rates (a second), tiling and turning
// rates (radians a second), first and second texture.
struct LayerMotion
{
    TextureTransform first, second;
    bool translucent = false;
    float height = 0; // the layer's plane above the camera
};
const LayerMotion Layers[2] = {
    {{0.01f, 0.004f, 1.0f, 1.0f, 0.0f}, {-0.006f, 0.0f, 2.0f, 2.0f, 0.05f}, false, 40.0f},
    {{0.02f, 0.0f, 0.5f, 0.5f, 0.02f}, {0.0f, 0.0f, 1.0f, 1.0f, 0.0f}, true, 30.0f},
};
constexpr float SkyHalf = 400.0f; // the layers' half width
constexpr float SkyUvScale = 1.0f / 50.0f;

using bench::FloorGeometry;

Texture* EngineTexture(MaterialSystem* materials, RenderDevice* d, char const* name, Texels const& texels)
{
    Texture* t = materials->CreateEmptyTexture(name, texels.side, texels.side, 32, 0x8000); // with its alpha
    int pitch = 0;
    if (auto* p = static_cast<uint8_t*>(d->LockTexture(t, &pitch)))
    {
        for (int y = 0; y < texels.side; ++y)
            std::memcpy(p + y * pitch, &texels.bytes[size_t(y * texels.side * 4)], size_t(texels.side * 4));
        d->UnlockTexture(t);
    }
    return t;
}

// A sky layer's quad: a plane `height` over the camera, its texture
// coordinates the plane's x and z scaled.
WorldMesh* LayerMesh(float height)
{
    WorldMesh* m = new WorldMesh;
    m->SetName(String("bench_layer00"));
    const float h = SkyHalf;
    for (Vector const& p : {Vector(-h, height, -h), Vector(h, height, -h), Vector(h, height, h), Vector(-h, height, h)})
        m->vertices.Add(MeshVertex(p, Vector(0, -1, 0), TexCoord(p.x * SkyUvScale, p.z * SkyUvScale)));
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        m->indices.Add(i);
    m->Flags |= WorldMesh::FlagNTU;
    Submesh sub;
    sub.firstIndex = 0;
    sub.primitiveCount = 2;
    m->submeshes.Add(sub);
    m->RecomputeBox();
    m->Init();
    return m;
}

// The engine on one device, made once per device type.
struct RawGL;

struct Scene : bench::DeviceScene<RawGL>
{
    FloorGeometry floor;
    Viewport view;
    DeferredDirectionalLights sun;
    Sky* sky = nullptr;
    Light* spot = nullptr;

    explicit Scene(int type)
    {
        if (!bench::StartGraphics(graphics, type, W, H, this))
            return;
        RenderDevice* d = graphics->device;
        MaterialSystem* materials = graphics->materials;
        View* active = graphics->CreateView();
        active->Flags = View::InitFlags;
        graphics->SetViewAsActive(active);
        floor.stream = d->CreateStream(bench::FloorQuad, 266, 4, sizeof(PrimitiveVertex));
        floor.texture = EngineTexture(materials, d, "bench/grey", FloorTexels());
        floor.material = materials->FindMaterial("def_gstatic_base");
        screen.Width = screen.FullWidth = W;
        screen.Height = screen.FullHeight = H;
        view = screen;
        // Standing on the floor, looking at the horizon.
        const Vector eye(0, 1.7f, -6.0f);
        view.ViewMatrix.SetLookAt(eye, Vector(0, 2.2f, 4.0f), Vector(0, 1, 0));
        for (int row = 0; row < 4; ++row)
            view.ViewMatrix.m[row][0] = -view.ViewMatrix.m[row][0];
        view.EyePosition = eye;
        view.FarPlane = 100.0f;
        view.SetCameraToScreen(1.0f);
        active->MainViewport = view;
        bench::SampleSun(sun);

        sky = new Sky;
        for (int l = 0; l < 2; ++l)
        {
            SkyLayer* layer = new SkyLayer(LayerMesh(Layers[l].height));
            TextureTransform const& a = Layers[l].first;
            TextureTransform const& b = Layers[l].second;
            layer->panU0 = a.PanU, layer->panV0 = a.PanV, layer->tileU0 = a.TileU, layer->tileV0 = a.TileV;
            layer->rotation0 = a.Rotation;
            layer->panU1 = b.PanU, layer->panV1 = b.PanV, layer->tileU1 = b.TileU, layer->tileV1 = b.TileV;
            layer->rotation1 = b.Rotation;
            Submesh& sub = layer->mesh->submeshes.data[0];
            if (l == 0)
            {
                sub.colorMap = EngineTexture(materials, d, "bench/clouds", CloudTexels());
                sub.blendLayer.texture = EngineTexture(materials, d, "bench/rings", RingTexels());
            }
            else
            {
                sub.colorMap = EngineTexture(materials, d, "bench/haze", HazeTexels());
                layer->mesh->Flags |= WorldMesh::FlagTranslucent;
            }
            sky->layers.Add(layer);
        }
        sky->Tick(0.0f); // the transforms into the submeshes

        spot = new Light;
        spot->SetType(3);
        spot->color = Color(0xFFFFE0C0u);
        Vector down(0.001f, -1.0f, 0.001f);
        down.Normalize();
        spot->SetDirection(down);
        spot->SetRadius(6.0f);
        spot->SetConeAngleCos(std::cos(0.35f));
        spot->SetPosition(Vector(0, 5.5f, 3.0f));
        spot->projectorTexture = EngineTexture(materials, d, "bench/spot", SpotTexels());
        spot->UpdateProj();
        spot->UpdateTransform(false);
        ok = floor.material != nullptr && materials->FindMaterial("sky") && materials->FindMaterial("skytrans") &&
             materials->FindMaterial("particle_vol_proj");
    }
    ~Scene();

    void Frame()
    {
        RenderDevice* d = graphics->device;
        DeferredRender* r = graphics->deferred;
        screen.ClearFlags = Viewport::ClearColorBuffer;
        screen.ClearColor = 0xFF000000u;
        d->Lock(&screen);
        r->RenderGPass(&floor, &view, 0);
        r->SetupColorMap(true);
        r->RenderLightPass(sun, nullptr, 0, &view, nullptr, View::FlagPointLights);
        sky->Draw(0);
        spot->Draw(d, int(Light::DrawVolumeFlag));
        r->Present(r->colorTarget, 0xFFFFFFFFu);
        d->Unlock();
        d->Present(nullptr);
        glFinish();
        graphics->materials->Tick(FrameStep);
    }
};

// ---------------------------------------------------------------- raw GL

// The sky layers' and the projector volume's shader text, as the engine's
// effects "sky_base" and "vol_proj" have it (with the version line the
// devices put first).
constexpr char const* SkyVertex = R"(#version 450
uniform vec4 VC[32];
layout(location = 0) in vec3 Position;
layout(location = 4) in vec2 TexCoord0;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
out vec2 vTex0;
out vec2 vTex1;
void main()
{
    vec4 p = vec4(Position, 1.0);
    vec4 w = vec4(dot(p, VC[4]), dot(p, VC[5]), dot(p, VC[6]), dot(p, VC[7]));
    gl_Position = vec4(dot(w, VC[0]), dot(w, VC[1]), dot(w, VC[2]), dot(w, VC[3]));
    vec4 t = vec4(TexCoord0, 0.0, 1.0);
    vTex0 = vec2(dot(t, VC[24]), dot(t, VC[25]));
    vTex1 = vec2(dot(t, VC[27]), dot(t, VC[28]));
}
)";
constexpr char const* SkyPixel = R"(#version 450
uniform sampler2D S0;
uniform sampler2D S1;
in vec2 vTex0;
in vec2 vTex1;
layout(location = 0) out vec4 Color;
void main() { Color = texture(S0, vTex0) * texture(S1, vTex1); }
)";
constexpr char const* VolumeVertex = R"(#version 450
uniform vec4 VC[26];
layout(location = 0) in vec3 Position;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
out vec3 vUnit;
out float vDepth;
flat out vec3 vEye;
flat out vec3 vSize;
flat out vec4 vColor;
flat out vec4 vPlane;
flat out mat4 vProj;
void main()
{
    vec4 p = vec4(Position, 1.0);
    gl_Position = vec4(dot(p, VC[0]), dot(p, VC[1]), dot(p, VC[2]), dot(p, VC[3]));
    vUnit = Position;
    vDepth = gl_Position.w;
    vEye = VC[24].xyz;
    vSize = VC[25].xyz;
    vColor = VC[10];
    vPlane = VC[14];
    vProj = mat4(VC[4], VC[5], VC[6], VC[7]);
}
)";
constexpr char const* VolumePixel = R"(#version 450
uniform sampler2D S0;
uniform sampler2D S1;
in vec3 vUnit;
in float vDepth;
flat in vec3 vEye;
flat in vec3 vSize;
flat in vec4 vColor;
flat in vec4 vPlane;
flat in mat4 vProj;
layout(location = 0) out vec4 Color;
void main()
{
    vec3 d = vUnit - vEye;
    vec3 inv = 1.0 / (abs(d) + vec3(1e-6)) * sign(d + vec3(1e-12));
    vec3 t0 = (vec3(-0.5) - vEye) * inv, t1 = (vec3(0.5) - vEye) * inv;
    vec3 lo = min(t0, t1), hi = max(t0, t1);
    float tNear = max(max(max(lo.x, lo.y), lo.z), 0.0);
    float tFar = min(min(hi.x, hi.y), hi.z);
    if (tFar < 1.0 - 1e-3)
        discard;
    float scene = texelFetch(S1, ivec2(gl_FragCoord.xy), 0).r;
    float tEnd = 1.0;
    if (scene > 0.0 && scene < 9000.0 && vDepth > 0.0)
        tEnd = min(tEnd, scene / vDepth);
    if (tEnd <= tNear)
        discard;
    const int steps = 24;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < steps; ++i)
    {
        float t = mix(tNear, tEnd, (float(i) + 0.5) / float(steps));
        vec4 q = vec4(vEye + d * t, 1.0);
        vec4 s = vec4(dot(q, vProj[0]), dot(q, vProj[1]), dot(q, vProj[2]), dot(q, vProj[3]));
        if (s.w <= 0.0)
            continue;
        vec3 uvz = s.xyz / s.w;
        if (uvz.x < 0.0 || uvz.x > 1.0 || uvz.y < 0.0 || uvz.y > 1.0)
            continue;
        float along = dot(q, vPlane);
        if (along <= 0.0 || along >= 1.0)
            continue;
        sum += texture(S0, uvz.xy).rgb * (1.0 - along);
    }
    float len = length(d * vSize) * (tEnd - tNear);
    float scale = len / max(length(vSize), 1e-3);
    Color = vec4(sum / float(steps) * vColor.rgb * 2.0 * scale, 0.0);
}
)";

Matrix Identity()
{
    Matrix m;
    m.SetIdentity();
    return m;
}

// A texture transform at clock t as rows (the stage's matrix, texture
// coordinates as row vectors): turned about the middle, panned, tiled.
Matrix TextureMatrix(TextureTransform const& x, float t)
{
    Matrix m = Identity();
    if (x.Rotation != 0.0f)
    {
        Matrix toOrigin = Identity(), rotation, back = Identity();
        toOrigin.m[3][0] = toOrigin.m[3][1] = -0.5f;
        rotation.SetRotationZ(x.Rotation * t);
        back.m[3][0] = back.m[3][1] = 0.5f;
        m = m * (toOrigin * rotation * back);
    }
    if (x.PanU != 0.0f || x.PanV != 0.0f)
    {
        Matrix pan = Identity();
        pan.m[3][0] = x.PanU * t;
        pan.m[3][1] = x.PanV * t;
        m = m * pan;
    }
    if (x.TileU != 1.0f || x.TileV != 1.0f)
    {
        Matrix scale = Identity();
        scale.m[0][0] = x.TileU;
        scale.m[1][1] = x.TileV;
        m = m * scale;
    }
    return m;
}

// The same work written directly against OpenGL in the device's context.
struct RawGL : bench::RawDeferredBase
{
    GLuint skyProgram = 0, volumeProgram = 0;
    GLuint floorTexture = 0, clouds = 0, rings = 0, haze = 0, white = 0, spotTexture = 0, layerBuffers[2] = {},
           layerIndices = 0, box = 0, boxIndices = 0;
    GLsizei boxIndexCount = 0;
    GLint skyVC = -1, volumeVC = -1;
    WindowHandle window = nullptr;

    static GLuint Texture2D(Texels const& t, GLenum wrap)
    {
        GLuint id = 0;
        int levels = 1;
        while ((t.side >> levels) > 0)
            ++levels;
        glCreateTextures(GL_TEXTURE_2D, 1, &id);
        glTextureStorage2D(id, levels, GL_RGBA8, t.side, t.side);
        // As the engine's textures hold them: made from zeros with their
        // mip chain, then the top level written.
        const uint8_t zero[4] = {};
        for (int level = 0; level < levels; ++level)
            glClearTexImage(id, level, GL_RGBA, GL_UNSIGNED_BYTE, zero);
        glTextureSubImage2D(id, 0, 0, 0, t.side, t.side, GL_RGBA, GL_UNSIGNED_BYTE, t.bytes.data());
        glTextureParameteri(id, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTextureParameteri(id, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(id, GL_TEXTURE_WRAP_S, GLint(wrap));
        glTextureParameteri(id, GL_TEXTURE_WRAP_T, GLint(wrap));
        return id;
    }

    explicit RawGL(WindowHandle shown) : window(shown)
    {
        MakeTargets(W, H);
        MakeBase();
        skyProgram = Program(SkyVertex, SkyPixel);
        volumeProgram = Program(VolumeVertex, VolumePixel);
        skyVC = glGetUniformLocation(skyProgram, "VC");
        volumeVC = glGetUniformLocation(volumeProgram, "VC");
        for (GLuint p : {skyProgram, volumeProgram})
        {
            glProgramUniform1i(p, glGetUniformLocation(p, "S0"), 0);
            glProgramUniform1i(p, glGetUniformLocation(p, "S1"), 1);
        }

        floorTexture = Texture2D(FloorTexels(), GL_CLAMP_TO_EDGE);
        clouds = Texture2D(CloudTexels(), GL_REPEAT);
        rings = Texture2D(RingTexels(), GL_REPEAT);
        haze = Texture2D(HazeTexels(), GL_REPEAT);
        spotTexture = Texture2D(SpotTexels(), GL_CLAMP_TO_EDGE);
        static const Texels whiteTexels = MakeTexels(4, [](int, int, int) { return 0xFFFFFFFFu; });
        white = Texture2D(whiteTexels, GL_REPEAT);

        // The sky layers' quads, as the engine's layer meshes hold them.
        glCreateBuffers(2, layerBuffers);
        for (int l = 0; l < 2; ++l)
        {
            const float h = SkyHalf, y = Layers[l].height;
            float v[4][8] = {{-h, y, -h, 0, -1, 0, -h, -h}, {h, y, -h, 0, -1, 0, h, -h},
                             {h, y, h, 0, -1, 0, h, h}, {-h, y, h, 0, -1, 0, -h, h}};
            for (auto& corner : v)
                corner[6] *= SkyUvScale, corner[7] *= SkyUvScale;
            glNamedBufferStorage(layerBuffers[l], sizeof(v), v, 0);
        }
        const uint16_t layerIdx[6] = {0, 1, 2, 0, 2, 3};
        glCreateBuffers(1, &layerIndices);
        glNamedBufferStorage(layerIndices, sizeof(layerIdx), layerIdx, 0);
        // The engine's shared unit box.
        MeshBuffers(GRenderPrimitives->BoxMesh(), box, boxIndices, boxIndexCount);
    }

    void Sky(Scene const& scene, float clock)
    {
        Matrix v = scene.view.ViewMatrix;
        v.m[3][0] = 0.0f, v.m[3][1] = scene.sky->height, v.m[3][2] = 0.0f;
        Matrix spin;
        spin.SetRotationY(scene.sky->rotation);
        Matrix m = spin * v * scene.view.GetCameraToScreen();
        for (int r = 0; r < 4; ++r)
            m.m[r][2] = m.m[r][3];
        m.m[3][2] -= 0.0000152587890625f;
        float vc[32][4] = {};
        const Matrix mt = m.Transpose();
        std::memcpy(vc[0], &mt.m[0][0], sizeof(float) * 16);
        const Matrix world = Identity();
        std::memcpy(vc[4], &world.m[0][0], sizeof(float) * 16);
        glUseProgram(skyProgram);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glVertexArrayElementBuffer(vao, layerIndices);
        for (int l = 0; l < 2; ++l)
        {
            const Matrix a = TextureMatrix(Layers[l].first, clock).Transpose();
            const Matrix b = TextureMatrix(Layers[l].second, clock).Transpose();
            std::memcpy(vc[24], &a.m[0][0], sizeof(float) * 8);
            std::memcpy(vc[27], &b.m[0][0], sizeof(float) * 8);
            glProgramUniform4fv(skyProgram, skyVC, 32, &vc[0][0]);
            if (Layers[l].translucent)
            {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            }
            else
                glDisable(GL_BLEND);
            glBindTextureUnit(0, l == 0 ? clouds : haze);
            glBindTextureUnit(1, l == 0 ? rings : white);
            glVertexArrayVertexBuffer(vao, 0, layerBuffers[l], 0, 32);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
    }

    void Volume(Scene const& scene, float clock)
    {
        Light const& spot = *scene.spot;
        BoundingBox const& wb = spot.WorldBox;
        Matrix scale, move;
        scale.SetScale(wb.max - wb.min);
        move.SetTranslation((wb.min + wb.max) * 0.5f);
        const Matrix B = scale * move;
        float vc[26][4] = {};
        auto put = [&vc](int reg, Matrix const& x) {
            const Matrix t = x.Transpose();
            std::memcpy(vc[reg], &t.m[0][0], sizeof(float) * 16);
        };
        put(0, B * scene.view.WorldToScreen);
        put(4, B * spot.GetProjMatrix());
        vc[8][0] = clock * 0.02f, vc[8][1] = clock * 0.012f, vc[8][2] = clock * 0.004f;
        const Color c = spot.color;
        vc[10][0] = c.R() / 255.0f, vc[10][1] = c.G() / 255.0f, vc[10][2] = c.B() / 255.0f, vc[10][3] = c.A() / 255.0f;
        Vector n = spot.GetDirection();
        n.Normalize();
        const float reach = spot.GetRadius();
        for (int i = 0; i < 3; ++i)
            vc[14][i] = (B.m[i][0] * n.x + B.m[i][1] * n.y + B.m[i][2] * n.z) / reach;
        vc[14][3] = (B.m[3][0] * n.x + B.m[3][1] * n.y + B.m[3][2] * n.z - Dot(n, spot.GetPosition())) / reach;
        const Vector eye = TransformCoord(scene.view.EyePosition, B.Inverse());
        const Vector size = wb.max - wb.min;
        vc[24][0] = eye.x, vc[24][1] = eye.y, vc[24][2] = eye.z, vc[24][3] = 1.0f;
        vc[25][0] = size.x, vc[25][1] = size.y, vc[25][2] = size.z;
        glUseProgram(volumeProgram);
        glProgramUniform4fv(volumeProgram, volumeVC, 26, &vc[0][0]);
        glDisable(GL_DEPTH_TEST);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        glBindTextureUnit(0, spotTexture);
        glBindTextureUnit(1, targets[3]);
        glVertexArrayVertexBuffer(vao, 0, box, 0, 32);
        glVertexArrayElementBuffer(vao, boxIndices);
        glDrawElements(GL_TRIANGLES, boxIndexCount, GL_UNSIGNED_SHORT, nullptr);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    // The frame the baseline showed (its light target) as a binary PPM,
    // top row first.
    void Save(char const* file) const
    {
        std::vector<uint8_t> texels(size_t(W * H * 4));
        glGetTextureImage(targets[4], 0, GL_RGBA, GL_UNSIGNED_BYTE, GLsizei(texels.size()), texels.data());
        if (FILE* f = std::fopen(file, "wb"))
        {
            std::fprintf(f, "P6 %d %d 255\n", W, H);
            for (int y = H - 1; y >= 0; --y)
                for (int x = 0; x < W; ++x)
                    std::fwrite(&texels[size_t((y * W + x) * 4)], 1, 3, f);
            std::fclose(f);
        }
    }

    void Frame(Scene const& scene)
    {
        bench::SavedGLState saved;
        const float clock = scene.graphics->materials->Clock();
        glDepthFunc(GL_LEQUAL);
        FillAndFloor(scene.view.WorldToScreen, scene.view.ViewMatrix, floorTexture, W, H);
        SunPass(scene.view.ViewMatrix, scene.sun);
        Sky(scene, clock);
        Volume(scene, clock);
        Show(window, W, H);
        saved.Restore();
        scene.graphics->materials->Tick(FrameStep);
    }
};

Scene* ReadyScene(benchmark::State& state)
{
    return bench::ReadyScene<Scene>(state, "no GL device or no sky and volume materials",
                                    [](Scene& s) { return new RawGL(s.graphics->FullScreenHWND()); });
}

void RawBaseline(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    // One frame untimed: the rasteriser compiles its shader variants on
    // first use.
    scene->raw->Frame(*scene);
    if (char const* probe = std::getenv("GH_SKY_RAW_PROBE"))
        scene->raw->Save(probe);
    bench::TimeFrames(state, [&] { scene->raw->Frame(*scene); });
}

void EngineFrame(benchmark::State& state)
{
    Scene* scene = ReadyScene(state);
    if (!scene)
        return;
    scene->Frame();
    if (char const* probe = std::getenv("GH_SKY_PROBE"))
        scene->graphics->device->SaveScreenshot(probe);
    bench::TimeFrames(state, [&] { scene->Frame(); });
    state.counters["draws"] = scene->graphics->device->FrameDrawCalls;
    state.counters["primitives"] = scene->graphics->device->FramePrimitives;
}

void EngineOverRaw(benchmark::State& state)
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
    delete raw; // its GL objects go with the device's context
    delete spot;
    delete sky;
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
            benchmark::RegisterBenchmark(name, run)->Args({type})->Unit(benchmark::kMillisecond);
    }
    return true;
}();
} // namespace

GH_BENCH_PEER(EngineFrame, RawBaseline);
