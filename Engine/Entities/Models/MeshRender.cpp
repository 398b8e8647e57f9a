// Animated meshes on the render device: streams, textures and materials of
// the shapes, the palette upload and the passes that draw one model.
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "Core/Math/Color.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Light.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Each of the four accessors yields null as soon as a link in the chain from GEngine is null, so
// callers test the result and not the chain. Nothing is cached, so a graphics device that was made
// anew is picked up at the next call.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
RenderDevice* Device() { return Graphics() ? Graphics()->device : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }
View* ActiveView() { return Graphics() ? Graphics()->GetActiveView() : nullptr; }

// The materials every animated mesh shares, found once per material system
// (a new material system, as after the graphics device was made again,
// looks them up anew rather than keeping pointers into the old one).
struct SharedMaterials
{
    // The key of the cache: Shared compares it with the material system in use and empties the
    // rest when they differ.
    MaterialSystem* owner = nullptr;
    Material* depth = nullptr;
    Material* shadow = nullptr;
    Material* shadowAlpha = nullptr;
    Material* warp = nullptr;
    // Kept apart from the pointer so that a failed search for the warp material is not repeated on
    // each draw. The depth and shadow pointers have no such flag, and RebuildShaders searches
    // again while they are null.
    bool warpLookedUp = false;
};
SharedMaterials shared;

// The reset names only the owner, so the other fields fall back to null and false. RebuildShaders
// fills the depth and shadow entries, RenderWarpFX the warp entry; until then the passes that need
// them return 0. The result refers to the one static object, so a later reset shows through a
// reference already held.
SharedMaterials& Shared(MaterialSystem* materials)
{
    if (shared.owner != materials)
        shared = SharedMaterials{materials};
    return shared;
}

// Loads one register of four floats; the last argument of the device call counts registers, not
// floats.
void VS(RenderDevice* d, int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    d->SetVertexShaderConstantF(reg, v, 1);
}
void PS(RenderDevice* d, int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    d->SetPixelShaderConstantF(reg, v, 1);
}
// Positions are row vectors here (position times matrix), so transposing puts one matrix column in
// each register, and each output component becomes a dot product with one register. The matrix
// takes four registers: reg 4 fills 4 to 7, so nothing else of the same draw may be put there.
void VSMatrix(RenderDevice* d, int reg, const Matrix& m)
{
    const Matrix t = m.Transpose();
    d->SetVertexShaderConstantF(reg, &t.m[0][0], 4);
}
void PSMatrix(RenderDevice* d, int reg, const Matrix& m)
{
    const Matrix t = m.Transpose();
    d->SetPixelShaderConstantF(reg, &t.m[0][0], 4);
}

// Without an active view the passes still load a defined matrix, the identity.
Matrix ViewProjection()
{
    View* v = ActiveView();
    return v ? v->MainViewport.WorldToScreen : Matrix(GIdentityMatrix);
}

// Red, green and blue of an ARGB value over 255.
void Rgb(uint32_t argb, float out[3])
{
    // The alpha byte is dropped; a channel of 255 gives 1.0 and one of 51 gives 0.2.
    const Color c(argb);
    out[0] = c.R() / 255.0f;
    out[1] = c.G() / 255.0f;
    out[2] = c.B() / 255.0f;
}

// A texture of a submesh: when it is not on disk it counts as missing (the
// material system would hand back its "notex" texture, which no fallback
// would then replace).
Texture* LoadOptional(MaterialSystem* ms, const String& name, unsigned long flags, int textureClass)
{
    if (!ms->IsTextureOnDisk(name, textureClass))
        return nullptr;
    Texture* t = ms->CreateTexture(name.AsChar(), flags, textureClass, false);
    // Being on disk is not enough: a texture that comes back with its lowest flag bit set is given
    // back and reported as null too, so the caller's fallback applies to it as well.
    if (t && (t->Flags & 1u))
    {
        ms->ReleaseTexture(t, false);
        return nullptr;
    }
    return t;
}

// Compares pointers, so it recognises the shared texture objects themselves and not their names.
bool IsBuiltin(MaterialSystem* ms, const Texture* t)
{
    for (int i = 0; i < MaterialSystem::BuiltinCount; ++i)
        if (t == ms->GetBuiltinTexture(i))
            return true;
    return false;
}

// Submesh slots may hold built-in textures as fallbacks, taken with GetBuiltinTexture and not
// created for the mesh, so those must not be released with it. The slot is cleared in either case,
// which makes a second call do nothing and lets the next initialisation load the map again.
void ReleaseOwn(MaterialSystem* ms, Texture*& t)
{
    if (t && ms && !IsBuiltin(ms, t))
        ms->ReleaseTexture(t, false);
    t = nullptr;
}

// Materials by their render-state word: 1 main, 2 lod, 3 reflection,
// 4 spare, 5 volume, 6 ghost.
Material*& SlotMaterial(MeshShape& shape, int word) { return shape.passMaterials[word - 1]; }

// Null becomes the empty string. Shape names go through here because materials are entered under
// lower-case names and the substring tests in RebuildShaders are case-sensitive.
String Lower(char const* s)
{
    String out(s ? s : "");
    return out.LowerCase();
}

bool Contains(const String& s, char const* part) { return std::strstr(s.AsChar(), part) != nullptr; }

// Colour map of a submesh for one model: its stage override, else the
// submesh's own.
Texture* ColorOf(const SubmeshState* st, int sub, const Submesh& sm)
{
    // A model may have no state for the shape, or fewer stages than the shape has submeshes; both
    // cases fall through to the mesh's own map.
    if (st && sub < st->stages.count && st->stages[sub].texture)
        return st->stages[sub].texture;
    return sm.colorMap;
}
// Works like ColorOf, but the result may well be null, since the emissive map gets no built-in
// fallback when it is loaded.
Texture* EmissiveOf(const SubmeshState* st, int sub, const Submesh& sm)
{
    if (st && sub < st->stages.count && st->stages[sub].emissive)
        return st->stages[sub].emissive;
    return sm.emissiveMap;
}

