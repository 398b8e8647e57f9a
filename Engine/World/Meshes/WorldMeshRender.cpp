// Drawing world meshes: their device buffers, textures and materials, the
// geometry-pass draw, the forward draws of translucent meshes and the depth
// draws.

#include "World/Meshes/WorldMesh.h"

#include "Render/Scene/OcclusionSystem.h"
#include "Render/Scene/SphereTree.h"

#include <cmath>
#include <cstring>

#include "Core/Math/Color.h"
#include "Entities/Environment.h"
#include "Entities/Light.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

// Carries a world mesh from set-up to release. RenderInitialize makes the vertex and index streams
// or queues the mesh for World::ProcessLateVBs, then takes textures and builds materials;
// RenderCleanup gives back streams, textures and the mesh's own four materials. Draw asks the
// occlusion query first, then lets the pass bits choose the deferred draw or a volume, warp,
// water, forward or reflection draw. InitializeVBs sets FlagNoResources before it builds and
// clears it once the streams are there, and the draws rely on that flag. The bits in submeshTaken
// and meshTaken record which textures hold a reference, so that CleanupTextures releases just
// those.
Material* WorldMesh::DepthShader = nullptr;
Material* WorldMesh::ShadowShader = nullptr;
Material* WorldMesh::ShadowShaderInst = nullptr;
Material* WorldMesh::ShadowShaderAlpha = nullptr;
Material* WorldMesh::VSMShader = nullptr;
Material* WorldMesh::WarpShader = nullptr;
Material* WorldMesh::WaterFogExpShader = nullptr;
Material* WorldMesh::WaterFogLinearShader = nullptr;
Material* WorldMesh::WaterFogNoneShader = nullptr;

// Clears the pointers without releasing anything. The next RebuildShaders that reaches its shared
// step creates the materials again.
void WorldMesh::ForgetSharedShaders()
{
    for (Material** m : {&DepthShader, &ShadowShader, &ShadowShaderInst, &ShadowShaderAlpha, &VSMShader, &WarpShader,
                         &WaterFogExpShader, &WaterFogLinearShader, &WaterFogNoneShader})
        *m = nullptr;
}

namespace
{
constexpr uint32_t kHiddenWord = 0x1000; // part of the "nodraw" flags word
constexpr uint32_t kGlossMapsViewFlag = 0x10;

// These four helpers answer null while a link from the engine down is missing, so callers test one
// result instead of the whole chain.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
RenderDevice* CurrentDevice() { return Graphics() ? Graphics()->device : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }
View* ActiveView() { return Graphics() ? Graphics()->GetActiveView() : nullptr; }

// The matrix is sent transposed and fills four registers: first = 0 takes 0 to 3 and first = 4
// takes 4 to 7.
void SetMatrix(RenderDevice* device, int first, Matrix const& m)
{
    const Matrix t = m.Transpose();
    device->SetVertexShaderConstantF(first, &t.m[0][0], 4);
}

void SetVS(RenderDevice* device, int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    device->SetVertexShaderConstantF(reg, v, 1);
}

void SetPS(RenderDevice* device, int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    device->SetPixelShaderConstantF(reg, v, 1);
}

// The comparison is exact. A matrix that is off by rounding counts as moved, which costs
// DrawDeferred a few constants but does not change the picture.
bool IsIdentity(Matrix const& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f))
                return false;
    return true;
}

// A texture the mesh asks the material system for. The material system
// answers a file it cannot load with its "special/notex" default without
// taking a reference: only what it really handed out is marked as taken.
Texture* Take(MaterialSystem* ms, String const& name, unsigned long flags, int group, bool& taken)
{
    Texture* t = ms->CreateTexture(name.AsChar(), flags, group, false);
    // Asking for "special/notex" by its own name is the exception: the same pointer then does
    // carry a reference.
    taken = t && (t != ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex) || name.EqualsNoCase("special/notex"));
    return t;
}

// The slot is cleared even when nothing was taken, so a default or borrowed texture simply drops
// out of it.
void Give(MaterialSystem* ms, Texture*& texture, bool taken)
{
    if (taken && ms)
        ms->ReleaseTexture(texture, false);
    texture = nullptr;
}

void Drop(MaterialSystem* ms, Material*& m)
{
    if (m && ms)
        ms->ReleaseMaterial(m);
    m = nullptr;
}

// A light's colour (bytes / 255 times its intensity) times twice the
// mesh's surface colour.
void LightColour(Light const* l, Vector const& surface, float out[3])
{
    // A red byte of 255 at intensity 1 on a surface red of 0.5 gives 1.0 * 1 * 2 * 0.5 = 1.0, so
    // 0.5 is the neutral surface value.
    out[0] = float(l->color.R()) / 255.0f * l->intensity * 2.0f * surface.x;
    out[1] = float(l->color.G()) / 255.0f * l->intensity * 2.0f * surface.y;
    out[2] = float(l->color.B()) / 255.0f * l->intensity * 2.0f * surface.z;
}

// stateSet says that the caller has already set the render state. That only works for a material
// with one pass, since further passes would be drawn with the state of the first.
void DrawPasses(RenderDevice* device, Material* m, WorldMesh const& mesh, int s, bool stateSet)
{
    Submesh const& sub = mesh.submeshes.data[s];
    MaterialInput input;
    TextureTransform transforms[2];
    mesh.FillInput(s, input, transforms);
    // A submesh without a vertex span of its own gives the count of the whole vertex buffer
    // instead.
    const int span = sub.vertexSpan > 0 ? sub.vertexSpan : mesh.vertices.count;
    for (int p = 0; p < m->PassCount; ++p)
    {
        if (!stateSet)
            m->SetRenderState(m->Passes[p]);
        m->SetTextures(m->Passes[p], &input);
        device->Draw(mesh.primitiveKind, sub.firstIndex, sub.primitiveCount, sub.lowestVertex, span, 0);
    }
}

// The geometry pass: every enabled submesh with every pass of the material,
// submesh by submesh (the forward, volume and warp draws go pass by pass
// through SimpleMesh::Render).
int RenderSubmeshes(RenderDevice* device, Material* m, WorldMesh const& mesh)
{
    if (!m)
        return 0;
    int drawn = 0;
    // With one pass the state is set once for all submeshes (the same
    // draws in the same order as setting it per submesh).
    const bool onePass = m->PassCount == 1;
    if (onePass)
        m->SetRenderState(m->Passes[0]);
    // The count goes up once for each submesh drawn, not for each pass: three submeshes with a
    // two-pass material return 3.
    for (int s = 0; s < mesh.submeshes.count; ++s)
        if (mesh.submeshes.data[s].enabled && mesh.submeshes.data[s].primitiveCount > 0)
            DrawPasses(device, m, mesh, s, onePass), ++drawn;
    return drawn;
}
} // namespace

