#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Object/Object.h"
#include "Core/Text/String.h"

class Environment;
class GFile;
class Decal;
class ParticleEffect;
class Trail;
class Billboard;
class Sound;
class Light;
class Model;
class MaterialSystem;
class PhysicsObject;
class Ragdoll;
class RenderDevice;
class SphereHandle;
class Volume;
class World;
class WorldMesh;
class WorldRegion;
class Zone;

// Entity kinds, as World::CreateEntity and the scripts number them.
enum EntityKind : int32_t
{
    EntityKindPlain = 0,
    EntityKindWorldMesh = 1,
    EntityKindLight = 2,
    EntityKindParticleEffect = 3,
    EntityKindModel = 4,
    EntityKindRegion = 5,
    EntityKindDecal = 6,
    EntityKindVolume = 7,
    EntityKindBillboard = 8,
    EntityKindEnvironment = 9,
    EntityKindTrail = 10,
    EntityKindSound = 11,
};

// Bits of Entity::Flags that the base and the world use; the kinds define
// more (world-mesh name tokens, light bits).
enum EntityFlag : uint32_t
{
    EntityFlagNoTick = 0x8,
    EntityFlagKeepOnDeath = 0x10,
    EntityFlagAlwaysVisible = 0x20,
    EntityFlagNoDraw = 0x40,
    EntityFlagCentred = 0x80,
    EntityFlagRunTime = 0x200,
    EntityFlagNoDeviceResources = 0x80000000u,
};

// Base class of every scene object: its id in the world's entity table, kind
// and flags, local transform with the world matrix and boxes derived from
// it, attachment to a parent, two physics bodies of which one is current
// (SwitchPO), the links of the world's entity list and of the zones it is in,
// and the shared parts of its records.
//
// An entity owns its physics bodies, its ragdoll and its synchronisation
// text, so entities are never copied.
class Entity : public Object
{
public:
    static constexpr int MaxZoneLinks = 64;
    // Ids read from a save or a demo above this are refused.
    static constexpr int32_t MaxLoadedId = 1 << 20;

    // The entity's place in the entity list of the zone of one list index.
    struct ZoneLink
    {
        Zone* zone = nullptr;
        Entity* next = nullptr;
        Entity** prev = nullptr; // the link that points at this entity
    };

    explicit Entity(int32_t kind = EntityKindPlain);
    ~Entity() override;

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    // The object record (name, flags, world box, world matrix).
    bool Load(GFile* file) override;
    bool Save(GFile* file) override;

    virtual void ReloadTextures() {}
    virtual void RenderInitialize(RenderDevice*, MaterialSystem*, char const*) {}
    virtual void RenderCleanup(RenderDevice*, MaterialSystem*) {}
    // Drawing: the base draws nothing; the flags are the view's draw flags.
    virtual void Draw(RenderDevice*, int) {}
    virtual void DrawDepth(const Matrix&, const Matrix&, int) {}
    virtual void DrawScreenText(RenderDevice*) {}
    // Advances the ambient blend.
    virtual void Tick(float dt);
    // Returns the entity to a reusable state (the static-mesh pool).
    virtual void Reset();
    // Clears (true) or sets (false) the not-drawn flag 0x40.
    virtual void EnableDraw(bool on);
    virtual void EnableAlwaysVisible(bool on);
    // True when the child may be deleted with its parent.
    virtual bool OnUnregister() { return true; }
    // Called by the view for each entity it groups.
    virtual void UpdateVolEntity() {}

    // The common entity record of save games (Entity::SaveEntity) and the
    // kinds' records that start with it.
    virtual bool LoadEntity(GFile* file);
    virtual bool SaveEntity(GFile* file);
    // Demo records: the update record (size, change mask, changed fields)
    // and the full record written the first time.
    virtual bool DemoCalcSize(int& size, uint32_t& mask);
    virtual bool DemoReadEntity(GFile* file);
    virtual bool DemoWriteEntity(GFile* file);
    virtual bool DemoReadFull(GFile*) { return true; }
    virtual bool DemoWriteFull(GFile* file);

    // Transform setters: each stores the local value and updates the world
    // matrix, boxes, zones and children; position and rotation skip the
    // update when nothing changed.
    virtual void SetPosition(const Vector& p);
    virtual void SetOrientation(float yaw);
    virtual void SetRotation(const Quaternion& q);
    virtual void SetPositionAndRotation(const Vector& p, const Quaternion& q);
    virtual void SetScale(float s);
    virtual void SetObjectTransform(const Matrix& m);
    virtual void UpdateTransform(bool notifyWorld);
    virtual float GetWorldScale() const;
    virtual Vector GetCenter() const;