// Gives the count for drawing the shape in one call. Six indices make 4 triangles as a strip (6 -
// 2) but 2 as a list (6 / 3); a strip of fewer than three indices gives 0 and not a negative
// count.
int ShapePrimitives(const MeshShape& shape)
{
    if (shape.primitiveKind == PrimitiveTriangleStrip)
        return shape.stripIndices.count > 2 ? shape.stripIndices.count - 2 : 0;
    return shape.indices.count / 3;
}

// Draws every enabled submesh of the shape in every pass of the material
// (or in its first pass only), with the textures the input function gives.
template <typename Inputs>
int DrawSubmeshes(RenderDevice* d, const MeshShape& shape, Material* m, bool allPasses, Inputs inputs)
{
    int draws = 0;
    // A material without passes draws nothing, even when only the first pass is wanted, so
    // Passes[0] is not read from an empty list.
    const int passes = allPasses ? m->PassCount : (m->PassCount > 0 ? 1 : 0);
    for (int p = 0; p < passes; ++p)
    {
        // Render state is set once a pass, with the submeshes inside that loop, so one pass is
        // finished for the whole shape before the next begins. Two passes over three enabled
        // submeshes return 6 draws.
        m->SetRenderState(m->Passes[p]);
        for (int s = 0; s < shape.submeshes.count; ++s)
        {
            const Submesh& sm = shape.submeshes[s];
            if (!sm.enabled || sm.primitiveCount <= 0)
                continue;
            // Made afresh for each draw, so a slot the callback leaves alone holds its default and
            // not the texture of the submesh before.
            MaterialInput input;
            inputs(s, sm, input);
            m->SetTextures(m->Passes[p], &input);
            d->Draw(shape.primitiveKind, sm.firstIndex, sm.primitiveCount, sm.lowestVertex, sm.vertexSpan, 0);
            ++draws;
        }
    }
    return draws;
}

// Null means that the model keeps no state for this shape. Callers read that as visible and
// without overrides, so they must test the pointer before using it.
const SubmeshState* StateOf(const Model* model, int shape)
{
    return model && shape < model->submeshStates.count ? &model->submeshStates[shape] : nullptr;
}

// Checks only what all the passes need. The weight and tangent streams are tested by the palette
// passes themselves, because the depth and volume passes can do without tangents and the
// processor-skinned path without both.
bool Drawable(const MeshShape& shape, const SubmeshState* st)
{
    return (!st || st->visible) && shape.renderMode != MeshShape::RenderRefused && shape.vertexStream >= 0 &&
           shape.indexStream >= 0;
}

// The last argument is the first pixel register of the four light colours and also picks the
// layout. With 8 (RenderDefault) they take 8 to 11, and the back light goes into register 5 and
// the last part of register 1. With 6 (RenderDemonFX) they take 6 to 9 and no back light is
// loaded.
void LightConstants(RenderDevice* d, Model* model, const MeshShape& shape, float ambientScale, int colourBase)
{
    float amb[3];
    Rgb(model->GetEnvironmentAmbient(), amb);
    PS(d, 0, ambientScale * amb[0], ambientScale * amb[1], ambientScale * amb[2], shape.specular);
    const float* sv = shape.surfaceValues;
    const float* back = model->world ? model->world->settings.skinBackLight : World::DefaultSkinBackLight;
    PS(d, 1, sv[0], sv[1], sv[2], colourBase == 8 ? back[1] : 0.0f);
    if (colourBase == 8)
        if (Light* l = model->GetEnvironmentDirLight(2))
        {
            float c[3];
            Rgb(l->color.argb, c);
            PS(d, 5, c[0], c[1], c[2], back[0]);
        }
    // All four light slots are written even when the model has fewer lights. With a lightCount of
    // 1, slots 1 to 3 are set to zero; otherwise they would keep the lights of the model drawn
    // before.
    for (int k = 0; k < 4; ++k)
    {
        const Entity::VSLight& v = model->vsLights[k];
        if (k < model->lightCount)
        {
            // The surface colour is doubled, so 0.5 leaves a light as it is: 2 * 0.5 * 0.8 = 0.8.
            // Smaller values darken the light and larger ones brighten it.
            const Vector& sc = shape.surfaceColor;
            PS(d, colourBase + k, 2 * sc.x * v.colour[0], 2 * sc.y * v.colour[1], 2 * sc.z * v.colour[2],
               v.colour[3]);
            d->SetPixelShaderConstantF(16 + k, v.extra, 1);
            d->SetVertexShaderConstantF(12 + k, v.direction, 1);
        }
        else
        {
            PS(d, colourBase + k, 0, 0, 0, 0);
            PS(d, 16 + k, 0, 0, 0, 0);
            VS(d, 12 + k, 0, 0, 0, 0);
        }
    }
}
} // namespace

// ---------------------------------------------------------------- device resources

void AnimatedMesh::CreateIndexStream(MeshShape& shape)
{
    RenderDevice* d = Device();
    // Strip indices win when a shape has both kinds. The primitive kind is set before the early
    // return, so it matches the indices even without a device or when the stream already exists.
    const bool strip = shape.stripIndices.count > 0;
    shape.primitiveKind = strip ? PrimitiveTriangleStrip : PrimitiveTriangleList;
    if (shape.indexStream != -1 || !d)
        return;
    const DynamicArray<uint16_t>& idx = strip ? shape.stripIndices : shape.indices;
    // A shape without indices keeps -1 as its stream, and Drawable then turns it down.
    if (idx.count > 0)
        shape.indexStream = d->CreateStream(idx.data, VertexFormatIndex16, idx.count, 2);
}

