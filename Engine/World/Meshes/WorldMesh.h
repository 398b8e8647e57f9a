#pragma once

#include <cstdint>

#include "Core/Math/Plane.h"
#include "Entities/Entity.h"
#include "Entities/SimpleMesh.h"
#include "World/WorldSettings.h"

#include <memory>

class Color;
class Glass;
class Light;
class Material;
class MaterialInput;
class OclQuery;
class Texture;
struct TextureTransform;
class WaterSurface;

// Entity kind 1: one named piece of level geometry, or a movable item cut
// from it. Its name carries behaviour (SetupFlags); its geometry comes from
// a mesh record of a ".miw" package (LoadMesh), from a "WorldMesh" object of
// an object package (Load) or from a copy of such an object.
class WorldMesh : public Entity, public SimpleMesh
{
public:
    // Flag bits of the entity flags that world meshes set or test.
    enum : uint32_t
    {
        FlagTranslucent = 0x2,
        FlagMovable = 0x4,
        FlagNoDrawWord = 0x1048,
        FlagNTU = 0x400,
        FlagFarClipBlending = 0x80000,
        FlagNoLight = 0x100000,
        FlagNoClip = 0x200000,
        FlagTeleporter = 0x400000,
        FlagPhysics = 0x800000,
        FlagBlendMask = 0x2000000,
        FlagWater = 0x4000000,
        FlagTwoSided = 0x8000000,
        FlagAlphaTest = 0x10000000,
        FlagSky = 0x20000000,
        FlagVtfWater = 0x40000000,
        FlagNoResources = 0x80000000u, // device buffers missing: not drawn
    };

    // Texture groups of the texture-name flags (all of them: -1).
    enum : uint32_t
    {
        TexBlendMask = 0x1,
        TexNormalMap = 0x2,
        TexCubeMap = 0x4,
        TexLightMap = 0x10,
        TexSubmeshMaps = 0x20,
        TexBlendLayers = 0x40,
        TexAll = 0xFFFFFFFFu,
    };

    // Pass flags of Draw that world meshes test.
    enum : uint32_t
    {
        PassDebugLines = 0x40,
        PassBatchSize = 0x100,
        PassWarp = 0x40000,
        PassDeferred = 0x2000000,
        PassReflection = 0x8000000,
        PassVolume = 0x20000000,
        PassForward = 0x40000000,
    };

    static constexpr uint32_t MeshMagic = 0xFEEDBABE;
    static constexpr uint32_t OldMeshMagic = 0xDEAFBABE;
    static constexpr uint16_t EntityMagic = 0x5E54;

    WorldMesh();
    ~WorldMesh() override;
    char const* GetClassNameA() const override { return "WorldMesh"; }

    // Copies the template mesh of a package into a new run-time mesh: the
    // geometry, names, layers and shading values (World::CreateEntity).
    void CopyFrom(const WorldMesh& source);

    // The object record: the entity's, then the SimpleMesh block; the world
    // matrix becomes the identity.
    bool Load(GFile* file) override;
    bool Save(GFile* file) override;
    // The mesh record of ".miw" packages. LoadMesh returns 0, with a log
    // line and the mesh unchanged, for a wrong magic or a damaged record
    // (counts that do not fit the file or each other), else 1.
    int SaveMesh(GFile* file);
    int LoadMesh(GFile* file);
    // The kind's part of the save-game entity record, creation header first.
    bool SaveEntity(GFile* file) override;
    bool LoadEntity(GFile* file) override;

    void Tick(float dt) override;
    void Reset() override;
    // A movable mesh joins the volumes whose box it touches (Volume.cpp).
    void UpdateVolEntity() override;