// ---------------------------------------------------------------- set-up

void WorldMesh::RenderInitialize(RenderDevice* device, MaterialSystem* materials, char const* prefix)
{
    LocalBox = WorldBox;
    SetupFlags();
    World* w = world ? world : (GEngine ? GEngine->world : nullptr);
    // A mesh that still holds either stream keeps its buffers; only one with neither builds them
    // now or joins the late queue.
    if (vertexStream < 0 && indexStream < 0)
    {
        if (w && w->lateVBs)
        {
            // The buffers come later, through World::ProcessLateVBs.
            Flags |= FlagNoResources;
            // lateBuffers also marks that the mesh is in the list, so a second set-up before
            // ProcessLateVBs does not add it twice.
            if (!lateBuffers)
                w->lateVBMeshes.Add(this);
            lateBuffers = true;
        }
        else
            InitializeVBs(device);
    }
    // InitializeTextures reads its groups from this mask and zeroes it at the end, so the mask has
    // to be set again before each call that should load something.
    textureNameFlags = TexAll;
    InitializeTextures(device, materials, prefix);
    lightingMode = 2;
    Drop(materials, material);
    RebuildShaders();
    CreateQueryIfDense();
}

// Each stream is made only while its id is negative. A failure part way leaves FlagNoResources set
// and the streams made so far in place, and a later call goes on from there.
void WorldMesh::InitializeVBs(RenderDevice* device)
{
    lateBuffers = false;
    if (Flags & kHiddenWord)
        return;
    if (!device)
        return; // made on the first draw
    Flags |= FlagNoResources;
    // The flag is already set at this point, so a mesh with no vertices, no indices or more than
    // MaxVertices vertices stays out of the draws.
    if (vertices.count <= 0 || vertices.count > MaxVertices || indices.count <= 0)
        return;
    const bool ntu = (Flags & FlagNTU) != 0;
    if (!ntu)
        for (int i = 0; i < vertices.count; ++i)
        {
            // The bits of the float 1.0 (0x3F800000) are copied into the colour without
            // conversion. This changes the vertex array itself and has to happen before the stream
            // is created from it.
            const float one = 1.0f;
            std::memcpy(&vertices.data[i].col.color, &one, 4);
        }
    if (bufferDevice && bufferDevice != device)
        vertexStream = vertexStream2 = indexStream = -1; // they went with their device
    bufferDevice = device;
    World* w = world ? world : (GEngine ? GEngine->world : nullptr);
    if ((Flags & FlagMovable) && w && !sharedBuffers)
    {
        // A copy of a package object shares the buffers of its object; when
        // the shared set cannot be made the mesh makes its own below.
        if (w->meshBuffers.Acquire(*this, device))
        {
            sharedBuffers = true;
            // RenderCleanup and ReadyBuffers hand the shared set back by this key, so it is stored
            // along with the acquisition.
            sharedKey = MeshBufferCache::KeyOf(*this);
            Flags &= ~FlagNoResources;
            return;
        }
    }
    // Reached when an earlier call acquired the shared set. The flag set above must be cleared
    // again, or the mesh would stop drawing.
    if (sharedBuffers)
    {
        Flags &= ~FlagNoResources;
        return;
    }
    if (vertexStream < 0)
    {
        // Both layouts take 32 bytes a vertex; only the format number differs.
        vertexStream = device->CreateStream(vertices.data, ntu ? 266 : 518, vertices.count, 32);
        if (vertexStream < 0)
            return;
    }
    if (vertexStream2 < 0)
    {
        // The second stream runs in step with the first: one 12-byte entry a vertex for ntu, one
        // 24-byte entry for tu2. If the count differs from the vertex count no stream is made, as
        // entries would be read for the wrong vertices.
        if (ntu)
        {
            if (tangents.count == 0)
                SetupTangents();
            if (tangents.count != vertices.count)
                return;
            vertexStream2 = device->CreateStream(tangents.data, VertexFormatNormal, tangents.count, 12);
        }
        else
        {
            // With neither bases nor normals nothing is built, the count test below fails and the
            // mesh keeps FlagNoResources.
            if (tangentBases.count == 0 && normals.count > 0)
                SetupTangents();
            if (tangentBases.count != vertices.count)
                return;
            vertexStream2 = device->CreateStream(tangentBases.data, VertexFormatNormal, tangentBases.count, 24);
        }
        if (vertexStream2 < 0)
            return;
    }
    if (indexStream < 0)
    {
        // A strip is preferred when there is one. primitiveKind must follow the list chosen,
        // because DrawDepth works out its primitive count from it: 300 list indices are 100
        // triangles, and so are 102 strip indices.
        const bool strip = stripIndices.count > 0;
        DynamicArray<uint16_t> const& list = strip ? stripIndices : indices;
        indexStream = device->CreateStream(list.data, VertexFormatIndex16, list.count, 2);
        if (indexStream < 0)
            return;
        primitiveKind = strip ? PrimitiveTriangleStrip : PrimitiveTriangleList;
    }
    Flags &= ~FlagNoResources;
}