// Prepares meshes that are skinned on the processor. Streams, colour maps and gloss maps that
// already exist are kept on a repeated call, while the volume material is released and made again.
// It does nothing at all without both a device and a material system.
void AnimatedMesh::RenderInitialize()
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    if (!d || !ms)
        return;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        ms->ReleaseMaterial(SlotMaterial(shape, 5));
        SlotMaterial(shape, 5) = ms->CreateMaterial("volskin");
        if (useNormalMaps && d->HWClass >= 2)
        {
            for (int i = 0; i < shape.submeshes.count; ++i)
            {
                Submesh& sm = shape.submeshes[i];
                Texture* nm = LoadOptional(ms, sm.textureName + "_nm", 10, 0);
                sm.normalMap = nm ? nm : ms->GetBuiltinTexture(MaterialSystem::BuiltinNoBump);
            }
            ms->ReleaseMaterial(SlotMaterial(shape, 1));
            // Materials are entered under lower-case names.
            SlotMaterial(shape, 1) = ms->FindMaterial("defaultntuphong");
            shape.renderMode = 2;
        }
        for (int i = 0; i < shape.submeshes.count; ++i)
        {
            Submesh& sm = shape.submeshes[i];
            if (!sm.colorMap)
                sm.colorMap = ms->CreateTexture(sm.textureName.AsChar(), 0, 3, false);
            if (!sm.glossMap)
            {
                Texture* g = LoadOptional(ms, sm.textureName + "_s", 0, 3);
                sm.glossMap = g ? g : ms->GetBuiltinTexture(MaterialSystem::BuiltinGray);
            }
        }
        shape.MakeTangents();
        // Created without data, because AnimateGeometry or SetBindPoseFrame writes the moved
        // vertices into it before a draw. The palette version fills its stream here once and for
        // all, since its vertices stay in the bind pose.
        if (shape.vertexStream == -1 && shape.vertices.count > 0)
            shape.vertexStream = d->CreateStream(nullptr, 266, shape.vertices.count, 32);
        CreateIndexStream(shape);
    }
}

// Works in two rounds. The first builds weights and palettes and needs no device; the second loads
// textures, creates the streams from those arrays and sets each shape's render mode.
// RebuildShaders comes last because it chooses materials by that mode.
void AnimatedMeshMatPal::RenderInitialize()
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    // The weights and palettes are built even without a device: the palette
    // is what the device path would upload, and tests read it.
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        // An existing weight stream means the weights were built and uploaded before.
        // RenderCleanup sets the id back to -1, after which they are built again.
        if (shape.weightStream != -1)
            continue;
        shape.SetupVertexWeights();
        if (shape.bonePalette.count > MeshShape::MaxPaletteEntries)
        {
            // More joints than the palette registers hold: drawing it would
            // read registers nobody wrote.
            ReportRefusal("ERROR: Model %s: shape %s uses %d joints, more than the %d a palette holds; it is not drawn\n",
                       modelName.count > 0 ? modelName.AsChar() : "", shape.Name(), shape.bonePalette.count,
                       MeshShape::MaxPaletteEntries);
            shape.renderMode = MeshShape::RenderRefused;
        }
    }
    if (!d || !ms)
        return;
    const bool class7 = meshClass == 7;
    const unsigned long flags = class7 ? 0x80002 : 0x80000;
    const int textureClass = class7 ? 2 : 3;
    View* view = ActiveView();
    const bool viewNormalMaps = view ? view->NormalMaps : true;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        for (int w = 5; w <= 6; ++w)
            ms->ReleaseMaterial(SlotMaterial(shape, w));
        SlotMaterial(shape, 5) = ms->CreateMaterial("volpalskin");
        SlotMaterial(shape, 6) = ms->CreateMaterial("ghostfx");
        // The mode for shapes without normal mapping. It is replaced by 8 just below when the mesh
        // uses normal maps, and 8 is the only mode that RenderDefault and RenderDemonFX draw.
        shape.renderMode = int32_t(0x80000000u);
        if (useNormalMaps)
        {
            for (int i = 0; i < shape.submeshes.count; ++i)
            {
                Submesh& sm = shape.submeshes[i];
                if (sm.normalMap)
                    continue;
                Texture* nm = viewNormalMaps ? LoadOptional(ms, sm.textureName + "_nm", flags, textureClass) : nullptr;
                sm.normalMap = nm ? nm : ms->GetBuiltinTexture(MaterialSystem::BuiltinNoBump);
            }
            shape.renderMode = 8;
        }
        for (int i = 0; i < shape.submeshes.count; ++i)
        {
            Submesh& sm = shape.submeshes[i];
            if (!sm.emissiveMap)
                sm.emissiveMap = LoadOptional(ms, sm.textureName + "_e", flags, textureClass);
            // A texture name containing "notex" gets the gray built-in texture directly and is not
            // looked up as a file.
            if (!sm.colorMap)
                sm.colorMap = std::strstr(sm.textureName.AsChar(), "notex")
                                  ? ms->GetBuiltinTexture(MaterialSystem::BuiltinGray)
                                  : ms->CreateTexture(sm.textureName.AsChar(), flags, textureClass, false);
            if (!sm.glossMap)
            {
                Texture* g = LoadOptional(ms, sm.textureName + "_s", flags, textureClass);
                // The fallback is the colour map itself, so both fields may hold the same pointer
                // without a second load. RenderCleanup relies on comparing the two to release it
                // once.
                sm.glossMap = g ? g : sm.colorMap;
            }
        }
        // The mode was overwritten above, so the refusal from the first round has to be put back;
        // without this Drawable would accept a shape whose joints do not fit the palette.
        if (shape.bonePalette.count > MeshShape::MaxPaletteEntries)
            shape.renderMode = MeshShape::RenderRefused;
        // Only the streams depend on vertices; the materials and textures of an empty shape are
        // already in place at this point.
        if (shape.vertices.count == 0)
            continue;
        if (shape.vertexStream == -1)
            shape.vertexStream = d->CreateStream(shape.vertices.data, 266, shape.vertices.count, 32);
        shape.MakeTangents();
        // Tangents are matched to vertices by index, so the stream is made only when there is one
        // for each vertex. Without it the lit, ghost and warp passes leave the shape out, while
        // RenderDepth and RenderVolume, which bind no tangents, can still draw it.
        if (shape.vertexStream2 == -1 && shape.tangents.count == shape.vertices.count)
            shape.vertexStream2 = d->CreateStream(shape.tangents.data, 16, shape.tangents.count, 12);
        // The same rule holds for weights, but a shape without this stream is left out of each
        // palette pass, as the shader could not tell which joints move its vertices.
        if (shape.weightStream == -1 && shape.vertexWeights.count == shape.vertices.count)
            shape.weightStream = d->CreateStream(shape.vertexWeights.data, 0, shape.vertexWeights.count, 16);
        CreateIndexStream(shape);
    }
    RebuildShaders();
}

