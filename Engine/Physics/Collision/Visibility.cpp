// Whether a pawn sees a point or another pawn: distance, view cone and
// pitch, a walk through the level's zones and portals, then a free line.

#include "Entities/Entity.h"
#include "Navigation/RaySegment.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

#include <cmath>

namespace
{
// (0, 0, -1) turned by the body's rotation.
Vector Forward(const PhysicsObject& po)
{
    // Rotates v by the quaternion (u, w) without building a matrix; this form needs a unit
    // quaternion. A half turn about Y, (0, 1, 0) with w = 0, turns (0, 0, -1) into (0, 0, 1).
    const kit::Quat q = kit::GetRotation(po.havokObject->body);
    const Vector u(q.x, q.y, q.z), v(0, 0, -1);
    const float w = q.w;
    const Vector c(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    return v * (2 * w * w - 1) + u * (2 * Dot(u, v)) + c * (2 * w);
}

bool Crosses(const RaySegment& ray, const Portal& p)
{
    const ConvexPolygon& poly = p.Polygon;
    if (poly.count < 3)
        return false;
    float d;
    // Splits the polygon into a fan around vertex 0, which covers it only because it is convex:
    // five vertices give triangles 0-1-2, 0-2-3 and 0-3-4.
    for (int i = 1; i + 1 < poly.count; ++i)
        if (ray.IntersectTriangle(poly.verts[0], poly.verts[i], poly.verts[i + 1], d))
            return true;
    return false;
}
} // namespace

// Where zones overlap, the first in list order wins. Null means no zone contains the point, and
// the visibility tests then skip the portal walk.
Zone* PhysicsWorld::ZoneOf(const Vector& p) const
{
    if (!world)
        return nullptr;
    for (int i = 0; i < world->zones.count; ++i)
        if (Zone* z = world->zones.data[i]; z && z->PointTest(p))
            return z;
    return nullptr;
}

// Clears every portal's mark for a new walk and returns the first portal's old mark, which stands
// for all of them when the caller puts it back.
int PhysicsWorld::ResetWorldPortalsCounter()
{
    if (!world || world->portals.count == 0)
        return 0;
    const int first = world->portals.data[0] ? world->portals.data[0]->WalkMark : 0;
    SetWorldPortalsCounter(0);
    return first;
}

void PhysicsWorld::SetWorldPortalsCounter(int value)
{
    if (!world)
        return;
    for (int i = 0; i < world->portals.count; ++i)
        if (world->portals.data[i])
            world->portals.data[i]->WalkMark = value;
}

// Searches depth first for a chain of portals, each crossed by the ray, that leads from one zone
// to the other. Marks must be zero at the start, and from must not be null.
bool PhysicsWorld::VisibilityWalkPortals(const RaySegment& ray, Zone* from, Zone* to)
{
    if (from == to)
        return true;
    for (int i = 0; i < from->Portals.count; ++i)
    {
        Portal* p = from->Portals.data[i];
        if (!p || p->WalkMark)
            continue;
        // Marked before the crossing test, so a portal is tried once per walk and zones joined in
        // a loop cannot recurse forever.
        p->WalkMark = 1;
        if (!Crosses(ray, *p))
            continue;
        for (int k = 0; k < p->Zones.count; ++k)
        {
            Zone* next = p->Zones.data[k];
            if (next && next != from && VisibilityWalkPortals(ray, next, to))
                return true;
        }
    }
    return false;
}

bool PhysicsWorld::CalculatePawnToPointVisibility(PhysicsObject* pawn, const Vector& point)
{
    Zone* pointZone = ZoneOf(point);
    if (!pawn || !pawn->havokObject->body)
        return false;
    // A size of 2 gives a margin of 0.44, so points nearer than 0.88 count as visible without a
    // trace: beyond that the shortened line would have no length left.
    const float margin = pawn->size * 0.2f * 1.1f;
    const Vector head = pawn->GetPawnHeadPos();
    Vector d = head - point;
    const float dist = d.Length();
    d.Normalize();
    if (dist > pawn->visionRange)
        return false;
    // The limit is 60 degrees, a cosine of 0.5. Because d runs from the point back to the head, an
    // unturned pawn looks along +Z: for a point at (0, 0, 5) from its head d is (0, 0, -1) and the
    // dot product is 1.
    if (Dot(Forward(*pawn), d) < std::cos(1.0471976f))
        return false;
    Zone* headZone = ZoneOf(head);
    if (pointZone && headZone && pointZone != headZone)
    {
        const RaySegment ray{point, d};
        const int saved = ResetWorldPortalsCounter();
        if (!VisibilityWalkPortals(ray, pointZone, headZone))
            return false;
        SetWorldPortalsCounter(saved);
    }
    if (dist < 2 * margin)
        return true;
    // Both ends are pulled in by the margin, so bodies right at the point or around the head do
    // not block the view. Glass does not block it either, since the first-hit collector passes it.
    return !LineTraceFirstHit(point + d * margin, head - d * margin);
}

bool PhysicsWorld::CalculatePawnToEntityVisibility(PhysicsObject* viewer, PhysicsObject* target)
{
    if (!viewer || !target)
        return false;
    const Vector targetHead = target->GetPawnHeadPos();
    Zone* targetZone = ZoneOf(targetHead);
    if (!viewer->havokObject->body || !target->havokObject->body)
        return false;
    const Vector head = viewer->GetPawnHeadPos();
    Vector d = head - targetHead;
    const float dist = d.Length();
    if (dist > viewer->visionRange)
        return false;
    // A limit of 90 degrees or more switches the pitch test off. Pitch is measured from the
    // horizontal, not from the body: a target 3 up and 4 away is at about 0.64 radians, so a limit
    // of 0.5 rejects it.
    if (viewer->visionPitchAngle < 1.5707964f)
    {
        const float dx = targetHead.x - head.x, dz = targetHead.z - head.z;
        const float pitch = std::atan2(targetHead.y - head.y, std::sqrt(dx * dx + dz * dz));
        if (std::fabs(pitch) > viewer->visionPitchAngle)
            return false;
    }
    d.Normalize();
    // Within visionNearRange the cone is ignored, so a pawn can notice another close behind it.
    if (viewer->visionConeAngle < 1.5707964f && dist > viewer->visionNearRange &&
        Dot(Forward(*viewer), d) < std::cos(viewer->visionConeAngle))
        return false;
    Zone* headZone = ZoneOf(head);
    if (targetZone && headZone && targetZone != headZone)
    {
        const RaySegment ray{targetHead, d};
        const int saved = ResetWorldPortalsCounter();
        if (!VisibilityWalkPortals(ray, targetZone, headZone))
            return false;
        SetWorldPortalsCounter(saved);
    }
    return !LineTraceFirstHit(targetHead, head);
}