// Loads the texture groups named in textureNameFlags and notes for each texture whether a
// reference came with it. With a mask of zero no texture is released or taken.
void WorldMesh::InitializeTextures(RenderDevice* device, MaterialSystem* ms, char const* prefix)
{
    if ((Flags & kHiddenWord) || !ms)
        return;
    // What the groups held before is given back first, so that a second
    // initialisation takes nothing twice.
    CleanupTextures(device, ms);
    const uint32_t groups = textureNameFlags;
    const String P(prefix ? prefix : "");
    // Sky textures use 0 and others 1, for the disk test as well as for the load.
    const int s = (Flags & FlagSky) ? 0 : 1;
    auto onDisk = [&](String const& name) { return ms->IsTextureOnDisk(name, s); };
    bool taken = false;
    if ((groups & TexCubeMap) && cubeMapName.Len() > 0)
    {
        Texture* t = ms->CreateCubeMap(cubeMapName.AsChar(), 0, 0);
        taken = t && t != ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
        cubeMapTexture = t;
        meshTaken = taken ? (meshTaken | TakenCubeMap) : (meshTaken & ~TakenCubeMap);
    }
    if ((groups & TexBlendMask) && blendMask.name.Len() > 0)
    {
        blendMask.texture = Take(ms, P + blendMask.name, 0x80000, s, blendMaskTaken);
    }
    // If the file is not on disk the mesh-wide normal map stays null, and FillInput uses the one
    // of each submesh.
    if ((groups & TexNormalMap) && normalMapName.Len() > 0 && onDisk(P + normalMapName))
    {
        normalMapTexture = Take(ms, P + normalMapName, 0x80000, s, taken);
        meshTaken = taken ? (meshTaken | TakenNormalMap) : (meshTaken & ~TakenNormalMap);
    }
    if ((groups & TexLightMap) && !(Flags & FlagNTU))
    {
        // The prefixed path is tried before the bare name, and black stands in when neither is on
        // disk. A light map that is found loads with 0x80002 instead of 0x80000.
        String name("special/black");
        unsigned long flags = 0x80000;
        if (lightMapName.Len() > 0 && onDisk(P + lightMapName))
            name = P + lightMapName, flags = 0x80002;
        else if (lightMapName.Len() > 0 && onDisk(lightMapName))
            name = lightMapName, flags = 0x80002;
        lightMapTexture = Take(ms, name, flags, s, taken);
        meshTaken = taken ? (meshTaken | TakenLightMap) : (meshTaken & ~TakenLightMap);
    }
    if (submeshTaken.count != submeshes.count)
    {
        submeshTaken.Resize(submeshes.count);
        for (int i = 0; i < submeshTaken.count; ++i)
            submeshTaken.data[i] = 0;
    }
    View* view = ActiveView();
    // With no active view both kinds of map count as wanted.
    const bool normalMaps = !view || view->NormalMaps;
    const bool specularMaps = !view || (view->Flags & kGlossMapsViewFlag);
    if (groups & TexSubmeshMaps)
    {
        for (int i = 0; i < submeshes.count; ++i)
        {
            Submesh& sub = submeshes.data[i];
            uint8_t& bits = submeshTaken.data[i];
            // The blend bit belongs to another texture group and must survive a reload of the
            // submesh maps alone; otherwise the blend texture's reference would be lost.
            bits &= TakenBlend;
            const String N = sub.textureName;
            // For a textureName of "rock" and an empty prefix the files are rock, rock_e, rock_nm
            // and rock_s. The disk test comes before the load, so a missing colour, emissive or
            // normal map ends in its own neutral fallback and not in the general default texture.
            auto pick = [&](String const& want, char const* fallback, uint8_t bit) {
                Texture* t = Take(ms, onDisk(want) ? want : String(fallback), 0x80000, s, taken);
                if (taken)
                    bits |= bit;
                return t;
            };
            sub.colorMap = pick(P + N, "special/gray", TakenColor);
            sub.emissiveMap = pick(P + N + "_e", "special/black", TakenEmissive);
            const String nm = P + N + "_nm";
            sub.normalMap = pick(normalMaps ? nm : String(""), "special/nobump", TakenNormal);
            sub.glossMap = nullptr;
            String gloss;
            // A blending mesh uses the gloss slot for the normal map of its blend layer, whatever
            // the view's specular flag says.
            if (Flags & FlagBlendMask)
                gloss = P + sub.blendLayer.name + "_nm";
            else if (specularMaps)
                gloss = P + N + "_s";
            if (gloss.Len() > 0 && onDisk(gloss))
            {
                sub.glossMap = Take(ms, gloss, 0x80000, s, taken);
                if (taken)
                    bits |= TakenGloss;
            }
        }
        Texture* notex = ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
        for (int i = 0; i < submeshes.count; ++i)
        {
            Submesh& sub = submeshes.data[i];
            // A gloss map that is missing or came back as the default gives way to the colour map.
            // Its taken bit is cleared so that the borrowed pointer is not released as a gloss
            // map.
            if (!sub.glossMap || sub.glossMap == notex)
            {
                if (submeshTaken.data[i] & TakenGloss)
                    ms->ReleaseTexture(sub.glossMap, false);
                submeshTaken.data[i] &= ~TakenGloss;
                sub.glossMap = sub.colorMap; // borrowed, not taken
            }
        }
    }
    if (groups & TexBlendLayers)
        for (int i = 0; i < submeshes.count; ++i)
        {
            Submesh& sub = submeshes.data[i];
            if (sub.blendLayer.name.Len() == 0)
                continue;
            sub.blendLayer.texture = Take(ms, P + sub.blendLayer.name, 0x80000, s, taken);
            if (taken)
                submeshTaken.data[i] |= TakenBlend;
        }
    textureNameFlags = 0;
}

// Works on the groups in textureNameFlags: a texture is released only if its taken bit is set, but
// its pointer is cleared either way. The mask is left alone, since InitializeTextures reads it
// right after this call.
void WorldMesh::CleanupTextures(RenderDevice*, MaterialSystem* ms)
{
    const uint32_t groups = textureNameFlags;
    if (submeshTaken.count != submeshes.count)
    {
        // Submeshes changed since the textures were taken: what the bits
        // name can no longer be matched, so nothing is given back for them.
        submeshTaken.Resize(submeshes.count);
        for (int i = 0; i < submeshTaken.count; ++i)
            submeshTaken.data[i] = 0;
    }
    for (int i = 0; i < submeshes.count; ++i)
    {
        Submesh& sub = submeshes.data[i];
        uint8_t& bits = submeshTaken.data[i];
        if (groups & TexSubmeshMaps)
        {
            Give(ms, sub.emissiveMap, bits & TakenEmissive);
            // A gloss slot equal to the colour map is a borrowed one. It is emptied first, so that
            // the colour map cannot be released through it.
            if (sub.glossMap == sub.colorMap)
                sub.glossMap = nullptr;
            Give(ms, sub.glossMap, bits & TakenGloss);
            Give(ms, sub.normalMap, bits & TakenNormal);
            Give(ms, sub.colorMap, bits & TakenColor);
            bits &= TakenBlend;
        }
        if (groups & TexBlendLayers)
        {
            Give(ms, sub.blendLayer.texture, bits & TakenBlend);
            bits &= ~TakenBlend;
        }
    }
    if (groups & TexLightMap)
    {
        Give(ms, lightMapTexture, meshTaken & TakenLightMap);
        meshTaken &= ~TakenLightMap;
    }
    if (groups & TexNormalMap)
    {
        Give(ms, normalMapTexture, meshTaken & TakenNormalMap);
        meshTaken &= ~TakenNormalMap;
    }
    if (groups & TexCubeMap)
    {
        Give(ms, cubeMapTexture, meshTaken & TakenCubeMap);
        meshTaken &= ~TakenCubeMap;
    }
    if (groups & TexBlendMask)
    {
        Give(ms, blendMask.texture, blendMaskTaken);
        blendMaskTaken = false;
    }
}

// Puts changed texture names into effect; a mask of 0 stands for all groups. The prefix is empty
// here, so names load as they stand, without the one given to RenderInitialize.
void WorldMesh::ReloadTextures(int mask)
{
    MaterialSystem* ms = Materials();
    if (!ms)
        return;
    textureNameFlags = mask == 0 ? TexAll : uint32_t(mask);
    CleanupTextures(CurrentDevice(), ms);
    textureNameFlags = mask == 0 ? TexAll : uint32_t(mask);
    InitializeTextures(CurrentDevice(), ms, "");
}

