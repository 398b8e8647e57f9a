#include "Physics/Collision/RayCollectors.h"

#include "Entities/Entity.h"
#include "Physics/PhysicsObject.h"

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
    return po && (po->flags & PhysicsObject::FlagPawn);
}

bool FixedGeometryRayCollector::Accept(const kit::Body* b) { return kit::GetMotion(b) == kit::Motion::Fixed; }
