// The deferred path of the world view: the off-screen targets, the geometry
// pass that fills the G-buffer (normal, diffuse, specular, depth), the light
// pass that accumulates the directional, point and spot lights into the
// colour target, the fog pass, and the final pass that composes the frame
// and presents it.
//
// G-buffer layout, as the engine's effects write and read it:
//   normal   rgb = view-space normal · 0.5 + 0.5, a = specular power / 255
//   diffuse  rgb = albedo, a = 1
//   specular rgb = specular colour
//   depth    r = view-space depth (9999 where nothing was drawn), g = 0
//
// Constants are four-float registers (PS cN through
// SetPixelShaderConstantF, VS cN through SetVertexShaderConstantF); a matrix
// takes four registers and is sent transposed.
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Render/Device/RenderDevice.h"

class Entity;
class Environment;
class InstanceBatcher;
class FPostProcess;
class Light;
class Material;
class SceneRender;
class Texture;
class Viewport;

// One dynamic light as the light pass takes it.
struct DeferredLight
{
    enum : int32_t
    {
        TypePoint = 2,
        TypeSpot = 3,
    };
    int32_t Type = TypePoint;
    Vector Position{0, 0, 0};
    Vector Direction{0, 0, 1}; // spot axis
    uint8_t Red = 255, Green = 255, Blue = 255;
    float Intensity = 1.0f;    // 0 or below: subtractive
    float Radius = 1.0f;
    float ConeAngle = 0.5f;    // radians, half-angle of the full cone
    float ConeAngle2 = 0.3f;   // radians, where the fall-off begins
    float Weights[2] = {1.0f, 1.0f}; // diffuse, specular
    bool CastShadows = false;
    bool Important = false;
    Texture* Projector = nullptr; // a spot light's projected texture (white when null)
    Light* Source = nullptr;      // the light entity, for its occlusion query
};

// The two blended directional lights and the environment colour.
struct DeferredDirectionalLights
{
    float EnvColor[4] = {0, 0, 0, 1};
    // Towards the light (the negated light direction), normalised.
    Vector Direction[2] = {Vector(0, 1, 0), Vector(0, 1, 0)};
    float Color[2][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}}; // colour times intensity
    float Weights[2][4] = {{1, 1, 0, 0}, {1, 1, 0, 0}};
};

// The fog the world (or the environment around the camera) asks for.
struct DeferredFog
{
    int32_t Mode = 0; // 0 none, 1 exponential, 2 exponential squared, 3 linear
    float Start = 0.0f;
    float End = 0.0f;
    float Density = 0.0f;
    uint32_t Color = 0; // ARGB
};

// What the geometry pass draws between its fill and its unbinding: the
// world pass hands its sorted entity lists through it.
class DeferredGeometry
{
public:
    virtual ~DeferredGeometry() = default;
    virtual void DrawGPass(RenderDevice* device, Viewport const* viewport, uint32_t flags) = 0;
};

class DeferredRender : public RenderDeviceObserver
{
public:
    static constexpr float NoDepth = 9999.0f;
    static constexpr uint32_t GPassFlag = 0x2000000;

    DeferredRender();
    ~DeferredRender() override;
    DeferredRender(DeferredRender const&) = delete;
    DeferredRender& operator=(DeferredRender const&) = delete;

    // Reads Cfg.Bloom and creates every target at the size of the current
    // mode; 0 when a target cannot be made (what was made is released).
    int Init();
    bool RenderInitialize();
    void RenderCleanup();
    void ProcessEvent(int event) override;
    void ResetLuminance();

    Texture* CreateTexture(uint8_t kind, uint8_t format, int width, int height, uint32_t flags);
    void ReleaseTexture(Texture* texture);

    float GetWidthF() const;
    float GetHeightF() const;
    void SetMaxShadowLights(int n) { maxShadowLights = n; }

