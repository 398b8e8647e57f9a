/*
 * Decides, body by body, what a ray may hit. A collector is handed to the kit's ray cast, and its
 * Accept answers from the body's motion type, filter group and numbered properties: 1 holds the
 * owning entity, 2 marks a body excluded from traces, 3 is set on glass.
 */
#include "Physics/Collision/RayCollectors.h"

#include "Entities/Entity.h"
#include "Physics/PhysicsObject.h"
#include "World/Meshes/WorldMesh.h"

bool ClosestRayCollector::Accept(const kit::Body* b) { return !kit::HasProperty(b, 2); }

bool FirstHitRayCollector::Accept(const kit::Body* b)
{
    return !kit::HasProperty(b, 2) && !kit::GetProperty(b, 3);
}

bool PlayerRayCollector::Accept(const kit::Body* b)
{
    if (!kit::HasProperty(b, 2))
        return true;
    Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1));
    PhysicsObject* po = e ? e->GetPO() : nullptr;
    // An excluded body without an entity or physics object is passed, like one whose object lacks
    // the pawn flag.
    return po && (po->flags & PhysicsObject::FlagPawn);
}

bool FixedGeometryRayCollector::Accept(const kit::Body* b) { return kit::GetMotion(b) == kit::Motion::Fixed; }

namespace
{
// The group is the low five bits of the filter, 0 to 31: a filter of 54 gives group 22.
int Group(const kit::Body* b) { return int(kit::GetFilter(b) & 31u); }
} // namespace

bool FloorRayCollector::Accept(const kit::Body* b)
{
    if (fixedOnly && kit::GetMotion(b) != kit::Motion::Fixed)
        return false;
    const int g = Group(b);
    // Settles excluded bodies before the glass and group tests, which they never reach.
    if (kit::HasProperty(b, 2))
        return g == group;
    if (kit::GetProperty(b, 3))
        return false;
    switch (g)
    {
    case 5: case 6: case 7: case 8: case 9: case 21: case 25:
        return false;
    default:
        return true;
    }
}

bool PlayerMoveRayCollector::Accept(const kit::Body* b)
{
    const int g = Group(b);
    return kit::GetMotion(b) == kit::Motion::Fixed && g != 7 && g != 27;
}

bool GrenadeRayCollector::Accept(const kit::Body* b)
{
    if (kit::HasProperty(b, 2))
        return false;
    const Entity* e = static_cast<const Entity*>(kit::GetProperty(b, 1));
    if (e && e->Kind == EntityKindWorldMesh)
    {
        // Both flags are needed; a mesh with just one is still judged by its group below.
        const uint32_t both = WorldMesh::FlagNoClip | WorldMesh::FlagWater;
        if ((static_cast<const WorldMesh*>(e)->Flags & both) == both)
            return false;
    }
    switch (Group(b))
    {
    case 2: case 4: case 5: case 7: case 8: case 9: case 22: case 23: case 25: case 27: case 30:
        return false;
    case 6:
        return !skipGroup6;
    default:
        return true;
    }
}