    // Casts by kind code: null when the entity is of another kind. (Particle
    // effects, billboards and trails get theirs with their classes.)
    WorldMesh* AsMesh();
    Light* AsLight();
    Model* AsModel();
    WorldRegion* AsRegion();
    Decal* AsDecal();
    ParticleEffect* AsParticleFx();
    Trail* AsTrail();
    Billboard* AsBillboard();
    Sound* AsSound();
    Volume* AsVolume();
    Environment* AsEnvironment();

    // Line of sight through the level's physics world from this entity's
    // current body to the point, or to the other entity's current body;
    // false without either body or without a physics world.
    bool SeesPoint(const Vector& point) const;
    bool SeesEntity(const Entity& other) const;

    // Debug boxes through the graphics device's line renderer: the world
    // box, or the local box under the world matrix (a colour of -1 is
    // white).
    void RenderBoundingBox(int colour);
    void RenderLocalBoundingBox(int colour);

    Vector GetPosition() const { return Position; }
    Quaternion GetRotation() const { return Rotation; }
    float GetScale() const { return Scale; }
    Vector GetWorldPosition() const { return Vector(WorldMatrix.m[3][0], WorldMatrix.m[3][1], WorldMatrix.m[3][2]); }
    Vector GetForwardVector() const { return WorldMatrix.GetRow(2); }
    // The rotation of the world matrix once its 3 x 3 part is orthonormal.
    Quaternion GetWorldRotation() const;
    // Distance from the centre of the world box to the active view's camera
    // (0 without a view).
    float GetCamDistance() const;

    // The world box projected by viewProjection: minimum x, y, maximum x, y,
    // clamped to [-1, 1] unless it lies wholly off the screen. Cached per
    // frame; frame -1 always computes anew.
    struct ScreenRect
    {
        float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
        int32_t frame = 0;
    };
    const ScreenRect& GetScreenRect(const Matrix& viewProjection, int frame);

    // Shadow settings; switching the shadow off drops its sphere-tree handle.
    void EnableShadow(bool cast, bool alphaTest);
    void SetShadowDistance(float d) { shadowDistance = d; }
    float GetOrientation() const;
    // Scale 1, no rotation, position 0 and an identity world matrix.
    void SetIdentity();

    // Children. RegisterChild refuses cycles; the caller updates the child's
    // transform afterwards.
    void RegisterChild(Entity* child, bool follow, uint8_t joint);
    void UnregisterChild(Entity* child);
    void UnregisterAllChildren(int kind);
    void KillAllChildren(int kind);
    bool KillAllChildrenByName(char const* name);
    Entity* GetChildByName(char const* name) const;

    // Creates the currently selected physics body (replacing an earlier one).
    virtual PhysicsObject* CreatePhysicsObject(int type, float scale, int group, bool flag);
    // Selects which of the two bodies is current (0 or 1).
    // Makes the first (0) or second (any other) body current; when both
    // exist the newly current one is moved to the other's position.
    void SwitchPO(int index);
    // The current body or null.
    PhysicsObject* GetPO() const { return PO[CurrentPO]; }
    void SetPO(PhysicsObject* po) { PO[CurrentPO] = po; }
    // Deletes both bodies.
    void RemovePhysicsObject();

    // The four lights that light the entity this frame, by descending score
    // (the view gathers them; the draw code hands them to the shaders).
    void ResetLights();
    void AddLight(Light* light);
    // Fills count (at most 4) slots of vsLights; returns the lights used.
    int ComputeVSLights(int count);
    // The ambient colour (ARGB) blended towards the environment's, and the
    // environment's (or the world's) directional light of that index.
    void SetEnvironmentAmbient(bool own, uint32_t argb);
    uint32_t GetEnvironmentAmbient();
    Light* GetEnvironmentDirLight(int index) const;

    void SetSynchroString(char const* text);
    char const* GetSynchroString() const { return synchroString; }
    // Bit 0 synchronised over the network, bit 3 with its animations; a
    // server's device numbers the entity first. The last three values are
    // the network code's and not used.
    void SetSynchroState(uint8_t state, uint8_t a = 0, uint16_t b = 255, uint8_t c = 0);
    uint8_t SynchroState() const { return synchroState; }

