#pragma once

#include <cstdint>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Object/Object.h"

class PhysicsObject;
class Ragdoll;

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

// Base class of every scene object. An entity has two physics bodies of
// which one is current (Entity::SwitchPO), and it owns both.
class Entity : public Object
{
public:
    explicit Entity(int32_t kind = EntityKindPlain) : Kind(kind) {}
    ~Entity() override;

    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    char const* GetClassNameA() const override { return "Entity"; }

    void SetPositionAndRotation(const Vector& position, const Quaternion& rotation)
    {
        Position = position;
        Rotation = rotation;
    }

    // Creates the currently selected physics body (replacing an earlier one).
    virtual PhysicsObject* CreatePhysicsObject(int type, float scale, int group, bool flag);
    // Deletes the current body and clears its slot.
    void RemovePhysicsObject();
    // Selects which of the two bodies is current (0 or 1).
    void SwitchPO(int index) { CurrentPO = index == 1 ? 1 : 0; }
    // The current body or null.
    PhysicsObject* GetPO() const { return PO[CurrentPO]; }

    int32_t Kind;
    int32_t Id = 0; // slot in the world's entity table; 0 = none
    uint32_t Flags = 0;
    Vector Position{0, 0, 0};
    Quaternion Rotation{1, 0, 0, 0};
    Ragdoll* ragdoll = nullptr; // owned
    PhysicsObject* PO[2] = {nullptr, nullptr};
    int32_t CurrentPO = 0;
    Entity* Next = nullptr; // the world's list of live entities
    float removalTime = -1.0f; // seconds until the world removes it; negative: never
    uint8_t deathZoneTest = 0; // the world tests the entity against its death zones
};