// ---------------------------------------------------------------- materials

void WorldMesh::RebuildShaders()
{
    // The first case that fits chooses the main material: a stored default name, water, sky,
    // translucent, then the solid default. The water case returns early and leaves the rest to
    // SetupWaterShader.
    MaterialSystem* ms = Materials();
    if (!ms)
        return;
    const String kind((Flags & FlagNTU) ? "ntu" : "tu2");
    // The slot takes over the reference that m brings and gives up its old one, so a material
    // placed in two slots needs a second reference.
    auto set = [&](Material*& slot, Material* m) {
        Drop(ms, slot);
        slot = m;
    };
    if (defaultMaterialName.Len() > 0)
    {
        set(material, ms->CreateMaterial(defaultMaterialName.AsChar()));
        set(lodMaterial,
            ms->FindMaterial((defaultMaterialName + ((Flags & FlagTranslucent) ? "detail" : "_lod")).AsChar()));
        // A translucent mesh's unlit form is its reflection material too,
        // as when its name was first derived (step below), so that a second
        // set-up (device change) keeps one.
        if ((Flags & FlagTranslucent) && lodMaterial)
        {
            // RenderCleanup drops both slots, hence the extra reference. It is added before set,
            // because set first drops the old detailMaterial, which may be this same material.
            ++lodMaterial->RefCount;
            set(detailMaterial, lodMaterial);
        }
    }
    else if (Flags & (FlagWater | FlagVtfWater))
    {
        SetupWaterShader();
        return;
    }
    else if (Flags & FlagSky)
        set(material, ms->CreateMaterial((Flags & FlagTranslucent) ? "skytrans" : "sky"));
    else if (Flags & FlagTranslucent)
    {
        // An ntu mesh with alpha test and two sides gets defaultntutransatest2sided. The detail
        // look-up further down uses this name without the _uber ending.
        String name = String("default") + kind + "trans";
        if (Flags & FlagAlphaTest)
            name = name + "atest";
        if (Flags & FlagTwoSided)
            name = name + "2sided";
        // Once stored, the name sends the next RebuildShaders into its first case, where the flags
        // no longer shape the main material's name.
        defaultMaterialName = name;
        RenderDevice* device = CurrentDevice();
        if (device && device->HWClass > 5)
            defaultMaterialName = defaultMaterialName + "_uber";
        set(material, ms->CreateMaterial(defaultMaterialName.AsChar()));
        if (Material* detail = ms->FindMaterial((name + "detail").AsChar()))
        {
            set(lodMaterial, detail);
            ++detail->RefCount;
            set(detailMaterial, detail);
        }
        else
            set(lodMaterial, nullptr);
    }
    else
    {
        // A plain ntu mesh asks for def_gstatic_ntu, a two-sided one for def_gstatic_2sided_ntu.
        // Blending wins over two-sided, so the name carries one of the two at most.
        String name("def_gstatic_");
        if (Flags & FlagBlendMask)
            name = name + "blend_";
        else if (Flags & FlagTwoSided)
            name = name + "2sided_";
        name = name + kind;
        set(material, ms->FindMaterial(name.AsChar()));
        // If the main or the low-detail material is not found, the reflection, volume and shared
        // steps below are skipped for this mesh.
        if (!material)
            return;
        set(lodMaterial, ms->FindMaterial((name + "_lod").AsChar()));
        if (!lodMaterial)
            return;
        SetupReflectShader();
    }
    set(volumeMaterial, ms->CreateMaterial("volobj"));
    // A filled slot is left alone, so the shared materials are created once and not once a mesh. A
    // slot that is still null is tried again by the next mesh.
    auto shared = [&](Material*& m, char const* name) {
        if (!m)
            m = ms->CreateMaterial(name);
    };
    RenderDevice* device = CurrentDevice();
    // The caps choose between two sets of shadow materials. Because filled slots stay, a device
    // with other caps gets its own set only after ForgetSharedShaders.
    const bool hw = device && (device->Caps & CAPS_HW_SHADOW_DEPTH);
    shared(DepthShader, "depth_omni");
    shared(ShadowShader, hw ? "depth_only_hw" : "depth_only");
    shared(ShadowShaderInst, hw ? "depth_only_hw_inst" : "depth_only_inst");
    shared(ShadowShaderAlpha, hw ? "depth_only_a_hw" : "depth_only_a");
    shared(VSMShader, "depth_vsm");
    shared(WarpShader, "mesh_warp");
    shared(WaterFogExpShader, "water_exp_fog_ntu");
    shared(WaterFogLinearShader, "water_linear_fog_ntu");
    shared(WaterFogNoneShader, "water_no_fog_ntu");
}

void WorldMesh::SetupReflectShader()
{
    MaterialSystem* ms = Materials();
    if (!ms)
        return;
    // A solid ntu mesh asks for defaultntudetail. A blending mesh asks for terraintu2detail,
    // whatever its other flags are.
    String name = String("default") + ((Flags & FlagNTU) ? "ntu" : "tu2") + ((Flags & FlagTranslucent) ? "trans" : "");
    if (Flags & FlagBlendMask)
        name = String("terraintu2detail");
    else
        name = name + "detail";
    Drop(ms, detailMaterial);
    detailMaterial = ms->FindMaterial(name.AsChar());
}

// The argument plays no part; the material follows from the mesh's flags and defaultMaterialName.
void WorldMesh::SetupMaterials(char const*)
{
    lightingMode = 2;
    Drop(Materials(), material);
    RebuildShaders();
}

// Derives flags and render group from a material. Only the first pass decides whether it blends,
// and warp is tested before that, so a warp material that also blends still gets the glass group.
void WorldMesh::SetupSort(Material const* m)
{
    if (!m)
        return;
    const bool blends = m->PassCount > 0 && m->Passes[0].States.Blend != BlendNone;
    if (m->Flags & MaterialFlagWarp)
        Flags |= FlagTranslucent, RenderGroup = GlassRenderGroup();
    else if (blends)
        Flags |= FlagTranslucent, RenderGroup = 4;
    else if (m->Name.Len() > 0 && std::strstr(m->Name.AsChar(), "water"))
        Flags |= FlagWater, RenderGroup = 4;
    else
        Flags &= ~FlagTranslucent, RenderGroup = 1;
}

void WorldMesh::SetDefaultMaterial(char const* name)
{
    MaterialSystem* ms = Materials();
    if (!ms || !name || !name[0])
        return;
    const String lower = String(name).LowerCase();
    // Both materials go before the look-up, so an unknown name leaves the mesh without any and
    // DrawDeferred then draws nothing.
    Drop(ms, material);
    Drop(ms, lodMaterial);
    material = ms->FindMaterial(lower.AsChar());
    if (!material)
        return;
    defaultMaterialName = lower;
    SetupSort(material);
    const bool blends = material->PassCount > 0 && material->Passes[0].States.Blend != BlendNone;
    // The partner of a blending material ends in "detail", that of a solid one in "_lod": glass
    // leads to glassdetail, wall to wall_lod.
    lodMaterial = ms->FindMaterial((lower + (blends ? "detail" : "_lod")).AsChar());
}

