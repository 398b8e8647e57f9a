/*
 * Binds the passes of a material for drawing. SetRenderState sets a pass's shaders and state
 * block; SetTextures then runs for each draw, turns the source code of each stage into a texture
 * through SourceTexture, uploads coordinate matrices and hands the stages to the device. The
 * stages live in the pass and are rewritten by each draw, so the draws that share a pass must
 * follow one another. MaterialSystem::Tick also calls ComputeStageMatrix, to animate the stages
 * over time.
 */
#include "Render/Materials/Material.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Render/Shadows/ShadowSystem.h"
#include "Render/Shadows/ShadowTargetPool.h"

#include <cmath>

#include "System/VyxSystem.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "World/World.h"

namespace
{
constexpr uint32_t ViewFlagGlossMaps = 0x10;
constexpr uint32_t ViewFlagLightMaps = 0x20;

// Null until the engine and its graphics device exist, so callers have to test it.
MaterialSystem* Materials()
{
    return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
}

View* ActiveView()
{
    return GEngine && GEngine->graphics ? GEngine->graphics->activeView : nullptr;
}

Matrix Identity()
{
    Matrix m;
    m.SetIdentity();
    return m;
}

// An input slot, or the built-in replacement when the view hides that kind
// of map or the slot is empty.
Texture* SlotOr(MaterialInput const* input, int slot, bool shown, int builtin)
{
    Texture* t = input ? input->Textures[slot] : nullptr;
    if (shown && t)
        return t;
    MaterialSystem* ms = Materials();
    return ms ? ms->GetBuiltinTexture(builtin) : nullptr;
}

// The texture a source code names for one draw. Sources that belong to the
// world's frame copies, the shadow systems and the deferred renderer give no
// texture while those objects do not exist.
Texture* SourceTexture(MaterialPass::Source const& source, MaterialInput const* input)
{
    const int code = source.Code;
    const View* view = ActiveView();
    // Without an active view the flags read as 0, so light and gloss maps give their built-ins.
    // The normal map case treats a missing view the other way, as showing them.
    const uint32_t viewFlags = view ? view->Flags : 0;
    switch (code)
    {
    case TextureSourceOwn:
        return source.Tex;
    case TextureSourceLightMap:
        return SlotOr(input, 1, (viewFlags & ViewFlagLightMaps) != 0, MaterialSystem::BuiltinBlack);
    case TextureSourceNormalMap:
        return SlotOr(input, 2, !view || view->NormalMaps, MaterialSystem::BuiltinNoBump);
    case TextureSourceGlossMap:
    {
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        const bool glossMasks = !g || g->GlossMasks != 0;
        return SlotOr(input, 8, (viewFlags & ViewFlagGlossMaps) != 0 && glossMasks, MaterialSystem::BuiltinGray);
    }
    case TextureSourceColorMap:
        // Unlike the light, normal and gloss maps, an empty slot here gives null, with no built-in
        // in its place.
        return input ? input->Textures[0] : nullptr;
    case TextureSourceFogTurbulence:
        return input ? input->Textures[11] : nullptr;
    case TextureSourceDepthMap1:
    {
        // The sun's shadow map.
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        return g && g->shadowSystem ? g->shadowSystem->GetShadowMap(0) : nullptr;
    }
    case TextureSourceDepthMap2:
    {
        // The point-light shadow cube.
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        return g && g->entityShadows ? g->entityShadows->GetShadowMap() : nullptr;
    }
    case TextureSourceDepthMap3:
    {
        // The environment shadow map the box-light pass is drawing.
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        return g && g->shadowPool ? g->shadowPool->currentEnvShadow : nullptr;
    }
    default:
        break;
    }
    if (code >= TextureSourceFrameCopy0 && code <= TextureSourceFrameCopy3)
    {
        // The quarter-size frame copies.
        DeferredRender const* d = GEngine && GEngine->graphics ? GEngine->graphics->deferred : nullptr;
        return d ? d->frameCopies[code - TextureSourceFrameCopy0] : nullptr;
    }
    if (code == TextureSourceDepthMapX4)
    {
        // The blurred quarter-size view depth of the depth enhancement.
        DeferredRender const* d = GEngine && GEngine->graphics ? GEngine->graphics->deferred : nullptr;
        return d ? d->depthDownTargets[1] : nullptr;
    }
    // A scene map without a usable refraction texture goes on to the target table below, where
    // code 24 gives aoTargets[0].
    if (code == TextureSourceSceneMap && view && view->world && view->world->refractionTexture &&
        view->world->refractionTexture->DeviceId > 0)
        return view->world->refractionTexture; // what glass and water see through
    if (code >= TextureSourceMrt0 && code <= TextureSourceFrameTex)
    {
        // The deferred renderer's targets: normal, diffuse, specular, depth,
        // the first occlusion target, scratch, colour.
        DeferredRender const* d = GEngine && GEngine->graphics ? GEngine->graphics->deferred : nullptr;
        if (!d)
            return nullptr;
        // Listed in the order of the codes from TextureSourceMrt0: 20 gives the normal target, 23
        // the depth and 26 the colour. The list and the enum have to change together.
        Texture* const targets[] = {d->normalTarget, d->diffuseTarget, d->specularTarget, d->depthTarget,
                                    d->aoTargets[0], d->scratchTarget, d->colorTarget};
        return targets[code - TextureSourceMrt0];
    }
    if (code >= TextureSourceDetailMap && code <= TextureSourceWarpMap && code != TextureSourceGlossMap)
    {
        // detail 3, cube 4, blend 5, alpha 6, emissive 7, env cube 9, warp 10
        static constexpr int slots[] = {3, 4, 5, 6, 7, -1, 9, 10};
        // Code 5 reads entry 0 and gives slot 3; code 12 reads entry 7 and gives slot 10. The -1
        // holds the place of the gloss map, which the switch handles, so that the entries after it
        // stay aligned.
        const int slot = slots[code - TextureSourceDetailMap];
        return input && slot >= 0 ? input->Textures[slot] : nullptr;
    }
    return nullptr;
}

// Stages are spaced three vertex constants apart from 24, and the first two are written: stage 0
// uses 24 and 25, stage 2 uses 30 and 31. FinalMatrix is stored transposed, so its rows 0 and 1
// are the columns that yield u and v.
void UploadRows(RenderDevice* device, TextureStage const& stage, int index)
{
    device->SetVertexShaderConstantF(24 + 3 * index, stage.FinalMatrix.m[0], 1);
    device->SetVertexShaderConstantF(25 + 3 * index, stage.FinalMatrix.m[1], 1);
}
} // namespace

