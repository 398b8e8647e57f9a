// The world's line traces and box queries.

#include "Entities/Entity.h"
#include "Physics/Collision/RayCollectors.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

#include <cmath>

namespace
{
kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }

// Every trace and the box query below test their coordinates with this first, so a NaN or infinite
// value ends as no hit and never reaches the kit.
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Shared by the four traces that return a HitData. The collector decides which bodies count; on a
// miss hit is left untouched.
int Trace(HavokWorld& w, kit::RayCollector& c, const Vector& start, const Vector& end, HitData& hit)
{
    if (!Finite(start) || !Finite(end))
        return 0;
    kit::CastRay(w.kitWorld, K(start), K(end), c);
    if (!c.hitBody)
        return 0;
    const float f = c.fraction;
    // The kit reports the hit as a fraction of the segment: from x = 0 to x = 10 a fraction of
    // 0.25 gives x = 2.5 and a distance of 2.5.
    hit.point = start * (1 - f) + end * f;
    hit.distance = (start - hit.point).Length();
    hit.normal = Vector(c.normal.x, c.normal.y, c.normal.z);
    hit.body = c.hitBody;
    // Null when the body carries no entity, so a result of 1 does not promise one.
    hit.entity = static_cast<Entity*>(kit::GetProperty(c.hitBody, 1));
    return 1;
}
} // namespace

int PhysicsWorld::LineTrace(const Vector& start, const Vector& end, HitData& hit)
{
    ClosestRayCollector c;
    return Trace(*havokWorld, c, start, end, hit);
}

int PhysicsWorld::LineTraceWithoutWater(const Vector& start, const Vector& end, HitData& hit)
{
    ClosestRayCollector c;
    if (!Trace(*havokWorld, c, start, end, hit))
        return 0;
    // Only the closest body is tested, so a body with property 7 set to 1 hides whatever lies
    // behind it. By then hit is already filled; callers must go by the return value.
    return kit::GetProperty(c.hitBody, 7) == reinterpret_cast<void*>(1) ? 0 : 1;
}

int PhysicsWorld::LineTraceHitPlayer(const Vector& start, const Vector& end, HitData& hit)
{
    PlayerRayCollector c;
    return Trace(*havokWorld, c, start, end, hit);
}

int PhysicsWorld::LineTraceFixedGeom(const Vector& start, const Vector& end, HitData& hit)
{
    FixedGeometryRayCollector c;
    return Trace(*havokWorld, c, start, end, hit);
}

// Answers only whether something is in the way: the cast stops at the first body accepted, which
// need not be the closest.
int PhysicsWorld::LineTraceFirstHit(const Vector& start, const Vector& end)
{
    if (!Finite(start) || !Finite(end))
        return 0;
    FirstHitRayCollector c;
    kit::CastRay(havokWorld->kitWorld, K(start), K(end), c);
    return c.hitBody ? 1 : 0;
}

bool PhysicsWorld::LineTraceStaticMesh(Entity* mesh, const Vector& start, const Vector& end, HitData& hit)
{
    if (!Finite(start) || !Finite(end))
        return false;
    kit::Body* body = FindStaticMesh(mesh, false);
    if (!body)
        return false;
    float f;
    kit::Vec3 n;
    // Casts against this one body, so nothing standing in front of it can block the ray.
    if (!kit::CastRayAgainst(body, K(start), K(end), f, n))
        return false;
    hit.point = start * (1 - f) + end * f;
    hit.distance = (start - hit.point).Length();
    hit.normal = Vector(n.x, n.y, n.z);
    hit.body = body;
    hit.entity = mesh;
    return true;
}

float PhysicsWorld::ClosestPointsDistanceBetween(PhysicsObject* a, PhysicsObject* b)
{
    if (!a || !b || !a->havokObject->body || !b->havokObject->body)
        return 3.4028235e38f;
    return kit::ClosestDistance(havokWorld->kitWorld, a->havokObject->body, b->havokObject->body);
}

void PhysicsWorld::GetIntersectingEntities(const Vector& boxMin, const Vector& boxMax, DynamicArray<Entity*>& list,
                                           int group)
{
    if (!Finite(boxMin) || !Finite(boxMax))
        return;
    std::vector<kit::Body*> bodies;
    kit::QueryAabb(havokWorld->kitWorld, K(boxMin), K(boxMax), bodies);
    for (kit::Body* b : bodies)
    {
        // A group of -1 turns the test off.
        if (group != -1 && int(kit::GetFilter(b)) != group)
            continue;
        // Adds to the list without clearing it; an entity with several bodies in the box is added
        // once for each.
        if (Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1)))
            list.Add(e);
    }
}
