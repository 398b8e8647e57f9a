#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"
#include "Render/Particles/ParticleSystem.h"

class Material;
class MaterialSystem;
class RenderDevice;
class Texture;
class Trail;

// The shared definition of a ribbon trail, read from
// "../Data/Scripts/Trails/<name>.ini" (ConfigFile text, section [General]):
//   Texture    file name under "Particles/" (none: the default texture)
//   LifeTime   seconds a node lives (above 0; else the value stays, logged)
//   Width      ribbon width (above 0; else the value stays, logged)
//   FPS        frame rate of a texture with frames (0: the texture itself)
//   BlendMode  a blend keyword (none, alpha, add, modulate, filter,
//              translucent, invmodulate, subtract, revsubtract,
//              desttranslucent, destalpha, modulate2x,
//              separate_translucent; any case); another word gives -1
//   ConstLen   nonzero: the trail ages by distance, not by time
// Absent keys keep their values. The material follows the blend mode:
// 1 "def_emufvf_trails_alpha", 2 "_add", 5 "_trans", else "def_emufvf_trails".
class TrailEffect
{
public:
    static constexpr char const* Folder = "../Data/Scripts/Trails/";

    // Reads the definition (a missing or damaged file keeps the values) and
    // resolves material and texture; true when the file was read.
    bool Load(String const& effectName, MaterialSystem* materials);
    // The blend code of a keyword, -1 for none of them.
    static int32_t BlendCode(char const* word);
    // Gives the texture's reference back to the material system it came
    // from; the effect has no texture after it.
    void ReleaseTexture();

    String name;
    String textureName;
    int32_t blendMode = 5;
    float width = 0.1f;
    float lifeTime = 1.0f;
    float fps = 0.0f;
    int32_t constLen = 0;
    Material* material = nullptr;
    Texture* texture = nullptr;
    MaterialSystem* textureOwner = nullptr; // the material system holding the texture's reference
};

// The graphics device's library of trail effects and the trails' vertex
// ring (4096 vertices of format 262).
class TrailSystem
{
public:
    static constexpr int32_t RingSize = 4096;

    TrailSystem() = default;
    ~TrailSystem(); // deletes the effects; RenderCleanup gives the ring back first
    TrailSystem(TrailSystem const&) = delete;
    TrailSystem& operator=(TrailSystem const&) = delete;

    // Resets the ring and makes its stream; 0 when the device makes none.
    int Init(RenderDevice* device, MaterialSystem* materials);
    void RenderCleanup();
    // A new trail entity on the named effect (loaded and kept on first use),
    // with the entity name. The caller registers it.
    Trail* CreateTrail(char const* entityName, char const* effectName);
    // A new effect with the defaults, loaded; not kept.
    TrailEffect* LoadTrailEffect(String const& name);
    // The kept effect of that name, or null.
    TrailEffect* FindEffect(char const* name);
    // Reads every kept effect's file again into the same object.
    void Reload();
    int32_t EffectCount() const { return effects.Size(); }

    ParticleRing ring{RingSize, 262, 24};
    RenderDevice* device = nullptr;
    MaterialSystem* materials = nullptr;

private:
    HashMapPtr<String, TrailEffect*, 16> library;
    DynamicArray<TrailEffect*> effects; // owned, in load order
};
