// The visibility object of a view. Each frame it finds the zone that holds
// the eye and walks from it through the portals the eye can see, narrowing
// the view volume at every portal, while convex occluders (anti-portals)
// hide portals and objects. The entities and lights found visible go into
// fixed lists sorted near to far; shadow casters are collected against the
// shadow system's light volume. Without an eye zone (or without portals)
// every entity of the world is classified against the camera alone.
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/ConvexPolygon.h"
#include "Core/Geometry/ConvexVolume.h"
#include "Core/Geometry/ConvexVolumeResizable.h"
#include "Core/Geometry/Frustum.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Plane.h"

class AntiPortal;
class Entity;
class Light;
class Portal;
class Viewport;
class World;
class WorldMesh;
class Zone;

// The box test of a fixed-size volume: 0 outside a plane, 1 straddling, 2
// inside every plane.
int ClassifyBox(const ConvexVolume& volume, const Vector& centre, const Vector& half);

class SceneRender
{
public:
    static constexpr int MaxVisible = 4096;
    static constexpr int MaxCasters = 1024;
    static constexpr int MaxLights = 1024;
    static constexpr int MaxReflective = 16;
    static constexpr int MaxFragments = 100;
    static constexpr uint32_t StampWrap = 0x7ffffffe;

    struct EntityPair
    {
        Entity* entity;
        float key;
    };
    struct LightPair
    {
        Light* light;
        float key;
    };

    explicit SceneRender(Viewport* viewport);
    SceneRender(SceneRender const&) = default;
    SceneRender& operator=(SceneRender const&) = default;

    // The first zone of the world's list that holds the eye, or null.
    Zone* GetEyeZone() const;
    // One visibility walk.
    void Occlude(bool usePortals, bool noAntiPortals);
    // The walk of the mirror pass: the listed meshes and, unless noDynamic
    // or the water quality is below 1, the near particle effects, models
    // and marked meshes; the list is not sorted and nothing is stamped.
    void OccludeReflection(DynamicArray<WorldMesh*> const& meshes, Plane const& plane, BoundingBox const& box,
                           bool noDynamic);
    // Pushes a world mesh or model into the caster list when it touches the
    // volume and is not listed yet this frame.
    bool InsertShadowCaster(ConvexVolume const* volume, Entity* entity, float key);
    // The same without a volume to touch. Not called by the walk.
    bool InsertShadowCaster(Entity* entity, float key) { return InsertShadowCaster(nullptr, entity, key); }
    // Pushes the entity into the visible list without any test, keyed by
    // the plane's distance to the box corner the mask picks (bit 0 the
    // maximum x, bit 1 y, bit 2 z); false when the list is full. Not called
    // by the walk.
    bool InsertEntity(Entity* entity, Plane const& plane, int cornerMask);
    // Recomputes the depth keys of the caster list and, unless castersOnly,
    // of the visible and light lists, in the pairs and the entities; the
    // lists keep their order. BuildShadowCasters does it for the casters.
    // Not called by the frame.
    void UpdateDistanceFromCam(bool castersOnly);
    void BuildShadowCasters() { UpdateDistanceFromCam(true); }
    bool IsVisible(Entity const* entity) const;
    void Dump() {}

    // Whether the entity can be seen from the point through the portal
    // graph (true outside every zone).
    static bool EntityVisible(Entity* entity, Vector const& point);
    // The potentially visible set of every zone of the world (the world
    // the engine holds when none is given), in each zone's VisibleZones:
    // the zone itself, the zones beyond its portals, and those seen through
    // a chain of portals, each portal clipped by the volume of lines that
    // pass through the chain so far. A zone is not entered twice along one
    // chain, so a level's portal graph cannot make the walk endless.
    static void RecalculateWorldPVS(World* world = nullptr);
    // One zone's set; false when the walk was cut short after kMaxPVSChains
    // chains (the zones found so far are kept).
    static constexpr int kMaxPVSChains = 1 << 16;
    static bool RecalculateZonePVS(World& world, int zoneIndex);
    // The planes through each edge of the polygon and a vertex of the first
    // portal that bound what is seen through both, the polygon's side inside.
    static void CreatePortalToPortalVolume(Portal const& first, ConvexPolygon const& polygon,
                                           ConvexVolumeResizable& out);

    // The depth key of a box: the view depth of its nearest corner.
    float DepthKey(Entity const* entity) const;

    Viewport* viewport = nullptr;
    World* world = nullptr;
    Zone* eyeZone = nullptr;
    int32_t visibleCount = 0;
    // When set, the walk without portals takes this volume in place of the
    // viewport's (the refraction walk's box); not owned.
    Frustum const* walkVolume = nullptr;
    EntityPair visible[MaxVisible];
    int32_t casterCount = 0;
    EntityPair casters[MaxCasters];
    bool casterOverflowTold = false; // the full caster list was reported
    int32_t lightCount = 0;
    LightPair lights[MaxLights];
    // The reflective meshes of the last walk, with their entity slots: the
    // next frame reads them before its own walk, when any of them may have
    // been deleted (the slot tells whether the entity is still there).
    WorldMesh* reflective[MaxReflective] = {};
    int32_t reflectiveIds[MaxReflective] = {};
    const void* reflectiveEntities[MaxReflective] = {}; // compared, never read
    int32_t reflectiveCount = 0;
    DynamicArray<ConvexVolumeResizable*> activeOccluders;
    Vector lastEye{-123456.7f, -123456.7f, -123456.7f};
    uint32_t frameStamp = 0;
    // Entities and lights the lists had no room for in the last walk.
    int32_t droppedVisible = 0;
    int32_t droppedLights = 0;

    // Building blocks of the walk, open for tests.
    // Cuts the polygon by every plane of the volume, keeping the inside;
    // false when nothing is left.
    static bool ClipPolygon(ConvexPolygon& polygon, ConvexVolume const& volume, int skipPlane = -1);
    // The volume seen through the portal from the eye: its plane, one plane
    // per edge of the part inside clip, then clip's far plane. No planes
    // when nothing of the portal is inside.
    void CreatePortalVolume(ConvexVolume const& clip, Portal const& portal, ConvexVolume& out) const;
    void CreateAntiportalVolume(AntiPortal& antiPortal, ConvexVolumeResizable& out) const;
    // True when some part of the polygon is covered by none of the volumes.
    static bool CutPortalPolygonWithAntiPortalVolumes(ConvexPolygon polygon,
                                                      DynamicArray<ConvexVolumeResizable*> const& volumes);

private:
    struct WalkState
    {
        Frustum const* frustum;
        DynamicArray<AntiPortal*>* localList;
        ConvexVolume const* casterVolume;
        bool portalWalk;
    };

    void RecursiveWalkPortals(Portal const* from, Zone* zone, ConvexVolume const& clip,
                              ConvexVolume const* casterVolume, bool noAntiPortals);
    void CollectAntiPortals(DynamicArray<AntiPortal*> const& source, Frustum const& frustum,
                            DynamicArray<AntiPortal*>& list);
    void Classify(Entity* entity, WalkState const& state);
    bool Hidden(Vector const& centre, Vector const& half, WalkState const& state) const;
    bool PushVisible(Entity* entity, float key);
    void PushCaster(Entity* entity, float key);
    // The caster list is full: reported once.
    void CastersFull();
    bool ShadowsOn() const;

    float distanceLimit = 0.0f;
    float areaLimit = 0.0f;
};