// Refills the six material slots of each shape, and the shared depth and shadow materials where
// they are still null. Slot 1 follows from the mesh class and from "glass" in the shape's name;
// for modes other than 8 it is then chosen anew by the shape's own name. Needs the render modes to
// be set already.
void AnimatedMesh::RebuildShaders()
{
    MaterialSystem* ms = Materials();
    RenderDevice* d = Device();
    if (!ms)
        return;
    SharedMaterials& sh = Shared(ms);
    if (!sh.depth)
        sh.depth = ms->FindMaterial("sk_depth_omni");
    if (!sh.shadow)
    {
        // Without a device the variants without "_hw" are taken. Both shadow materials are looked
        // up together under the test of the first, so they come from the same family.
        const bool hw = d && (d->Caps & CAPS_HW_SHADOW_DEPTH);
        sh.shadow = ms->FindMaterial(hw ? "sk_depth_hw" : "sk_depth");
        sh.shadowAlpha = ms->FindMaterial(hw ? "sk_depth_a_hw" : "sk_depth_a");
    }
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        // Emptied first because some slots are filled only for certain shapes: slot 2, for
        // instance, is set just for class 1 shapes without glass and must not keep an older
        // material.
        for (int w = 1; w <= 6; ++w)
        {
            ms->ReleaseMaterial(SlotMaterial(shape, w));
            SlotMaterial(shape, w) = nullptr;
        }
        SlotMaterial(shape, 5) = ms->FindMaterial("volpalskin");
        SlotMaterial(shape, 6) = ms->FindMaterial("ghostfx");
        SlotMaterial(shape, 3) = ms->FindMaterial("sk_lod1");
        const String name = Lower(shape.Name());
        const bool glass = Contains(name, "glass");
        if (meshClass == 7)
            SlotMaterial(shape, 1) = ms->FindMaterial("def_gweapon");
        else if (meshClass == 1)
        {
            if (glass)
                SlotMaterial(shape, 1) = ms->FindMaterial("def_gskinned_glass_ntu");
            else
            {
                SlotMaterial(shape, 1) = ms->FindMaterial("def_gskinned_ntu");
                SlotMaterial(shape, 2) = ms->FindMaterial("def_gskinned_ntu_lod");
            }
        }
        else
            SlotMaterial(shape, 1) = ms->FindMaterial(glass ? "sk_glass" : "sk_norm");
        if (shape.renderMode != 8)
        {
            SlotMaterial(shape, 1) = ms->FindMaterial(name.AsChar());
            // Used when no material bears the shape's own name. The parts are appended in a fixed
            // order: "Lake_Water_2Sided" is lowered to "lake_water_2sided" and gives
            // "palskinned_water2sided". They are substring tests, so a part may stand anywhere in
            // the name.
            String fallback("palskinned");
            if (Contains(name, "water"))
            {
                // A refused shape must keep its mode; with 0x10 in its place Drawable would let it
                // through.
                if (shape.renderMode != MeshShape::RenderRefused)
                    shape.renderMode = 0x10;
                fallback += "_water";
            }
            if (Contains(name, "add"))
                fallback += "add";
            if (Contains(name, "2sided"))
                fallback += "2sided";
            if (!SlotMaterial(shape, 1))
                SlotMaterial(shape, 1) = ms->FindMaterial(fallback.AsChar());
        }
        // Splits the shapes between passes: RenderDefault skips marked ones unless flag 0x40000 is
        // set, and RenderWarpFX draws only marked ones.
        shape.isWarp = Contains(name, "warp");
    }
}

// Gives back streams, textures and materials and returns the fields to the state the
// initialisation code tests for. It also runs without a device or material system, in which case
// the fields are just cleared. Bone buffers are not touched here; ReleaseBoneBuffers handles them.
void AnimatedMesh::RenderCleanup()
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        if (d)
        {
            // Ids that are -1 are left out, so the device receives only streams that were created:
            // with ids 7, -1 and 9 it gets the two values 7 and 9.
            const int ids[3] = {shape.vertexStream, shape.indexStream, shape.weightStream};
            int live[3];
            int n = 0;
            for (int id : ids)
                if (id != -1)
                    live[n++] = id;
            if (n > 0)
                d->ReleaseResources(RenderResourceStreams, live, n);
            if (shape.vertexStream2 != -1)
                d->ReleaseResources(RenderResourceStreams, &shape.vertexStream2, 1);
        }
        // -1 is what the creating code checks for, so without this reset a later initialisation
        // would keep the released ids and make no new streams.
        shape.vertexStream = shape.indexStream = shape.weightStream = shape.vertexStream2 = -1;
        for (int i = 0; i < shape.submeshes.count; ++i)
        {
            Submesh& sm = shape.submeshes[i];
            // When no gloss texture was found the colour map may serve for both. Clearing one of
            // the two equal pointers first avoids releasing the same texture twice.
            if (sm.glossMap == sm.colorMap)
                sm.glossMap = nullptr;
            ReleaseOwn(ms, sm.glossMap);
            ReleaseOwn(ms, sm.colorMap);
            ReleaseOwn(ms, sm.normalMap);
            // Emissive textures are the mesh's own as well.
            ReleaseOwn(ms, sm.emissiveMap);
        }
        // The cube map is whichever model's was drawn last, not the mesh's.
        shape.cubeMapTexture = nullptr;
        for (int w = 1; w <= 6; ++w)
        {
            if (ms && SlotMaterial(shape, w))
                ms->ReleaseMaterial(SlotMaterial(shape, w));
            SlotMaterial(shape, w) = nullptr;
        }
    }
    // The warp slots' materials go with the rest; the next model loaded on
    // the mesh looks them up again.
    for (int w = 0; w < 4; ++w)
    {
        for (Material** m : {&warpMaterial[w], &warpFakeMaterial[w]})
        {
            if (ms && *m)
                ms->ReleaseMaterial(*m);
            *m = nullptr;
        }
    }
}

