#pragma once

#include <cstdint>

#include "Core/Text/String.h"

class ConfigFile;
class Material;
class MaterialSystem;
class Texture;

// One decal definition: the texture, blend mode, size, life and fading
// times and texture-atlas animation that decals of this name are made with.
//
// Definitions are text files "../Data/Scripts/Decals/<name>.ini" in the
// ConfigFile syntax; every key lives in the section [General]:
//   Texture        texture name under "Decals/" (no "..", no leading or back
//                  slash, at most 255 characters)
//   BlendMode      a blend keyword of the shader scripts ("none" .. 
//                  "separate_translucent"); absent: -1 (the batched material)
//   Scale          side of the decal's square, world units, > 0
//   ZScale         depth of the decal's box along its normal, >= 0 (absent 0)
//   CullBackFaces  -1 .. 1: triangles facing away more than this are skipped
//                  (absent -1, no culling)
//   LifeTime       seconds; 0 or less makes decals permanent
//   DecayTime      fade-out seconds at the end of life, >= 0 (also sets the
//                  animation time)
//   AnimationTime  >= 0, overrides what DecayTime set
//   FPS            atlas / multi-frame animation rate, 0 .. 1000
//   CutTris        integer, nonzero: clip triangles to the decal's square
//   AtlasFrames    -1 .. 65536 (0 or less: no atlas)
//   TileWidth, TileHeight   atlas tile size in texels, 1 .. 16384
// Numbers are read whole (a value with trailing text, "inf" or "nan" is
// refused); numbers are bounded to 1e6 in size.
class DecalEffect
{
public:
    static constexpr char const* Folder = "../Data/Scripts/Decals/";

    DecalEffect() = default;
    DecalEffect(DecalEffect const&) = delete;
    DecalEffect& operator=(DecalEffect const&) = delete;

    // True for a name that stays inside the definitions folder: 1 to 64
    // characters of letters, digits, '_', '-' and '.', not "." or starting
    // with "..".
    static bool IsSafeName(char const* name);
    // True for a texture name that stays under "Decals/": at most 255
    // characters, no ".." component, no leading slash, no back slash or
    // colon, no control characters.
    static bool IsSafeTextureName(char const* name);

    // Reads the [General] keys of an already read file over the values held
    // now. On a bad value nothing changes, why is put into error (when given)
    // and false is returned. A BlendMode word that names no blend mode is
    // read as -1 and the rest is taken; warning (when given) then says so,
    // and is emptied otherwise.
    bool Read(ConfigFile const& file, String* error = nullptr, String* warning = nullptr);

    // Sets the name and reads the definition file over the values held now;
    // a missing file leaves them. A name that could leave the folder, a
    // damaged file (binary bytes, an over-long line) or a bad value is
    // refused with a log line and changes nothing. Then picks the material
    // and the texture through the material system (when given). True when
    // the file was read.
    bool Load(char const* effectName, MaterialSystem* materials);
    // Gives back the texture taken by Load.
    void ReleaseResources(MaterialSystem* materials);

    String name;
    int32_t batchIndex = -1;
    int32_t blendMode = -1;
    float scale = 1.0f;
    float depthScale = 0.0f;
    float cullBackFaces = -1.0f;
    float lifeTime = 6.0f;
    float animationTime = 0.0f;
    float decayTime = 1.0f;
    float fps = 0.0f;
    bool cutTris = true;
    String textureName;
    Material* material = nullptr;
    Texture* texture = nullptr;
    int32_t atlasFrames = -1;
    int32_t tileWidth = 128;
    int32_t tileHeight = 128;

private:
    bool ownsTexture = false; // texture came from CreateTexture
};

// The blend keyword's number (compared without case, at most 255
// characters looked at), -1 for none of them.
int DecalBlendModeFromKeyword(char const* text);
