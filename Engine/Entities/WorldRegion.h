#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"
#include "Entities/Entity.h"
#include "Physics/Collision/Regions.h"

// Entity kind 5: an invisible trigger volume. Its shape is a region of the
// physics world built from points; every body that enters or leaves it
// becomes the script event "REGION_ENTERED" or "REGION_LEFT" ("%e,%e": the
// region, the body's entity or 0).
class WorldRegion : public Entity, public RegionEvents
{
public:
    WorldRegion();
    ~WorldRegion() override;
    char const* GetClassNameA() const override { return "WorldRegion"; }

    void Draw(RenderDevice*, int) override {}
    void Tick(float) override {}
    void EnableDraw(bool) override {}
    // Moves the physics region too; an unchanged position does nothing.
    void SetPosition(const Vector& p) override;
    // The physics region's position, which is the one that counts, copied
    // into the entity's first.
    const Vector& GetPosition();

    // Replaces the shape (the old physics region goes first); false, with
    // the region shapeless, when the physics world makes none.
    bool CreateRegionFromPoints(const DynamicArray<Vector>& points, float mass);
    void EventTrigger(bool entered, Entity* entity) override;
    void SetRegionName(const String& name) { regionName = name; }

    void* physicsRegion = nullptr; // the physics world's handle
    String regionName{""};
};