    // The geometry pass: fills the four targets, sets the G-pass constants
    // and lets the geometry draw.
    void RenderGPass(DeferredGeometry* geometry, Viewport const* viewport, uint32_t flags);
    // The geometry pass of the view's lists: the first-person weapons with
    // their own projection (and the weapon mask when the weapon depth of
    // field is on), then the world's entities, models first, the world
    // meshes beyond the view's detail distance next, the rest with the
    // instanced batches open.
    void RenderGPass(DynamicArray<Entity*> const& worldList, DynamicArray<Entity*> const& weaponList,
                     Viewport const* viewport, uint32_t flags);
    // While the weapons draw: their view-projection (the view with the
    // weapons' own projection), for the entities that build their own
    // vertex constants.
    bool drawingWeapons = false;
    Matrix weaponViewProjection;
    void SetupColorMap(bool clear);
    void SetupDiffuseMap(bool);
    void SetupSpecularMap(bool);
    // The light pass: directional lights over the whole screen, then the
    // lights of the list (subtractive point lights last).
    void RenderLightPass(DeferredDirectionalLights const& dir, DeferredLight const* lights, int count,
                         Viewport const* viewport, Texture* aoTexture, uint32_t viewFlags);
    // Ambient occlusion at half size, blurred and multiplied into the
    // diffuse target (or, with showAO, copied to aoDisplayTarget). Nothing
    // below quality level 1.
    void RenderHBSSAO(Viewport const* viewport);
    // The other ambient-occlusion form: its materials looked up on every
    // call, the occlusion from the depth and the projection alone.
    void RenderSSAO(Viewport const* viewport);
    // Rain over the colour target ("def_rain", the scene cube map in slot 4).
    void RenderRain(Viewport const* viewport);
    // The depth target down-sampled by 4 into the target.
    void DownsampleDepth(Texture* target);
    // The depth mask of the input into the output, through the blurred
    // down-sampled depth; nothing without the down-sampled depth targets.
    void RenderDepthEnhancement(FPostProcess* post, Texture* input, Texture* output);
    void RenderOffscreenParticles(SceneRender* scene, Viewport const* viewport);
    void RenderParticles(SceneRender* scene, Viewport const* viewport);
    // The scissor rectangle around the sphere's projection, clamped to the
    // screen, in the viewport's pixels: left, top, right, bottom, where
    // "top" is the lower window row as the GL devices count rows (from the
    // bottom). A sphere reaching behind the eye gets the whole viewport;
    // false when it lies wholly behind.
    bool SetupScissor(Viewport const* viewport, Vector const& centre, float radius, int* rect = nullptr);
    // The fog pass from the colour texture into the target.
    void RenderFogPass(Texture* colour, Texture* target, Viewport const* viewport, Texture* noise,
                       DeferredFog const& fog);
    // The final pass: with bloom the luminance is measured and adapted and
    // the frame tone-mapped with its bloom term; without, the edge pass when
    // asked, then "compose_hdr" of the frame and its plain bloom. Without a
    // post-process object the bloom term is black.
    void RenderPostProcessPass(FPostProcess* post, Texture* source, Texture* destination);
    // Draws the image over the view's window, modulated by the fade colour
    // (ARGB): over the viewport's full width and height from the top left
    // of the back buffer (the whole back buffer without a viewport). The
    // back buffer can be larger than the window (the first device in the
    // editor keeps the desktop's size and presents each window's client
    // rectangle of it); the image, drawn over the whole of its target, is
    // then scaled down into that rectangle.
    void Present(Texture* image, uint32_t fadeColor, Viewport const* viewport = nullptr);

    // Whether the fog asks for a fog pass at all (a linear fog of no width,
    // an exponential fog of no density or a far plane of 1 or less draw no
    // fog).
    static bool FogActive(DeferredFog const& fog, float farPlane);