// Bone buffers are used only with device type 2; with type 1 SetupBones writes the palette to
// shader registers. The palettes must have been built before, because a shape with an empty
// palette gets no buffer.
void AnimatedMesh::CreateBoneBuffers()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* d = Device();
    if (!g || !d || g->DeviceType != 2)
        return;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const int entries = shape.bonePalette.count < MeshShape::MaxPaletteEntries ? shape.bonePalette.count
                                                                                    : MeshShape::MaxPaletteEntries;
        // The size is four for each palette entry, so 20 joints ask for 80. An existing buffer is
        // kept, whatever its size.
        if (shape.boneBuffer == -1 && entries > 0)
            shape.boneBuffer = d->CreateBoneBuffer(4 * entries);
    }
}

void AnimatedMesh::ReleaseBoneBuffers()
{
    RenderDevice* d = Device();
    for (int s = 0; s < meshes.count; ++s)
    {
        if (d && meshes[s].boneBuffer != -1)
            d->ReleaseBoneBuffer(meshes[s].boneBuffer);
        meshes[s].boneBuffer = -1;
    }
}

// ---------------------------------------------------------------- processor skinning into the stream

void AnimatedMesh::AnimateGeometry(const DynamicArray<Matrix>& matrices)
{
    RenderDevice* d = Device();
    if (!d)
        return;
    // The vertex stream belongs to the mesh, not to a model, so it holds one pose at a time.
    // RenderDefault therefore calls this for each model right before drawing it. A shape whose
    // stream cannot be locked is passed over and keeps its former contents.
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        if (shape.vertexStream < 0 || shape.vertices.count == 0)
            continue;
        auto* out = static_cast<MeshVertex*>(d->LockStream(shape.vertexStream, 0, 0));
        if (!out)
            continue;
        SkinShape(shape, out, matrices);
        d->UnlockStream(shape.vertexStream);
    }
}

void AnimatedMesh::SetBindPoseFrame(const Model* model) const
{
    // The bind pose drawn at the model's place: every vertex moved by the
    // world matrix (a plain copy of the vertices would draw the model at
    // the world's origin whatever its position).
    RenderDevice* d = Device();
    if (!d || !model)
        return;
    DynamicArray<Matrix> world(skeleton.joints.count);
    for (int j = 0; j < world.count; ++j)
        world[j] = model->WorldMatrix;
    for (int s = 0; s < meshes.count; ++s)
    {
        const MeshShape& shape = meshes[s];
        if (shape.vertexStream < 0 || shape.vertices.count == 0)
            continue;
        auto* out = static_cast<MeshVertex*>(d->LockStream(shape.vertexStream, 0, 0));
        if (!out)
            continue;
        // The copy brings over the vertex fields that do not depend on the position, and the loop
        // then replaces position and normal. The loop reads from the mesh's own vertices and only
        // writes to the locked memory, so the bind pose in the mesh stays unchanged.
        std::memcpy(static_cast<void*>(out), shape.vertices.data, size_t(shape.vertices.count) * sizeof(MeshVertex));
        for (int v = 0; v < shape.vertices.count; ++v)
        {
            out[v].pos = shape.vertices[v].pos * model->WorldMatrix;
            out[v].lit.normal = TransformNormal(shape.vertices[v].lit.normal, model->WorldMatrix);
        }
        d->UnlockStream(shape.vertexStream);
    }
}

// ---------------------------------------------------------------- palette

int AnimatedMeshMatPal::SetupBones(const MeshShape& shape, const Model& model) const
{
    RenderDevice* d = Device();
    GraphicsDevice* g = Graphics();
    if (!d || !g)
        return 0;
    Matrix palette[MeshShape::MaxPaletteEntries];
    // GatherPalette fills only the shape's own entries. The rest are set to the identity because
    // FillBoneBuffer is handed the whole array without a count.
    for (Matrix& m : palette)
        m = GIdentityMatrix;
    const int count = GatherPalette(shape, model, palette);
    if (g->DeviceType == 1)
    {
        for (int i = 0; i < count; ++i)
        {
            const Matrix& m = palette[i];
            // Each joint takes three registers, one for each of the first three matrix columns;
            // the fourth, which is (0, 0, 0, 1) for an affine matrix, is left out to save space.
            // Entry 5 starts at register 30 + 3 * 5 = 45.
            const float rows[12] = {m.m[0][0], m.m[1][0], m.m[2][0], m.m[3][0], m.m[0][1], m.m[1][1],
                                    m.m[2][1], m.m[3][1], m.m[0][2], m.m[1][2], m.m[2][2], m.m[3][2]};
            d->SetVertexShaderConstantF(30 + 3 * i, rows, 3);
        }
        return count;
    }
    // The bone buffer takes the palette as one contiguous array of
    // matrices, in palette order.
    if (shape.boneBuffer != -1)
        d->FillBoneBuffer(shape.boneBuffer, palette);
    d->SetBoneBuffer(shape.boneBuffer);
    return count;
}

// ---------------------------------------------------------------- passes

void AnimatedMesh::Render(Model* model, int flags)
{
    // 0x20000000 goes before the rest. 0x40000 alone leads to the warp pass, but together with
    // 0x4000000 it leads to the default pass, which then draws the warp shapes too. Flags of 0
    // give the default pass.
    if (flags & 0x20000000)
        RenderVolume(model);
    else if ((flags & 0x4000000) || !(flags & 0x40000))
        RenderDefault(model, flags);
    else
        RenderWarpFX(model);
}

