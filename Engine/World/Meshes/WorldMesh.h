#pragma once

#include <cstdint>

#include "Core/Math/Plane.h"
#include "Entities/Entity.h"
#include "Entities/SimpleMesh.h"
#include "World/WorldSettings.h"

#include <memory>

class Color;
class Light;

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
    int GetQueryResult() const { return 777; }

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
    bool lod = false;
    float lodDistanceSq = 0.0f;
    float fadeNear = 0.3f;
    float fadeFar = 0.9f;
    float fadeExponent = 1.0f;
    float xzBounds[4] = {3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
};