    uint32_t shadowColor = 0;
    Texture* normalTarget = nullptr;
    Texture* diffuseTarget = nullptr;
    Texture* specularTarget = nullptr;
    Texture* depthTarget = nullptr;
    Texture* colorTarget = nullptr;
    Texture* aoDisplayTarget = nullptr; // = specularTarget
    Texture* scratchTarget = nullptr;
    Texture* weaponMaskTarget = nullptr;
    Texture* aoTargets[2] = {};
    Texture* depthStencilTarget = nullptr;
    Texture* depthDownTargets[2] = {};
    bool showAO = false;
    float ssaoParams[7] = {10.0f, 0.002f, 2.0f, 1.0f, 0.0f, 1.0f, 1.0f};
    Material* lightMaterials[8] = {};
    Material* aoMaterials[3] = {};
    Texture* adaptTargets[2] = {};
    Texture* adaptCurrent = nullptr;
    Texture* adaptPrevious = nullptr;
    Texture* luminanceChain[6] = {};
    // The quarter-size frame copies Q0..Q3 of bloom, glow and depth of field.
    Texture* frameCopies[4] = {};
    // The mirror pass's targets, a quarter of the frame as the frame
    // copies are: the reflection the water samples, its depth target, and
    // the target the reflection's blur goes through. Each may be missing;
    // the mirror pass is then skipped.
    Texture* reflectionTarget = nullptr;
    Texture* reflectionDepthTarget = nullptr;
    Texture* reflectionWorkTarget = nullptr;
    float rainDirection[3] = {};
    float aoDirections[12][8] = {};
    float maxShadowDistance = 70.0f;
    int32_t maxShadowLights = 4;
    int32_t shadowedLightCount = 0;
    bool bloom = false;
    float renderScale = 1.0f;
    int32_t quality = 100;       // RenderingQuality as used, 40..100
    int32_t antialiasLevel = 0;
    bool toon = false;
    uint32_t bloomValue3 = 0;    // ARGB added by the compose pass
    int32_t shadows = 1;         // Cfg.Shadows
    float depthBias2 = 0.0f;     // the world's second depth-bias value
    int32_t aoQuality = 0;       // the world's copy of Cfg.DynamicLights
    float worldScale = 1.0f;     // the world's scale (World::Init)
    float farClipDistance = 4096.0f; // the world's far clip distance (WORLD.SetFarClipDist)
    float depthMaskRange = 125.0f;   // the world's light distance, read by the depth mask
    Texture* sceneCubeMap = nullptr; // the world's scene cube map (WORLD.SetSceneCubeMap)
    Material* depthMaterials[2] = {}; // "down_depth_x4", "def_depth_mask_pp", made on demand
    int32_t drawnLights = 0;     // lights drawn by the last light pass
    uint32_t clearColor = 0;     // SetupColorMap's clear: the world's fog colour when its fog is on
    float envColor[4] = {0, 0, 0, 1}; // the blended environment colour of the last light pass

protected:
    RenderDevice* targetDevice = nullptr; // the device the targets were made on
    void SetupDirLights(DeferredDirectionalLights const& dir, Viewport const* viewport);
    void RenderPointLight(Viewport const* viewport, DeferredLight const& light);
    void RenderSpotLight(Viewport const* viewport, DeferredLight const& light);
    // The box lights of the world's environments, in their order: set 0
    // then set 1 of each, where that set is on.
    void RenderEnvs(Viewport const* viewport);
    bool BeginGPass(Viewport const* viewport);
    void BindGBuffer(Viewport const* viewport);
    void SetWorldMatrices(Viewport const* viewport);
    void EndGPass(Viewport const* viewport, InstanceBatcher* batcher);
    void RenderBoxLight(Viewport const* viewport, Environment* env, int index);
    Material* Find(char const* name);
    Material* FindOrCreate(char const* name);
    RenderDevice* Device() const;
    void PS(int reg, float x, float y, float z, float w);
    void PSMatrix(int reg, Matrix const& m);
};