// Draws processor-skinned shapes with one material pass for each light. The vertices in the stream
// are already in world space, so the view-projection matrix is the only transform loaded. Returns
// the number of draw calls.
int AnimatedMesh::RenderDefault(Model* model, int flags)
{
    RenderDevice* d = Device();
    View* view = ActiveView();
    if (!d || !model)
        return 0;
    AnimateGeometry(model->skinMatrices);
    VSMatrix(d, 0, ViewProjection());
    const Vector eye = view ? view->MainViewport.EyePosition : Vector(0, 0, 0);
    VS(d, 20, eye.x, eye.y, eye.z, 0);
    // One direction from the model to the eye serves all its vertices. When the two points
    // coincide the vector is left as it is, which avoids a division by zero.
    Vector e = eye - model->Position;
    if (e.Length() >= 1e-7f)
        e.Normalize();
    int draws = 0;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        if (!Drawable(shape, st))
            continue;
        if (shape.isWarp && !(flags & 0x40000))
            continue;
        Material* m = SlotMaterial(shape, 1);
        if (!m || m->PassCount <= 0)
            continue;
        // The number of lights limited by the material's passes, and at least 1 so that an unlit
        // model still gets its ambient light. Three lights with two passes give 2; no lights give
        // 1.
        int passes = model->lightCount < m->PassCount ? model->lightCount : m->PassCount;
        if (passes < 1)
            passes = 1;
        d->SetStreams(&shape.vertexStream, 1, shape.indexStream, 0);
        for (int k = 0; k < passes; ++k)
        {
            if (model->lightCount > 0 && k < 4 && model->lights[k])
            {
                Plane dir, col;
                model->lights[k]->GetDirAndAttCol(model, dir, col);
                Vector dv(dir.a, dir.b, dir.c);
                if (dv.Length() > 0)
                    dv.Normalize();
                // The half vector between light and eye directions, for the highlight. It is zero
                // when the two are exactly opposite, hence the length test before normalising.
                Vector h = dv + e;
                if (h.Length() > 0)
                    h.Normalize();
                VS(d, 13, dv.x, dv.y, dv.z, 0);
                VS(d, 14, h.x, h.y, h.z, 1);
                PS(d, 2, col.a, col.b, col.c, col.d);
            }
            else
            {
                // Zero direction and colour stop the light of an earlier pass or model from acting
                // on this draw.
                VS(d, 13, 0, 0, 0, 0);
                PS(d, 2, 0, 0, 0, 0);
            }
            PS(d, 1, shape.surfaceValues[0], shape.surfaceValues[1], shape.surfaceValues[2], 0);
            // Ambient and specular go into the first pass only, so they count once however many
            // light passes follow.
            if (k == 0)
            {
                float amb[3];
                Rgb(model->GetEnvironmentAmbient(), amb);
                PS(d, 0, amb[0], amb[1], amb[2], shape.specular);
            }
            else
                PS(d, 0, 0, 0, 0, 0);
            m->SetRenderState(m->Passes[k]);
            for (int i = 0; i < shape.submeshes.count; ++i)
            {
                const Submesh& sm = shape.submeshes[i];
                if (!sm.enabled || sm.primitiveCount <= 0)
                    continue;
                MaterialInput input;
                input.Textures[0] = ColorOf(st, i, sm);
                input.Textures[2] = st && st->normalMapOverride ? st->normalMapOverride : sm.normalMap;
                input.Textures[8] = sm.glossMap;
                m->SetTextures(m->Passes[k], &input);
                d->Draw(shape.primitiveKind, sm.firstIndex, sm.primitiveCount, sm.lowestVertex, sm.vertexSpan, 0);
                ++draws;
            }
        }
    }
    return draws;
}

// The order of the streams is fixed: vertices, tangents if asked for, then weights. The weights
// thus sit in slot 2 with tangents and in slot 1 without, and the flag must suit the material's
// shader. Callers check the device and the stream ids beforehand. Returns 3 or 2.
int AnimatedMeshMatPal::BindPalette(const MeshShape& shape, bool tangents) const
{
    RenderDevice* d = Device();
    StreamId streams[3];
    int n = 0;
    streams[n++] = shape.vertexStream;
    if (tangents)
        streams[n++] = shape.vertexStream2;
    streams[n++] = shape.weightStream;
    d->SetStreams(streams, n, shape.indexStream, 0);
    return n;
}

int AnimatedMeshMatPal::RenderDefault(Model* model, int flags)
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    View* view = ActiveView();
    if (!model || !d || !ms)
        return 0;
    VSMatrix(d, 0, ViewProjection());
    int draws = 0;
    Material* batch = (flags & 0x100) ? ms->FindMaterial("sk_batch_size") : nullptr;
    if (batch)
        ms->ReleaseMaterial(batch);
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        shape.cubeMapTexture = st && st->cubeMap ? st->cubeMap : SceneCubeMap(model);
        if (shape.isWarp && !(flags & 0x40000))
            continue;
        Material* m;
        // Either flag selects slot 3, the "sk_lod1" material, even when the model has a material
        // of its own; otherwise the model's material goes before slot 1. Flag 0x100 below
        // overrides both choices.
        if ((flags & 0x8000000) || (unsigned(flags) & 0x80000000u))
            m = SlotMaterial(shape, 3);
        else
            m = st && st->material ? st->material : SlotMaterial(shape, 1);
        if (flags & 0x100)
            m = batch;
        if (!m)
            break; // no material: the rest of the model is not drawn either
        if (!Drawable(shape, st) || shape.weightStream < 0)
            continue;
        SetupBones(shape, *model);
        if (shape.renderMode != 8)
            continue;
        if (view && (view->Flags & 0x800000))
            break;
        LightConstants(d, model, shape, 1.0f, 8);
        // This pass binds the tangent stream, so a shape without one cannot be drawn here.
        if (shape.vertexStream2 < 0)
            continue;
        BindPalette(shape, true);
        draws += DrawSubmeshes(d, shape, m, true, [&](int i, const Submesh& sm, MaterialInput& in) {
            in.Textures[0] = ColorOf(st, i, sm);
            in.Textures[2] = st && st->normalMapOverride ? st->normalMapOverride : sm.normalMap;
            in.Textures[4] = shape.cubeMapTexture;
            in.Textures[7] = EmissiveOf(st, i, sm);
            in.Textures[8] = st && st->specularOverride ? st->specularOverride : sm.glossMap;
        });
    }
    return draws;
}