void WorldMesh::SetMaterial(int index, char const* name)
{
    MaterialSystem* ms = Materials();
    if (!ms || !name || index < 0 || index >= submeshes.count)
        return;
    // Looked up before the old material is dropped, so an unknown name leaves the submesh as it
    // was.
    Material* m = ms->FindMaterial(name);
    if (!m)
        return;
    Drop(ms, submeshes.data[index].material);
    submeshes.data[index].material = m;
    // Flags and render group belong to the whole mesh, so the submesh material set last decides
    // them for all submeshes.
    SetupSort(m);
}

void WorldMesh::SetBlending(bool on)
{
    // Blending needs the tu2 layout; for an ntu mesh a request to switch it on counts as off.
    flagByte = (on && !(Flags & FlagNTU)) ? 1 : 0;
    if (flagByte)
    {
        Flags |= FlagBlendMask;
        // A stored name would win in RebuildShaders and keep the blend material from being chosen.
        defaultMaterialName = String("");
    }
    else
        Flags &= ~FlagBlendMask;
    lightingMode = 2;
    Drop(Materials(), material);
    RebuildShaders();
}

void WorldMesh::SetBlendMapName(const String& name)
{
    // The textures follow with ReloadTextures, which gives back the old
    // ones and takes the new ones once.
    for (int i = 0; i < submeshes.count; ++i)
        submeshes.data[i].blendLayer.name = name;
}

// Changes names only, as SetBlendMaskName does; the textures in use stay until ReloadTextures runs
// for their group.
void WorldMesh::SetColorMapName(const String& name)
{
    for (int i = 0; i < submeshes.count; ++i)
        submeshes.data[i].textureName = name;
}

void WorldMesh::SetBlendMaskName(const String& name) { blendMask.name = name; }

// ---------------------------------------------------------------- clean-up

void WorldMesh::RenderCleanup(RenderDevice* device, MaterialSystem* ms)
{
    // A mesh still waiting for its buffers has to leave the queue, or ProcessLateVBs would build
    // streams for it after this clean-up.
    if (lateBuffers)
    {
        World* w = world ? world : (GEngine ? GEngine->world : nullptr);
        if (w)
            if (const int i = w->lateVBMeshes.Find(this); i >= 0)
                w->lateVBMeshes.Remove(i);
        lateBuffers = false;
    }
    if (!(Flags & FlagNoResources) || sharedBuffers || vertexStream >= 0 || indexStream >= 0)
    {
        World* w = world ? world : (GEngine ? GEngine->world : nullptr);
        // Streams are released only on the device that made them. With another device, or none,
        // their ids are just forgotten below.
        const bool live = device && device == bufferDevice;
        if (sharedBuffers)
        {
            if (w)
                w->meshBuffers.Release(sharedKey, live ? device : nullptr);
        }
        else if (live)
        {
            StreamId both[2] = {vertexStream, indexStream};
            int n = 0;
            StreamId list[2];
            for (StreamId id : both)
                if (id >= 0)
                    list[n++] = id;
            if (n > 0)
                device->ReleaseResources(RenderResourceStreams, list, n);
            if (vertexStream2 >= 0)
                device->ReleaseResources(RenderResourceStreams, &vertexStream2, 1);
        }
    }
    sharedBuffers = false;
    sharedKey = String("");
    bufferDevice = nullptr;
    vertexStream = vertexStream2 = indexStream = -1;
    Drop(ms, material);
    Drop(ms, lodMaterial);
    Drop(ms, detailMaterial);
    Drop(ms, volumeMaterial);
    // The mask is zero after InitializeTextures, so without this line CleanupTextures would give
    // nothing back.
    textureNameFlags = TexAll;
    CleanupTextures(device, ms);
    if (shadowHandle)
    {
        if (View* view = ActiveView(); view && view->sphereTree)
            view->sphereTree->DestroyHandle(shadowHandle);
        shadowHandle = nullptr;
    }
    ReleaseQuery();
}

// ---------------------------------------------------------------- drawing

float WorldMesh::Opacity(bool* fading) const
{
    if (fading)
        *fading = false;
    // A timeToDie of -1 means that no end is set. With a fadeOutTime of 2 the fade starts below 2,
    // and 0.5 left gives 0.5 / 2 = 0.25. Values below zero are held at 0.
    if (timeToDie != -1.0f && timeToDie < fadeOutTime)
    {
        if (fading)
            *fading = true;
        const float o = fadeOutTime > 0.0f ? timeToDie / fadeOutTime : 0.0f;
        return o < 0.0f ? 0.0f : o;
    }
    return 1.0f;
}

// A fading mesh leaves the geometry pass even in group 1, because its opacity is handed over only
// with the forward constants.
bool WorldMesh::DrawsDeferred() const
{
    bool fading = false;
    Opacity(&fading);
    return !fading && RenderGroup == 1;
}

// Needs an active view and a low-detail material. At exactly LodDistance the mesh still counts as
// near here.
bool WorldMesh::UsesLowDetail() const
{
    View* view = ActiveView();
    return lod && lodMaterial && view && viewDepth > view->LodDistance;
}

void WorldMesh::FillRenderInput(int s, MaterialInput& input, TextureTransform* transforms) const
{
    FillInput(s, input, transforms);
}

// transforms must have room for two entries and must outlive input, which keeps pointers to them.
// The index s is not checked.
void WorldMesh::FillInput(int s, MaterialInput& input, TextureTransform* transforms) const
{
    Submesh const& sub = submeshes.data[s];
    MaterialSystem* ms = Materials();
    // A mesh that never took its textures draws its colour map grey.
    Texture* color = sub.colorMap ? sub.colorMap : (ms ? ms->GetBuiltinTexture(MaterialSystem::BuiltinGray) : nullptr);
    input.Textures[0] = color;
    input.Textures[1] = lightMapTexture;
    // A normal map of the whole mesh wins over the one of the submesh.
    input.Textures[2] = normalMapTexture ? normalMapTexture : sub.normalMap;
    input.Textures[4] = cubeMapTexture;
    input.Textures[5] = sub.blendLayer.texture;
    input.Textures[6] = blendMask.texture;
    input.Textures[7] = sub.emissiveMap;
    input.Textures[8] = sub.glossMap ? sub.glossMap : color;
    transforms[0] = TextureTransform{sub.colorLayer.a, sub.colorLayer.b, sub.colorLayer.tile.u, sub.colorLayer.tile.v,
                                     sub.colorLayer.last};
    transforms[1] = TextureTransform{sub.blendLayer.a, sub.blendLayer.b, sub.blendLayer.tile.u, sub.blendLayer.tile.v,
                                     sub.blendLayer.last};
    input.Transforms[0] = &transforms[0];
    input.Transforms[1] = &transforms[1];
}