    int32_t Id = 0; // slot in the world's entity table; 0 = none
    uint32_t visibleFrame = 0;
    uint32_t casterFrame = 0; // the scene walk that last listed it as a shadow caster
    uint32_t Flags = 0;
    int32_t Kind;
    int32_t RenderGroup = 1;
    bool castShadow = false;
    bool shadowAlphaTest = false;
    BoundingBox WorldBox{Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    BoundingBox LocalBox{Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    Matrix WorldMatrix = GIdentityMatrix;
    PhysicsObject* PO[2] = {nullptr, nullptr}; // owned
    int32_t CurrentPO = 0;
    int32_t lightingMode = 0;
    bool demonic = false;
    uint32_t hasWarp = 0;
    uint32_t noMeshDraw = 0;
    uint32_t reflect = 0;
    float timeToDie = -1.0f;
    float fadeOutTime = 0.5f;
    float viewDepth = -1.0f;
    World* world = nullptr;         // the world whose entity list holds it
    Entity* Next = nullptr;         // the world's list of live entities
    Entity** PrevLink = nullptr;    // the link that points at this entity
    String ResourceName;
    Environment* environment = nullptr; // the environment that lists it
    bool ambientInitialised = false;
    bool ownAmbient = false;
    float ambientColor[3] = {0, 0, 0};
    float ambientBlendTime = 0.0f;
    float ambientBlend = 1.0f;
    float ambientStep = 0.0f;
    DynamicArray<Entity*> children;
    Entity* parent = nullptr;
    // The joint of the parent model the entity follows, 0 to 254;
    // NoJoint (255) follows the parent's origin.
    static constexpr uint8_t NoJoint = 255;
    uint8_t parentJoint = NoJoint;
    bool followParent = true;
    bool killByParent = true;
    bool deathZoneTest = false;
    ZoneLink zoneLinks[MaxZoneLinks];
    float shadowDistance = -1.0f;
    int32_t lightCount = 0; // LoadEntity parks the saved parent id here
    Light* lights[4] = {nullptr, nullptr, nullptr, nullptr};
    float lightScores[4] = {-1, -1, -1, -1};
    // Per slot: attenuated colour, direction towards the light, (weights,
    // 1 / radius, 0).
    struct VSLight
    {
        float colour[4], direction[4], extra[4];
    };
    VSLight vsLights[4] = {};
    float Scale = 1.0f;
    Quaternion Rotation{1, 0, 0, 0};
    Vector Position{0, 0, 0};
    Ragdoll* ragdoll = nullptr; // owned
    SphereHandle* shadowHandle = nullptr; // in the shadow casters' sphere tree
    ScreenRect screenRect;
    uint8_t synchroState = 0;

    // Last values written to the demo stream, for the change test.
    uint32_t demoLastFlags = 0;
    Vector demoLastPosition{0, 0, 0};
    Quaternion demoLastRotation{1, 0, 0, 0};
    float demoLastScale = 0.0f;
    uint8_t demoLastDemonic = 0;
    float demoLastTimeToDie = 0.0f;
    float demoLastFadeOutTime = 0.0f;
    int32_t demoLastRenderGroup = 0;
    uint8_t demoLastHasParent = 0;
    int32_t demoLastParentId = 0;
    uint8_t demoLastParentJoint = 0;
    uint8_t demoLastFollowParent = 0;

protected:
    // Detaches (and, where allowed, deletes) every child, as destruction
    // and Reset do.
    void ReleaseChildren();
    // The bytes of the base update record: at most this many.
    static constexpr int kDemoBaseRecordBytes = 64;
    // Lays out the base update record (size, change mask, changed fields)
    // in out, as DemoWriteEntity writes it, and marks its fields recorded;
    // returns its byte count, 0 when DemoCalcSize finds nothing changed.
    int DemoPackEntity(uint8_t (&out)[kDemoBaseRecordBytes]);

private:
    char* synchroString = nullptr; // owned
};

// Writes the creation header that a kind's SaveEntity puts before its magic:
// kind, resource name, name, scale and the centred byte.
bool WriteCreationHeader(GFile* file, const Entity& entity, float scale, uint8_t centred);

// The creation header as read back by the world before it makes the entity.
struct EntityCreationHeader
{
    int32_t kind = 0;
    String resourceName;
    String name;
    float scale = 1.0f;
    uint8_t centred = 0;

    // False when the header is cut short or a name does not fit the file.
    bool Read(GFile* file);
};
