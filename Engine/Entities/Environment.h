#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/ConvexVolume.h"
#include "Core/Math/Color.h"
#include "Core/Math/Plane.h"
#include "Entities/Light.h"
#include "Render/Device/RenderDevice.h"
#include "World/WorldSettings.h"

class Texture;

// A box-shaped region of the level with its own ambient colour, fog, three
// directional lights and shadow-map grids. World meshes and models join the
// environment nearest them; the blender fades the camera's settings between
// environments.
class Environment : public Entity
{
public:
    static constexpr int NUM_ENV_LIGHTS = 3;
    // A demo record lists at most this many volume planes.
    static constexpr int MaxPlanes = ConvexVolume::MaxPlanes;

    enum : uint32_t
    {
        FlagOwnLights = 0x1,
        FlagOwnAmbient = 0x2,
        FlagOwnFog = 0x4,
        FlagShadows0 = 0x8,
        FlagShadows1 = 0x10,
    };

    Environment();
    ~Environment() override;

    void AddEntity(Entity* entity);
    void RemoveEntity(Entity* entity);
    // The world box grown by the boxes of the member world meshes that do
    // not move.
    void UpdateEntityBox();
    // Lists the light (a light may be listed more than once) and counts it
    // in the light's environment-light count.
    void AddLight(Light* light);
    void RemoveLight(Light* light);
    void RemoveLights();

    // 1 when the point is inside (the rotated box when rotated), else 0.
    int PointTest(const Vector& p) const;
    // 0 apart, 1 overlapping, 2 wholly inside the world box.
    int BoxTest(const BoundingBox& box, float = 0.0f) const;

    // Shadow grids: set 0 or 1; the cells and the map size must be positive
    // and cells × cells at most MaxShadowCells, else the call is refused
    // (false, with a log line) and the set is left as it was.
    static constexpr int MaxShadowCells = 256;
    bool SetShadows(int set, bool enable, float lightDistance, float blurFactor, int blurCount, uint32_t color,
                    int cellsX, int cellsZ, uint32_t size);
    // Draws the shadow maps of the sets that are on from the level's meshes
    // that never move (translucent ones cast nothing), each cell into its
    // pool target, then blurs it. Nothing without an active view or when
    // the device cannot be locked.
    void RenderShadows();
    // The cell's target, null for another set, a cell outside the grid or
    // a target the graphics device's pool no longer lends.
    Texture* GetShadowMap(int set, int cellX, int cellZ) const;
    Matrix GetShadowMapMatrix(int set, int cellX, int cellZ) const;
    Matrix GetLightViewMatrix(int set, int cellX, int cellZ) const;
    Vector GetLightPos(int set, int cellX, int cellZ) const;
    BoundingBox GetDividedBox(int cellX, int cellZ) const;
    float GetBlurFactor(int set) const { return set == 0 || set == 1 ? shadowBlurFactor[set] : 0.0f; }
    float GetBlurCounter(int set) const { return set == 0 || set == 1 ? shadowBlurCounter[set] : 0.0f; }
    Plane GetShadowColor(int set) const;
    // Event 2 (the device was restored) renders the shadows again.
    void ProcessEvent(int event);

    void UpdateTransform(bool notifyWorld) override;
    void EnableDraw(bool) override {}
    bool DemoCalcSize(int& size, uint32_t& mask) override;
    bool DemoReadEntity(GFile* file) override;
    bool DemoWriteEntity(GFile* file) override;
    bool DemoReadFull(GFile* file) override;
    bool DemoWriteFull(GFile* file) override;

    uint32_t shadowMapSize[2] = {512, 512};
    float shadowLightDistance[2] = {150.0f, 150.0f};
    float shadowBlurFactor[2] = {1.0f, 1.0f};
    float shadowBlurCounter[2] = {1.0f, 1.0f};
    Color shadowColor[2] = {Color(0u), Color(0u)};
    DynamicArray<Texture*> shadowMaps[2];
    uint32_t envFlags = 0;
    Light dirLights[NUM_ENV_LIGHTS];
    // The one light value the directional lights share (ENVIRONMENT.SetDirLight
    // writes it; nothing in the engine reads it).
    float sharedLightValue = 0.0f;
    Color ambient{0u};
    FogParams fog;
    // The environment's own water (ENVIRONMENT.SetWater fills it in place).
    TWater water;
    float blendTime = 1.0f;
    ConvexVolume volume;
    BoundingBox entityBox{Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    DynamicArray<Entity*> entities;
    DynamicArray<Light*> lightList;
    int32_t shadowCellsX = 0, shadowCellsZ = 0;

private:
    // Reads a light-id list (count, ids) into lightList, replacing it.
    bool ReadLightIds(GFile* file);
    bool WriteLightIds(GFile* file) const;
    void ReleaseShadowMaps(int set);
    const Light& DirLight(int index) const;
};

// The default fog of environments and the blender.
FogParams DefaultFog();