namespace
{
// Buffers for the device in use: made on first draw for a mesh that never
// had its set-up, made again after a device change.
bool ReadyBuffers(WorldMesh& mesh, RenderDevice* device)
{
    // A queued mesh is refused until ProcessLateVBs has run InitializeVBs on it, which clears
    // lateBuffers.
    if (!device || mesh.lateBuffers)
        return false;
    if (mesh.bufferDevice && mesh.bufferDevice != device)
    {
        World* w = mesh.world ? mesh.world : (GEngine ? GEngine->world : nullptr);
        if (mesh.sharedBuffers && w)
            w->meshBuffers.Release(mesh.sharedKey, nullptr);
        // Has to be cleared before InitializeVBs, which would otherwise take the set for still
        // shared and clear FlagNoResources without making a stream.
        mesh.sharedBuffers = false;
        mesh.vertexStream = mesh.vertexStream2 = mesh.indexStream = -1;
        mesh.InitializeVBs(device);
    }
    else if (!mesh.bufferDevice && !(mesh.Flags & WorldMesh::FlagNoResources))
    {
        // A build that fails leaves FlagNoResources set, so this branch is not tried again on
        // every draw.
        mesh.InitializeVBs(device);
        if (!mesh.material)
            mesh.RebuildShaders();
    }
    return !(mesh.Flags & WorldMesh::FlagNoResources);
}
} // namespace

// Returns the number of submeshes drawn, or 0 when the mesh is hidden, has no buffers or has no
// material.
int WorldMesh::DrawDeferred(const Matrix& view, const Matrix& viewProjection, int)
{
    if (Flags & (EntityFlagNoDraw | kHiddenWord))
        return 0;
    RenderDevice* device = CurrentDevice();
    if (!ReadyBuffers(*this, device))
        return 0;
    const bool low = lodMaterial && lod && UsesLowDetail();
    Material* m = low ? lodMaterial : material;
    if (!m)
        return 0;
    // A static mesh of the level is in world space and draws with the
    // view's constants; a moved one (movable, or placed by a script) with
    // its own.
    const bool own = (Flags & FlagMovable) || !IsIdentity(WorldMatrix);
    if (own)
    {
        SetMatrix(device, 0, WorldMatrix * viewProjection);
        SetMatrix(device, 4, WorldMatrix * view);
    }
    const bool ntu = (Flags & FlagNTU) != 0;
    StreamId streams[2] = {vertexStream, vertexStream2};
    // An ntu mesh in low detail needs only the first stream, while tu2 keeps both in either
    // detail. A missing second stream also reduces the count to one.
    device->SetStreams(streams, (ntu && low) || vertexStream2 < 0 ? 1 : 2, indexStream, 0);
    SetPS(device, 1, surfaceValues[0], packedLightWeights, surfaceValues[2], lightMapScale);
    SetPS(device, 2, 2.0f * surfaceColor.x, 2.0f * surfaceColor.y, 2.0f * surfaceColor.z, specular);
    const int drawn = RenderSubmeshes(device, m, *this);
    // The view's matrices go back into registers 0 to 7, because the next static mesh does not set
    // them and would be drawn with this mesh's transform.
    if (own)
    {
        SetMatrix(device, 0, viewProjection);
        SetMatrix(device, 4, view);
    }
    return drawn;
}