// Draws the first material pass of each shape with surface values and textures but without light
// constants. It loads no view or projection matrix, so it relies on the registers already set.
// Unlike in RenderDefault, a shape without a material is passed over and the others are still
// drawn.
int AnimatedMeshMatPal::RenderDeferred(Model* model, const Matrix&, const Matrix&, int)
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    if (!model || !d || !ms)
        return 0;
    Texture* notex = ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
    int draws = 0;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        if (!Drawable(shape, st) || shape.weightStream < 0 || shape.vertexStream2 < 0)
            continue;
        Material* m = st && st->material ? st->material : SlotMaterial(shape, 1);
        if (!m)
            continue;
        SetupBones(shape, *model);
        const float* sv = shape.surfaceValues;
        // The second value is the fixed 231/256 and not the shape's own. The last one works as a
        // switch: 1 when the decal is to be shown, else 0.
        PS(d, 1, sv[0], 0.90234375f, sv[2], st && st->decalDrawn ? 1.0f : 0.0f);
        const Vector& sc = shape.surfaceColor;
        PS(d, 2, 2 * sc.x, 2 * sc.y, 2 * sc.z, shape.specular);
        BindPalette(shape, true);
        Texture* cube = st && st->cubeMap ? st->cubeMap : SceneCubeMap(model);
        draws += DrawSubmeshes(d, shape, m, false, [&](int i, const Submesh& sm, MaterialInput& in) {
            in.Textures[0] = ColorOf(st, i, sm);
            in.Textures[2] = st && st->normalMapOverride ? st->normalMapOverride : sm.normalMap;
            // The decal slots always receive a texture, the built-in one when the model has no
            // decal, so the draw does not depend on what was bound there before.
            in.Textures[3] = st && st->decalMap ? st->decalMap : notex;
            in.Textures[5] = st && st->decalNormalMap ? st->decalNormalMap : notex;
            in.Textures[6] = st && st->decalSpecularMap ? st->decalSpecularMap : notex;
            in.Textures[7] = EmissiveOf(st, i, sm);
            in.Textures[8] = st && st->specularOverride ? st->specularOverride : sm.glossMap;
            in.Textures[9] = cube;
        });
    }
    return draws;
}

// Mode 1 uses the omni depth material and mode 0 a shadow material; other modes draw nothing. The
// materials come from RebuildShaders, so after a change of material system this returns 0 until
// that has run. The caller supplies both matrices, for registers 0 to 3 and 4 to 7.
int AnimatedMeshMatPal::RenderDepth(Model* model, const Matrix& m1, const Matrix& m2, int mode)
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    if (!model || !d || !ms || (mode != 0 && mode != 1))
        return 0;
    SharedMaterials& sh = Shared(ms);
    const bool alpha = mode == 0 && model->shadowAlphaTest;
    Material* m = mode == 1 ? sh.depth : (alpha ? sh.shadowAlpha : sh.shadow);
    if (!m || m->PassCount <= 0)
        return 0;
    VSMatrix(d, 0, m1);
    VSMatrix(d, 4, m2);
    m->SetRenderState(m->Passes[0]);
    int draws = 0;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        if (!Drawable(shape, st) || shape.weightStream < 0)
            continue;
        SetupBones(shape, *model);
        BindPalette(shape, false);
        // An alpha-tested shadow needs the colour map of each submesh, hence one draw for each.
        // Without the test no texture matters, and the shape goes out in a single call below.
        if (alpha)
        {
            for (int i = 0; i < shape.submeshes.count; ++i)
            {
                const Submesh& sm = shape.submeshes[i];
                if (!sm.enabled || sm.primitiveCount <= 0)
                    continue;
                MaterialInput in;
                in.Textures[0] = ColorOf(st, i, sm);
                m->SetTextures(m->Passes[0], &in);
                d->Draw(shape.primitiveKind, sm.firstIndex, sm.primitiveCount, sm.lowestVertex, sm.vertexSpan, 0);
                ++draws;
            }
            continue;
        }
        MaterialInput none;
        m->SetTextures(m->Passes[0], &none);
        d->Draw(shape.primitiveKind, 0, ShapePrimitives(shape), 0, shape.vertices.count, 0);
        ++draws;
    }
    return draws;
}

int AnimatedMeshMatPal::RenderVolume(Model* model)
{
    RenderDevice* d = Device();
    View* view = ActiveView();
    if (!model || !d)
        return 0;
    // For class 7 the projection is built from the viewport's own field of view, size and planes
    // and joined to the view matrix, in place of the viewport's ready WorldToScreen.
    if (meshClass == 7 && view)
    {
        const Viewport& vp = view->MainViewport;
        Matrix proj;
        proj.SetPerspective(vp.FieldOfView * 0.004363323f, float(vp.Width), float(vp.Height), vp.NearPlane,
                            vp.FarPlane);
        VSMatrix(d, 0, vp.ViewMatrix * proj);
    }
    else
        VSMatrix(d, 0, ViewProjection());
    int draws = 0;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        Material* m = SlotMaterial(shape, 5);
        if (!m || !Drawable(shape, st) || shape.weightStream < 0)
            continue;
        SetupBones(shape, *model);
        BindPalette(shape, false);
        // The callback sets nothing, so the volume material gets an input without any submesh
        // textures.
        draws += DrawSubmeshes(d, shape, m, true, [](int, const Submesh&, MaterialInput&) {});
    }
    return draws;
}

