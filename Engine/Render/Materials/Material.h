#pragma once

#include <cstdint>

#include "Core/Text/String.h"
#include "Render/Device/RenderDevice.h"

class Texture;

// Where a stage of a pass takes its texture from (MaterialPass::Sources).
enum : int32_t
{
    TextureSourceNone = 0,        // "notex"
    TextureSourceOwn = 1,         // the pass's own texture (a file, "normcubemap", "attenmap")
    TextureSourceColorMap = 2,    // input slot 0
    TextureSourceLightMap = 3,    // input slot 1, when the view shows light maps; else "special/black"
    TextureSourceNormalMap = 4,   // input slot 2, when the view shows normal maps; else "special/nobump"
    TextureSourceDetailMap = 5,   // input slot 3
    TextureSourceCubeMap = 6,     // input slot 4
    TextureSourceBlendMap = 7,    // input slot 5
    TextureSourceAlphaMap = 8,    // input slot 6
    TextureSourceEmissiveMap = 9, // input slot 7
    TextureSourceGlossMap = 10,   // input slot 8, when the view shows gloss maps; else "special/gray"
    TextureSourceEnvCubeMap = 11, // input slot 9
    TextureSourceWarpMap = 12,    // input slot 10
    TextureSourceFrameCopy0 = 13, // "fbtex" .. "fbtex3": the world's frame-copy textures
    TextureSourceFrameCopy3 = 16,
    TextureSourceDepthMap1 = 17,  // shadow map 0 of the active shadow system
    TextureSourceDepthMap2 = 18,  // point-light shadow cube
    TextureSourceDepthMap3 = 19,  // environment shadow map
    TextureSourceMrt0 = 20,       // "mrt0" .. "mrt3": deferred normal, diffuse, specular, depth
    TextureSourceMrt3 = 23,
    TextureSourceSceneMap = 24,
    TextureSourceUtilMap = 25,
    TextureSourceFrameTex = 26,
    TextureSourceDepthMapX4 = 27,
    TextureSourceFogTurbulence = 28, // input slot 11
};

// Flags of Material::Flags ("setflag").
enum : int32_t
{
    MaterialFlagWarp = 0x02,
    MaterialFlagTrans = 0x04,
    MaterialFlagReflect = 0x08,
    MaterialFlagRefract = 0x10,
    MaterialFlagWater = 0x20,
};

// The five trailing values of a mesh's texture-transform record.
struct TextureTransform
{
    float PanU = 0.0f;
    float PanV = 0.0f;
    float TileU = 1.0f;
    float TileV = 1.0f;
    float Rotation = 0.0f;
};

// The per-draw input of a material: the textures of the twelve input slots
// (colour, light, normal, detail, cube, blend, alpha, emissive, gloss,
// environment cube, warp map, fog turbulence) and the blend, alpha and detail
// transforms. Built by the caller; not owned by the material system.
class MaterialInput
{
public:
    static constexpr int SlotCount = 12;
    static constexpr int TransformCount = 3;

    MaterialInput() = default;
    // Clears everything, then walks mask from bit 0 up: each set bit 0 to 10
    // takes the next pointer of textures into that slot, each set bit 11 to
    // 13 the next pointer of transforms into transform 0 to 2.
    MaterialInput(uint32_t mask, Texture* const* textures, TextureTransform const* const* transforms);
    // The same for bits 0 to 10 only, without clearing.
    void SetTextures(uint32_t mask, Texture* const* textures);

    Texture* Textures[SlotCount] = {};
    TextureTransform const* Transforms[TransformCount] = {};
};

// The vertex-stream formats a vertex shader was created with.
struct StreamDef
{
    int32_t Formats[4] = {};
    int32_t Count = 0;
};

// One pass of a material: shaders, fixed-function state and up to eight
// texture stages.
class MaterialPass
{
public:
    static constexpr int StageMax = 8;

    struct Source
    {
        int32_t Code = TextureSourceNone;
        Texture* Tex = nullptr; // used with TextureSourceOwn
    };

    MaterialPass();

    // The stage of unit n: the first of the eight whose Unit is n; otherwise
    // the next unused one gets Unit n and CoordIndex n + 1. Null when all
    // eight are in use.
    TextureStage* FindOrAddStage(int unit);

    Source Sources[StageMax];
    TextureStage Stages[StageMax];
    int32_t StageCount = 0;
    RenderStateBlock States;
    ShaderId VertexShader = -1;
    ShaderId PixelShader = -1;
    uint8_t TargetFlags = 0; // 0x10 "$fb", 0x20 "$fbtex1", 0x40 "$fbtex2"
    String Technique;        // effect technique the shaders came from
    StreamDef Streams;
};

// A named list of up to four passes. Drawing: for each pass below PassCount,
// SetRenderState once, then for each draw SetTextures with that draw's input.
class Material
{
public:
    static constexpr int PassMax = 4;

    virtual ~Material() = default;

    // First-pass forms, for drawing code that uses one-pass materials.
    virtual void SetTextures(MaterialInput const* input);
    virtual void SetRenderState();

    // Binds the pass's shaders and applies its state block.
    void SetRenderState(MaterialPass const& pass);
    // Resolves the textures of the pass's stages for one draw, uploads the
    // coordinate matrices of the stages that need them and binds the stages.
    void SetTextures(MaterialPass& pass, MaterialInput const* input);

    String Name;
    int32_t Flags = 0;
    MaterialPass Passes[PassMax];
    int32_t PassCount = 0;
    int32_t RefCount = 0;
};

// The coordinate matrix of a stage at material clock t (row-vector
// convention), stored transposed in FinalMatrix. Kind 0 leaves it alone.
void ComputeStageMatrix(TextureStage& stage, float t);
