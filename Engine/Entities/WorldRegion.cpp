/*
 * Ties a trigger entity to a region held by the physics world. The entity keeps only a handle and
 * passes itself along when the region is made, so that enter and leave reports can come back to
 * EventTrigger, which queues them as events. Without an engine, world or physics world, no region
 * is made, moved or destroyed.
 */
#include "Entities/WorldRegion.h"

#include "Physics/Events/PhysicsEvents.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
PhysicsWorld* Physics()
{
    World* w = GEngine ? GEngine->world : nullptr;
    return w ? w->physicsWorld : nullptr;
}
} // namespace

WorldRegion::WorldRegion() : Entity(EntityKindRegion) { Flags |= EntityFlagNoDraw; }

WorldRegion::~WorldRegion()
{
    if (physicsRegion)
        if (PhysicsWorld* p = Physics())
            p->DestroyRegion(physicsRegion);
    physicsRegion = nullptr;
}

void WorldRegion::SetPosition(const Vector& p)
{
    if (p == Position)
        return;
    Position = p;
    UpdateTransform(true);
    if (physicsRegion)
        if (PhysicsWorld* w = Physics())
            w->SetRegionPos(physicsRegion, p);
}

const Vector& WorldRegion::GetPosition()
{
    if (physicsRegion)
        if (PhysicsWorld* w = Physics())
            Position = w->GetRegionPos(physicsRegion);
    return Position;
}

bool WorldRegion::CreateRegionFromPoints(const DynamicArray<Vector>& points, float mass)
{
    PhysicsWorld* w = Physics();
    // The old region is destroyed first, since the handle about to be overwritten is the only one
    // kept here.
    if (physicsRegion && w)
        w->DestroyRegion(physicsRegion);
    physicsRegion = w ? w->CreateRegionFromPoints(points, this, mass) : nullptr;
    return physicsRegion != nullptr;
}

void WorldRegion::EventTrigger(bool entered, Entity* entity)
{
    PhysicsEvents::Queue(entered ? "REGION_ENTERED" : "REGION_LEFT", "%e,%e", static_cast<Entity*>(this), entity);
}