// Both arrays are packed, with one pointer per set bit and not per slot. Mask 0x805 has bits 0, 2
// and 11: textures[0] goes to slot 0, textures[1] to slot 2 and transforms[0] to transform 0. Slot
// 11 cannot be filled through the mask, since bit 11 means a transform; set it directly. The
// pointers are kept as they are, so what they point to must outlive the draws.
MaterialInput::MaterialInput(uint32_t mask, Texture* const* textures, TextureTransform const* const* transforms)
{
    int nextTexture = 0;
    int nextTransform = 0;
    for (int bit = 0; bit <= 13; ++bit)
    {
        if (!(mask & (1u << bit)))
            continue;
        if (bit <= 10)
            Textures[bit] = textures ? textures[nextTexture++] : nullptr;
        else
            Transforms[bit - 11] = transforms ? transforms[nextTransform++] : nullptr;
    }
}

// A null array empties the slots named by the mask; the other slots and the transforms stay as
// they are.
void MaterialInput::SetTextures(uint32_t mask, Texture* const* textures)
{
    int next = 0;
    for (int bit = 0; bit <= 10; ++bit)
        if (mask & (1u << bit))
            Textures[bit] = textures ? textures[next++] : nullptr;
}

// FinalMatrix needs a usable value from the start, because ComputeStageMatrix does not write it
// for kind 0.
MaterialPass::MaterialPass()
{
    for (TextureStage& s : Stages)
    {
        s.BaseMatrix.SetIdentity();
        s.FinalMatrix.SetIdentity();
    }
}

TextureStage* MaterialPass::FindOrAddStage(int unit)
{
    for (TextureStage& s : Stages)
        if (s.Unit == unit)
            return &s;
    // Tested after the search, so a unit that already has a stage is still found when all eight
    // are in use.
    if (StageCount >= StageMax)
        return nullptr;
    TextureStage& s = Stages[StageCount++];
    s.Unit = unit;
    s.CoordIndex = static_cast<uint8_t>(unit + 1);
    return &s;
}