void WorldMesh::Draw(RenderDevice* device, int passFlagsIn)
{
    const uint32_t pass = uint32_t(passFlagsIn);
    if ((Flags & (EntityFlagNoDraw | kHiddenWord | FlagNoResources)) || !device)
        return;
    bool fading = false;
    const float opacity = Opacity(&fading);
    View* view = ActiveView();
    // The query takes part outside the volume and reflection passes and
    // beyond 10 units; a mesh it found hidden only draws its proxy again.
    OclQuery* q = !(pass & (PassVolume | PassReflection)) && viewDepth > 10.0f ? query : nullptr;
    // The proxy is drawn inside a new query, since without a fresh result a hidden mesh could not
    // be found visible again.
    if (q && q->IsVisible() < 1)
    {
        q->Begin();
        q->DrawProxy();
        q->End();
        return;
    }
    if ((pass & PassDebugLines) && (pass & 0x80000000u))
    {
        // The wireframe: the edges in a translucent green.
        static const float kWire[4] = {0.0f, 0.75f, 0.0f, 0.25f};
        if (GraphicsDevice* g = Graphics())
            g->lineRender.DrawMesh(this, Float4ToARGB(kWire));
        return;
    }
    // This path leaves before ReadyBuffers because DrawDeferred makes that check itself. The query
    // now wraps the real draw, so its next result comes from the mesh and not from the proxy.
    if (!fading && RenderGroup == 1 && (pass & PassDeferred))
    {
        if (q)
            q->Begin();
        if (view)
            DrawDeferred(view->MainViewport.ViewMatrix, view->MainViewport.WorldToScreen, passFlagsIn);
        if (q)
            q->End();
        return;
    }
    if (!ReadyBuffers(*this, device) || !view)
        return;
    Matrix const& vp = view->MainViewport.WorldToScreen;
    SetMatrix(device, 0, (Flags & FlagMovable) ? WorldMatrix * vp : vp);
    MaterialSystem* ms = Materials();
    Material* m = material;
    bool lit = false;
    // Holds a material fetched for this one draw, which is released at the end. m may instead
    // point to a material the mesh owns, which must not be released here.
    Material* borrowed = nullptr;
    if (pass & PassReflection)
    {
        if (detailMaterial)
            m = detailMaterial;
    }
    else if (pass & PassForward)
    {
        // Fading goes before low detail, and only a mesh that takes neither is lit. Low detail
        // starts at exactly LodDistance here.
        if (fading && ms)
            m = borrowed = ms->FindMaterial("defaultntutransdetail");
        else if (lod && lodMaterial && !(view->LodDistance > viewDepth))
            m = lodMaterial;
        else
            lit = true;
    }
    // A mesh that blends into the far clip keeps its full material at any distance but is drawn
    // unlit.
    if (Flags & FlagFarClipBlending)
        m = material, lit = false;
    if ((pass & PassBatchSize) && ms)
    {
        // borrowed can track one reference only, so the fading material fetched above is released
        // before the slot is used again.
        if (borrowed)
            ms->ReleaseMaterial(borrowed);
        m = borrowed = ms->CreateMaterial("batch_size");
    }
    const bool ntu = (Flags & FlagNTU) != 0;
    if (q)
        q->Begin();
    // Only the first case that fits draws. A volume pass without a volume material falls through
    // to the later cases, and water comes before the forward and reflection cases, so it is drawn
    // as water in both.
    if ((pass & PassVolume) && volumeMaterial)
    {
        device->SetStreams(&vertexStream, 1, indexStream, 0);
        Render(volumeMaterial);
    }
    else if (pass & PassWarp)
    {
        // A missing warp material is only fetched in this call; the warp draw itself starts with
        // the next one.
        if (!WarpShader || WarpShader->PassCount == 0)
        {
            if (ms && !WarpShader)
                WarpShader = ms->FindMaterial("mesh_warp");
        }
        else
        {
            StreamId streams[2] = {vertexStream, vertexStream2};
            device->SetStreams(streams, vertexStream2 >= 0 ? 2 : 1, indexStream, 0);
            SetMatrix(device, 4, WorldMatrix);
            const Vector half = (WorldBox.max - WorldBox.min) * 0.5f;
            const float len = half.Length();
            View const* view = ActiveView();
            const float warp0 = view ? view->WarpValues[0] : 0.0f, warp1 = view ? view->WarpValues[1] : 0.0f;
            // A box whose half diagonal is 10 sends 0.5 / 10 = 0.05. A box without size sends 0,
            // which avoids a division by zero.
            SetVS(device, 11, len > 0.0f ? 0.5f / len : 0.0f, 0.5f * warp0, 0.5f * warp1, 0.0f);
            SetPS(device, 0, surfaceValues[2], specular, 0, 0);
            SetPS(device, 1, 2 * surfaceColor.x, 2 * surfaceColor.y, 2 * surfaceColor.z, 0);
            Render(WarpShader);
        }
    }
    else if ((Flags & FlagWater) || noMeshDraw || ownWater)
        RenderWater(WaterRecord(), device);
    else if (Flags & FlagVtfWater)
        RenderVTFWater(WaterRecord(), device);
    else if ((pass & PassForward) && RenderGroup != 1)
    {
        SetMatrix(device, 4, WorldMatrix);
        Light* list[4] = {};
        int count = 0;
        if (lit && lightCount > 0)
        {
            // Specular lights come first and point lights fill what is left of the four places.
            // The loop below passes over the two specular lights, so that neither is counted
            // twice.
            for (Light* s : specularLights)
                if (s && count < 4)
                    list[count++] = s;
            for (int i = 0; i < 4 && count < 4; ++i)
            {
                Light* l = lights[i];
                if (l && l->GetType() == Light::TypePoint && l != specularLights[0] && l != specularLights[1])
                    list[count++] = l;
            }
        }
        if (ntu)
            RenderNTU(m, lit, list, count, opacity);
        else
            RenderTU2(m, lit, list, count);
    }
    else if (pass & PassReflection)
    {
        // Reflections are drawn unlit and at full opacity, without a light list.
        SetMatrix(device, 4, WorldMatrix);
        if (ntu)
            RenderNTU(m, false, nullptr, 0, 1.0f);
        else
            RenderTU2(m, false, nullptr, 0);
    }
    if (q)
        q->End();
    if (borrowed && ms)
        ms->ReleaseMaterial(borrowed);
    // The forward case passes over group 1 and ForwardConstants sends the opacity only in group 4,
    // so this move is what lets the fade show from the next draw on.
    if (fading && RenderGroup != 4)
        RenderGroup = 4;
}

namespace
{
// The forward constants both layouts share (tu2: the light-weight scaling of
// the shading factors and the light-map scale in PS 5).
void ForwardConstants(WorldMesh& mesh, RenderDevice* device, bool lit, Light* const* lights, int count,
                      float opacity, bool tu2)
{
    const uint32_t ambient = mesh.GetEnvironmentAmbient();
    // The ambient colour is unpacked from bits 16 to 23 downwards: 0x00FF8000 arrives as 1.0,
    // 0.502 and 0.0.
    SetPS(device, 0, float((ambient >> 16) & 0xFF) / 255.0f, float((ambient >> 8) & 0xFF) / 255.0f,
          float(ambient & 0xFF) / 255.0f, mesh.specular);
    // PS 5 has two uses: for tu2 it holds the light-map scale, for ntu the opacity, and that only
    // in group 4.
    if (tu2)
        SetPS(device, 5, mesh.lightMapScale, 0, 0, 1);
    else if (mesh.RenderGroup == 4)
    {
        SetPS(device, 5, 0, 0, 0, opacity);
        if (mesh.Flags & WorldMesh::FlagFarClipBlending)
        {
            World const* w = mesh.world ? mesh.world : (GEngine ? GEngine->world : nullptr);
            SetVS(device, 10, mesh.fadeNear, mesh.fadeFar, w ? w->FarClipDistance : 4096.0f, mesh.fadeExponent);
        }
    }
    // The view direction, the light directions and the light positions are all brought into the
    // mesh's own space through this inverse.
    const Matrix inverse = mesh.WorldMatrix.Inverse();
    if (View* view = ActiveView())
    {
        Matrix const& v = view->MainViewport.ViewMatrix;
        // Vectors multiply from the left here, so the third column of the view matrix is the
        // view's forward axis in world space.
        Vector forward(v.m[0][2], v.m[1][2], v.m[2][2]);
        forward = TransformNormal(forward, inverse);
        SetVS(device, 23, forward.x, forward.y, forward.z, 0);
    }
    // An unlit mesh gets white with weight 1 in both light slots and returns before any light is
    // read.
    if (mesh.Flags & WorldMesh::FlagNoLight)
    {
        for (int k = 0; k < 2; ++k)
        {
            SetVS(device, 14 + k, 1, 1, 1, 1);
            SetVS(device, 16 + k, 1, 1, 0, 0);
        }
        return;
    }
    const float scale0 = tu2 ? mesh.lightWeightLevel : 1.0f, scale1 = tu2 ? mesh.lightWeightSpread : 1.0f;
    for (int k = 0; k < 2; ++k)
    {
        Light* d = mesh.GetEnvironmentDirLight(k);
        float L[3] = {0, 0, 0};
        // A slot without a light is still written, in black and with a unit direction, so that no
        // values of the mesh drawn before remain in its registers.
        Vector dir(0, 1, 0);
        float w0 = 0, w1 = 0;
        if (d)
        {
            LightColour(d, mesh.surfaceColor, L);
            // Turned round to point towards the light. A scale in the inverse changes its length,
            // so it is normalised after the transform.
            dir = TransformNormal(d->GetDirection() * -1.0f, inverse);
            dir.Normalize();
            w0 = d->GetWeight(0) * scale0;
            w1 = d->GetWeight(1) * scale1;
        }
        SetVS(device, 12 + k, dir.x, dir.y, dir.z, 0);
        // A lit draw takes colour and weights in the pixel shader (2, 3, 6 and 7), an unlit one in
        // the vertex shader (14 to 17).
        if (lit)
        {
            SetPS(device, 2 + k, w0, w1, mesh.specular, 0);
            SetPS(device, 6 + k, L[0], L[1], L[2], mesh.specular);
        }
        else
        {
            SetVS(device, 14 + k, L[0], L[1], L[2], mesh.specular);
            SetVS(device, 16 + k, w0, w1, mesh.specular, 0);
        }
    }
    if (!lit)
        return;
    SetPS(device, 1, mesh.surfaceValues[0], mesh.surfaceValues[1], mesh.surfaceValues[2], 0);
    // Entries 1 to 4 mark the light places in use, entry 0 a positive surfaceValues[0] on tu2, and
    // entry 5 stays 0. A tu2 mesh with such a value and two lights sends 1, 1, 1, 0, 0, 0.
    int flags[6] = {0, 0, 0, 0, 0, 0};
    if (tu2)
        flags[0] = mesh.surfaceValues[0] > 0.0f ? 1 : 0;
    for (int k = 0; k < 4; ++k)
    {
        Light* l = k < count && lights ? lights[k] : nullptr;
        float L[3] = {0, 0, 0};
        Vector p(0, 0, 0);
        float range = 1.0f, w0 = 0, w1 = 0;
        if (l)
        {
            flags[1 + k] = 1;
            LightColour(l, mesh.surfaceColor, L);
            p = TransformCoord(l->GetWorldPosition(), inverse);
            // The range is sent as its reciprocal, so a radius of 200 becomes 0.005. A radius of 0
            // or less is replaced by 1 to keep that division finite.
            range = l->GetRadius() > 0.0f ? l->GetRadius() : 1.0f;
            w0 = l->GetWeight(0);
            w1 = l->GetWeight(1);
        }
        SetVS(device, 18 + k, p.x, p.y, p.z, 1);
        SetPS(device, 14 + k, w0, w1, 0, 1.0f / range);
        SetPS(device, 18 + k, L[0], L[1], L[2], mesh.specular);
    }
    device->SetPixelShaderConstantB(0, flags, 6);
}
} // namespace