int AnimatedMeshMatPal::RenderGhostFX(Model* model)
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    if (!model || !d || !ms)
        return 0;
    VSMatrix(d, 0, ViewProjection());
    // The common weights for the brightness of red, green and blue. They add up to 1, so white
    // keeps its full brightness.
    PS(d, 0, 0.3f, 0.59f, 0.11f, 0);
    Texture* notex = ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
    int draws = 0;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        Material* m = SlotMaterial(shape, 6);
        if (!m || !Drawable(shape, st) || shape.weightStream < 0 || shape.vertexStream2 < 0)
            continue;
        SetupBones(shape, *model);
        BindPalette(shape, true);
        draws += DrawSubmeshes(d, shape, m, true, [&](int i, const Submesh& sm, MaterialInput& in) {
            in.Textures[0] = ColorOf(st, i, sm);
            in.Textures[1] = notex;
            in.Textures[2] = st && st->normalMapOverride ? st->normalMapOverride : sm.normalMap;
        });
    }
    return draws;
}

int AnimatedMeshMatPal::RenderDemonFX(Model* model)
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    View* view = ActiveView();
    if (!model || !d || !ms)
        return 0;
    Material* m = ms->CreateMaterial("palskinned_fresnel");
    if (m)
        ms->ReleaseMaterial(m);
    if (!m || m->PassCount <= 0)
        return 0;
    VSMatrix(d, 0, ViewProjection());
    VSMatrix(d, 4, model->WorldMatrix);
    VSMatrix(d, 16, model->WorldMatrix.Inverse());
    float amb[3];
    Rgb(model->GetEnvironmentAmbient(), amb);
    VS(d, 11, amb[0], amb[1], amb[2], 1);
    // The matrix takes pixel registers 10 to 13. That is why LightConstants is called with 6
    // below: its colours then end at register 9, whereas with 8 they would overwrite the first
    // half of this matrix.
    PSMatrix(d, 10, model->WorldMatrix);
    const Vector eye = view ? view->MainViewport.EyePosition : Vector(0, 0, 0);
    const World* w = model->world;
    // Scales only the ambient colour that LightConstants puts in pixel register 0; the one in
    // vertex register 11 stays unscaled. Without a world the factor is 1.
    const float intensity = w ? w->ambientIntensity : 1.0f;
    int draws = 0;
    for (int s = 0; s < meshes.count; ++s)
    {
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        VS(d, 20, eye.x, eye.y, eye.z, 0);
        const Vector rel = model->Position - eye;
        VS(d, 21, rel.x, rel.y, rel.z, 0);
        if (shape.renderMode != 8 || !Drawable(shape, st) || shape.weightStream < 0 || shape.vertexStream2 < 0)
            continue;
        if (view && (view->Flags & 0x800000))
            break;
        LightConstants(d, model, shape, intensity, 6);
        SetupBones(shape, *model);
        BindPalette(shape, true);
        Texture* rendered = RenderedCubeMap(model);
        draws += DrawSubmeshes(d, shape, m, false, [&](int i, const Submesh& sm, MaterialInput& in) {
            in.Textures[0] = ColorOf(st, i, sm);
            in.Textures[2] = st && st->normalMapOverride ? st->normalMapOverride : sm.normalMap;
            in.Textures[7] = EmissiveOf(st, i, sm);
            in.Textures[8] = sm.glossMap;
            in.Textures[9] = rendered;
        });
    }
    return draws;
}

// Draws the shapes listed in warpMesh with the shared warp material, not with the shapes' own
// slots. The lookup is done once for each material system, and if it finds nothing the later calls
// return 0 without searching again.
int AnimatedMeshMatPal::RenderWarpFX(Model* model)
{
    RenderDevice* d = Device();
    MaterialSystem* ms = Materials();
    if (!model || !d || !ms)
        return 0;
    SharedMaterials& sh = Shared(ms);
    if (!sh.warpLookedUp)
    {
        // The call that looks the material up draws nothing.
        sh.warpLookedUp = true;
        sh.warp = ms->FindMaterial("sk_warp");
        return 0;
    }
    if (!sh.warp)
        return 0;
    const Matrix vp = ViewProjection();
    VSMatrix(d, 0, vp);
    // The warp texture matrix of this draw's view: clip space to texture
    // coordinates (scale 0.5, -0.5, 1, then move by 0.5, 0.5).
    Matrix scale, move;
    scale.SetScale(Vector(0.5f, -0.5f, 1.0f));
    move.SetTranslation(Vector(0.5f, 0.5f, 0.0f));
    // After division by w, x from -1 to 1 becomes 0 to 1, and y from 1 to -1 becomes 0 to 1, as
    // texture rows run downwards: y = 1 gives -0.5 + 0.5 = 0. The scale has to come before the
    // move, or the offset would be scaled as well.
    VSMatrix(d, 4, vp * scale * move);
    const Color amb(model->GetEnvironmentAmbient());
    VS(d, 11, amb.R() / 255.0f, amb.G() / 255.0f, amb.B() / 255.0f, amb.A() / 255.0f);
    int draws = 0;
    for (int k = 0; k < 4; ++k)
    {
        // An entry outside the shape list, such as -1, counts as an empty slot.
        const int s = warpMesh[k];
        if (s < 0 || s >= meshes.count)
            continue;
        MeshShape& shape = meshes[s];
        const SubmeshState* st = StateOf(model, s);
        if (!shape.isWarp || !Drawable(shape, st) || shape.weightStream < 0 || shape.vertexStream2 < 0)
            continue;
        SetupBones(shape, *model);
        BindPalette(shape, true);
        draws += DrawSubmeshes(d, shape, sh.warp, true, [&](int i, const Submesh& sm, MaterialInput& in) {
            in.Textures[0] = ColorOf(st, i, sm);
        });
    }
    return draws;
}

// Null without a model or a world. RenderDefault and RenderDeferred ask for this only when the
// model's shape state has no cube map of its own.
Texture* AnimatedMesh::SceneCubeMap(const Model* model)
{
    return model && model->world ? model->world->settings.sceneCubeMap : nullptr;
}

Texture* AnimatedMesh::RenderedCubeMap(const Model* model)
{
    return model && model->world ? model->world->renderedCubeMap : nullptr;
}
