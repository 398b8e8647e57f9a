#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"

class Texture;
class WorldMesh;

// A water record: the values the water drawing reads, kept by slot number
// (0 to 43) as the scripts fill them, and the meshes the water reflects.
// The world and every environment own one; a world mesh gets one when a
// script makes it a water surface.
struct TWater
{
    static constexpr int SlotCount = 44;
    static constexpr int FlagsSlot = 17;
    static constexpr int SwitchSlot = 23;
    static constexpr int FirstWaveSlot = 28;  // group k: 28 + 2k, 29 + 2k
    static constexpr int SecondWaveSlot = 36; // group k: 36 + 2k, 37 + 2k

    TWater();
    TWater(const TWater&) = default;
    TWater& operator=(const TWater&) = default;

    // Slots 0 and 1 (null: none); the water holds no reference of its own.
    Texture* textures[2] = {nullptr, nullptr};
    // Every other slot by its number; the slots of the flags (17), the
    // switch (23) and the textures are not kept here.
    float value[SlotCount];
    uint32_t flags = 0;  // bit 0 and bit 2
    bool swtch = false;  // slot 23
    DynamicArray<WorldMesh*> reflectList;
};

// The look of the level that the scripts set and the renderer reads: LOD,
// shadow, bias, light and effect values, the level's default water and
// the dynamic specular colour. The defaults are the world's own.
struct WorldRenderSettings
{
    bool lod = true;
    float shadowParams[2] = {0.75f, 0.0f};
    float depthBias = 0.001f;
    float slopeBias = 0.01f;
    float skinBackLight[2] = {1.0f, 2.0f}; // World::DefaultSkinBackLight
    // Bloom: two values, a packed integer and a value.
    float bloom[2] = {0.25f, 1.25f};
    uint32_t bloomInt = 0x80808;
    float bloomLast = 0.8f;
    float demonParams[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float demonWarp = 0.0f;
    float hdr[4] = {0.5f, 0.1f, 1000.0f, 0.1f};
    float envParam = 0.0f;
    float lightDistance = 125.0f;
    float shadowDistance = 30.0f;
    float dynamicSpecular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int32_t drawDynamicLights = 0;
    // The third value of WORLD.SetShadowParams, for the deferred renderer.
    int32_t deferredSetting = 0;
    // The world's render targets, the size of the frame: the scripts
    // render into and blend the first three by number (1 to 3); the ghost
    // pass keeps its two histories in the first two, works in the third and
    // composes into the fourth. World::PrepareRenderTargets makes them,
    // null until then.
    static constexpr int RenderTargetCount = 5;
    Texture* renderTargets[RenderTargetCount] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    // The scene's cube map (the material system's; null until one is set).
    Texture* sceneCubeMap = nullptr;
    // The sun of the environments' shadow maps, and its fourth value.
    float sunPosition[4] = {0.0f, 500.0f, 0.0f, 1.0f};
    TWater water;
};