void WorldMesh::RenderNTU(Material* m, bool lit, Light* const* list, int count, float opacity)
{
    RenderDevice* device = CurrentDevice();
    if (!device || !m)
        return;
    StreamId streams[2] = {vertexStream, vertexStream2};
    // ntu binds the second stream for a lit draw only; RenderTU2 binds it whenever there is one.
    device->SetStreams(streams, lit && vertexStream2 >= 0 ? 2 : 1, indexStream, 0);
    ForwardConstants(*this, device, lit, list, count, opacity, false);
    Render(m);
}

void WorldMesh::RenderTU2(Material* m, bool lit, Light* const* list, int count)
{
    RenderDevice* device = CurrentDevice();
    if (!device || !m)
        return;
    StreamId streams[2] = {vertexStream, vertexStream2};
    device->SetStreams(streams, vertexStream2 >= 0 ? 2 : 1, indexStream, 0);
    // The opacity is fixed at 1, since for tu2 the constants hold no place for it.
    ForwardConstants(*this, device, lit, list, count, 1.0f, true);
    Render(m);
}

// Draws the mesh from the matrix a into a depth target. Unlike the other draws it makes no
// buffers: a mesh without streams, or with streams of another device, is left out.
void WorldMesh::DrawDepth(const Matrix& a, const Matrix& b, int type)
{
    if ((Flags & (FlagVtfWater | FlagWater | FlagTeleporter | kHiddenWord | EntityFlagNoDraw)) || noMeshDraw ||
        vertexStream < 0 || indexStream < 0)
        return;
    RenderDevice* device = CurrentDevice();
    if (!device || bufferDevice != device)
        return;
    const int primitives = primitiveKind == PrimitiveTriangleList ? indices.count / 3 : stripIndices.count - 2;
    const Matrix m = (Flags & FlagMovable) ? WorldMatrix * a : a;
    SetMatrix(device, 0, m);
    device->SetStreams(&vertexStream, 1, indexStream, 0);
    // Draws the full index buffer with one call a pass and sets no textures, so the submesh ranges
    // do not matter.
    auto whole = [&](Material* shader) {
        if (!shader)
            return;
        for (int p = 0; p < shader->PassCount; ++p)
        {
            shader->SetRenderState(shader->Passes[p]);
            device->Draw(primitiveKind, 0, primitives, 0, vertices.count, 0);
        }
    };
    // Goes submesh by submesh because each has its own colour map to bind in slot 0.
    auto perSubmesh = [&](Material* shader) {
        if (!shader)
            return;
        for (int s = 0; s < submeshes.count; ++s)
        {
            MaterialInput input;
            input.Textures[0] = submeshes.data[s].colorMap;
            Submesh const& sub = submeshes.data[s];
            for (int p = 0; p < shader->PassCount; ++p)
            {
                shader->SetRenderState(shader->Passes[p]);
                shader->SetTextures(shader->Passes[p], &input);
                device->Draw(primitiveKind, sub.firstIndex, sub.primitiveCount, sub.lowestVertex,
                             sub.vertexSpan > 0 ? sub.vertexSpan : vertices.count, 0);
            }
        }
    };
    // Only type 1 uses b, as m * b in registers 4 to 7. The alpha-test choice applies to types
    // other than 1 and 2.
    if (type == 1)
    {
        SetMatrix(device, 4, m * b);
        whole(DepthShader);
    }
    else if (type == 2)
        perSubmesh(VSMShader);
    else if (shadowAlphaTest)
        perSubmesh(ShadowShaderAlpha);
    else
        whole(ShadowShader);
}

void World::ProcessLateVBs()
{
    RenderDevice* device = CurrentDevice();
    // Without a device the queue is kept as it is for a later call.
    if (!device)
        return;
    for (int i = 0; i < lateVBMeshes.count;)
    {
        WorldMesh* m = lateVBMeshes.data[i];
        // A mesh whose kind slot is -1 leaves the queue without buffers. The last entry moves into
        // its place, so i stays where it is and that entry is tested too.
        if (!m || GetKindSlot(m) == -1)
        {
            if (m)
                m->lateBuffers = false;
            lateVBMeshes.data[i] = lateVBMeshes.data[lateVBMeshes.count - 1];
            lateVBMeshes.RemoveLast();
            continue;
        }
        ++i;
    }
    // InitializeVBs clears lateBuffers before it can fail, so the list can be emptied afterwards
    // whether or not a build succeeded.
    for (int i = 0; i < lateVBMeshes.count; ++i)
        lateVBMeshes.data[i]->InitializeVBs(device);
    lateVBMeshes.Clear();
}