void ComputeStageMatrix(TextureStage& stage, float t)
{
    if (stage.XformKind == 0)
        return;
    // Factors act on the row vector from left to right: base matrix, rotation, pan, tile. The
    // tiling therefore scales the pan too: u = 0.5 with PanU 0.1, t = 2 and TileU 4 becomes 0.7
    // and then 2.8. Another order would change the visible scroll speed.
    Matrix m = (stage.StageFlags & 0x1) ? stage.BaseMatrix : Identity();
    // Rotation and pan are rates times the absolute clock, so the result depends on t and not on
    // how often this runs.
    if (stage.Rotation != 0.0f)
    {
        // Rotation about the texture centre (0.5, 0.5).
        Matrix toOrigin = Identity(), rotation, back = Identity();
        toOrigin.m[3][0] = -0.5f;
        toOrigin.m[3][1] = -0.5f;
        rotation.SetRotationZ(stage.Rotation * t);
        back.m[3][0] = 0.5f;
        back.m[3][1] = 0.5f;
        m = m * (toOrigin * rotation * back);
    }
    if (stage.PanU != 0.0f || stage.PanV != 0.0f)
    {
        Matrix pan = Identity();
        pan.m[3][0] = stage.PanU * t;
        pan.m[3][1] = stage.PanV * t;
        m = m * pan;
    }
    if (stage.TileU != 1.0f || stage.TileV != 1.0f)
    {
        Matrix scale = Identity();
        scale.m[0][0] = stage.TileU;
        scale.m[1][1] = stage.TileV;
        m = m * scale;
    }
    stage.FinalMatrix = m.Transpose();
}

void Material::SetTextures(MaterialInput const* input)
{
    if (PassCount > 0)
        SetTextures(Passes[0], input);
}

void Material::SetRenderState()
{
    if (PassCount > 0)
        SetRenderState(Passes[0]);
}

void Material::SetRenderState(MaterialPass const& pass)
{
    RenderDevice* device = MaterialSystem::Device();
    if (!device)
        return;
    device->SetShader(pass.VertexShader, ShaderKindVertex);
    device->SetShader(pass.PixelShader, ShaderKindPixel);
    device->SetRenderState(&pass.States);
}

void Material::SetTextures(MaterialPass& pass, MaterialInput const* input)
{
    RenderDevice* device = MaterialSystem::Device();
    if (!device)
        return;
    MaterialSystem* ms = Materials();
    const float clock = ms ? ms->Clock() : 0.0f;
    const int count = pass.StageCount < MaterialPass::StageMax ? pass.StageCount : MaterialPass::StageMax;
    for (int i = 0; i < count; ++i)
    {
        TextureStage& stage = pass.Stages[i];
        Texture* t = SourceTexture(pass.Sources[i], input);
        // Written for each draw, with 0 for no texture, so that the id of the previous draw cannot
        // remain.
        stage.TextureId = t ? t->DeviceId : 0;
        switch (stage.XformKind)
        {
        case 1:
            stage.FinalMatrix.SetIdentity();
            UploadRows(device, stage, i);
            break;
        // Kinds 3, 4 and 5 read transforms 0, 1 and 2. Tick has computed these matrices already,
        // but the values come with the draw, so they are computed again. The values are stored in
        // the stage and remain in force for later draws that bring no such transform.
        case 3:
        case 4:
        case 5:
            if (TextureTransform const* x = input ? input->Transforms[stage.XformKind - 3] : nullptr)
            {
                stage.PanU = x->PanU;
                stage.PanV = x->PanV;
                stage.TileU = x->TileU;
                stage.TileV = x->TileV;
                stage.Rotation = x->Rotation;
            }
            ComputeStageMatrix(stage, clock);
            UploadRows(device, stage, i);
            break;
        default:
            break;
        }
        // Copied at draw time, so a change of the pass's TextureFactor since the last draw is
        // picked up.
        if (stage.Address == 4)
            stage.BorderColor = pass.States.TextureFactor;
    }
    device->SetTextures(pass.Stages, count);
}