    // Flags and render group from the name's tokens.
    void SetupFlags();
    void SetupTangents();
    void RecomputeBox();
    void TransformToObjectSpace();
    void PreScale(float s);
    Vector CenterGeometry();
    void CalculateXZBounds();
    void GetClosestPoint(const Vector& point, float& distance, Vector& closest) const;
    Vector GetRandomPoint() const;
    Plane GetReflectionPlane() const;
    float FadeFarObjects() const;
    // 777 without an occlusion query, else whether the query reports the
    // mesh visible (1) or hidden (0).
    int GetQueryResult() const;
    // Occlusion queries: water and small dense meshes get one (once); the
    // query goes back to the occlusion system with the render resources.
    void CreateQueryIfDense();
    void ReleaseQuery();
    OclQuery* query = nullptr;

    // ------------------------------------------------------------ drawing
    // Device resources: buffers (now, or through the world's late-buffer
    // list while it defers them), textures, materials. RenderCleanup gives
    // back what RenderInitialize took; both may run again (device change).
    void RenderInitialize(RenderDevice* device, MaterialSystem* materials, char const* prefix) override;
    void RenderCleanup(RenderDevice* device, MaterialSystem* materials) override;
    // Buffers only; flag FlagNoResources stays set when one cannot be made.
    void InitializeVBs(RenderDevice* device);
    // The texture groups named by the texture-name flags, then flags 0.
    void InitializeTextures(RenderDevice* device, MaterialSystem* materials, char const* prefix);
    // Releases the textures of the groups named by the texture-name flags
    // that this mesh took from the material system, and clears their
    // pointers (defaults stand in where a file was missing; those are
    // released only when they were taken).
    void CleanupTextures(RenderDevice* device, MaterialSystem* materials);
    // Reloads the groups of the mask (0: all) with a graphics device.
    void ReloadTextures(int mask);
    void ReloadTextures() override { ReloadTextures(0); }
    // Materials by the naming rules of the shader scripts.
    void RebuildShaders();
    void SetupMaterials(char const*);
    void SetDefaultMaterial(char const* name);
    void SetupSort(Material const* m);
    // A glass mesh (a material of it carries the warp flag) is drawn by
    // the warp pass (render group 8) while the warp effects are on, and as
    // a translucent mesh (group 4) while they are off.
    void SetupGlassShader();
    static int GlassRenderGroup();
    void SetupReflectShader();
    void SetMaterial(int index, char const* name);
    void SetBlending(bool on);
    void SetBlendMapName(const String& name);
    void SetColorMapName(const String& name);
    void SetBlendMaskName(const String& name);

    void Draw(RenderDevice* device, int passFlags) override;
    void DrawDepth(const Matrix& a, const Matrix& b, int type) override;
    // The geometry-pass draw; returns the submesh draws it made.
    int DrawDeferred(const Matrix& view, const Matrix& viewProjection, int passFlags);
    void RenderNTU(Material* material, bool lit, Light* const* lights, int count, float opacity);
    void RenderTU2(Material* material, bool lit, Light* const* lights, int count);
    // True when the geometry pass draws the mesh (not fading, group 1).
    bool DrawsDeferred() const;
    // True when the mesh's low-detail material is used at its view depth.
    bool UsesLowDetail() const;
    // The opacity of a fading mesh (1 when not fading).
    float Opacity(bool* fading = nullptr) const;
    // The material input of a submesh (colour map, light map, normal map,
    // cube map, blend layer, blend mask, emissive, gloss; the colour and
    // blend layers' transforms).
    void FillInput(int submesh, MaterialInput& input, TextureTransform* transforms) const;

protected:
    // SimpleMesh::Render binds FillInput's textures: a mesh that never took
    // its textures draws its colour map grey, the mesh-wide normal map
    // stands for the submeshes' own, a missing gloss map is the colour map.
    void FillRenderInput(int submesh, MaterialInput& input, TextureTransform* transforms) const override;

public:

    // Materials of the mesh (references held): the current, the low-detail,
    // the detail (reflection) and the volume material.
    Material* material = nullptr;
    Material* lodMaterial = nullptr;
    Material* detailMaterial = nullptr;
    Material* volumeMaterial = nullptr;
    // The device the buffers were made on (buffers of another device are
    // stale), and whether they come from the world's shared cache.
    RenderDevice* bufferDevice = nullptr;
    bool sharedBuffers = false;
    bool sharedKeyed = false;
    String sharedKey;
    // Which textures this mesh took (a reference it must give back): per
    // submesh bits TakenColor .. TakenBlend, mesh-wide bits in meshTaken.
    enum : uint8_t
    {
        TakenColor = 0x1,
        TakenEmissive = 0x2,
        TakenNormal = 0x4,
        TakenGloss = 0x8,
        TakenBlend = 0x10,
        TakenLightMap = 0x20,
        TakenNormalMap = 0x40,
        TakenCubeMap = 0x80,
    };
    DynamicArray<uint8_t> submeshTaken;
    uint8_t meshTaken = 0;
    bool blendMaskTaken = false;
    // Set while the mesh waits in the world's late-buffer list.
    bool lateBuffers = false;
    // The pane whose piece this is, while the pane's list holds it (with a
    // body or without one); a deleted piece leaves that list.
    Glass* glassPane = nullptr;
    // The breakable pane this mesh is, while that pane record lives; the
    // record forgets a deleted mesh.
    Glass* paneOf = nullptr;
    // Shared by all world meshes, made on first need, kept for the program.
    static Material* DepthShader;
    static Material* ShadowShader;
    static Material* ShadowShaderInst;
    static Material* ShadowShaderAlpha;
    static Material* VSMShader;
    static Material* WarpShader;
    static Material* WaterFogExpShader;
    static Material* WaterFogLinearShader;
    static Material* WaterFogNoneShader;
    // Drops the shared materials above; the material system that made them
    // is going.
    static void ForgetSharedShaders();

    void SetSurface(int index, const Color& color, float value);
    void SetSpecular(int index, float value);
    void SetVisible(int index, bool on);
    void SetFadeDist(float nearFraction, float farFraction) { fadeNear = nearFraction, fadeFar = farFraction; }
    void SetFarClipBlending(bool on);
    void SetReflect(bool on) { reflect = on ? 1 : 0; }
    void SetBlendMapTile(const TexCoord& tile);
    void SetColorMapTile(const TexCoord& tile);
    void AddSpecularLight(Light* light);
    void SetupLightWeights(bool on, float level, float spread);

    int32_t packageIndex = -1;
    uint16_t meshNumber = 0xFFFF;
    uint8_t activeGroup = 0;
    float time = 0.0f;
    Light* specularLights[2] = {nullptr, nullptr};
    float lightMapScale = 1.0f;
    bool surfaceShading = false;
    bool lightWeights = false;
    String defaultMaterialName;
    float lightWeightLevel = 1.0f;
    float lightWeightSpread = 1.0f;
    float packedLightWeights = 0.90234375f;
    uint8_t ownWater = 0; // set while the mesh has its own water record
    std::unique_ptr<TWater> water;
    // The level-of-detail switch and its squared distance.
    // Level of detail on: beyond the view's low-detail distance the mesh
    // draws with its low-detail material (MESH.SetLOD switches it).
    bool lod = true;
    float lodDistanceSq = 0.0f;
    float fadeNear = 0.3f;
    float fadeFar = 0.9f;
    float fadeExponent = 1.0f;
    float xzBounds[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

    // Water: the surface that simulates the waves (made with a graphics
    // device, listed in the water surface manager), the drop a hit leaves
    // at a world point over the XZ bounds, the material set-up and the draw
    // with the water record that applies (the mesh's own, its
    // environment's or the world's).
    WaterSurface* waterSurface = nullptr;
    void CreateWaterSurface();
    void ReleaseWaterSurface();
    void AddWaterDrop(float x, float y, float z);
    void SetupWaterShader();
    TWater const& WaterRecord() const;
    void RenderWater(TWater const& water, RenderDevice* device);
    // The displaced water: the vertex shader lifts the mesh by the
    // surface's heights (its material set by SetupWaterShader).
    void RenderVTFWater(TWater const& water, RenderDevice* device);
    void CopyWavesToSurface(TWater const& water);
};
