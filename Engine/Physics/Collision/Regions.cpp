// Regions: trigger volumes of the level's physics that tell their region
// entity when bodies enter or leave them.
#include "Physics/Collision/Regions.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Entities/Entity.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

// Fixed bodies are dropped here, so level geometry touching the volume raises no events.
void RegionTriggerShape::Tell(kit::Body* other, bool entered)
{
    if (!region || !other || kit::GetMotion(other) == kit::Motion::Fixed)
        return;
    region->EventTrigger(entered, static_cast<Entity*>(kit::GetProperty(other, 1)));
}

void RegionTriggerShape::BodyEntered(kit::Body*, kit::Body* other) { Tell(other, true); }
void RegionTriggerShape::BodyLeft(kit::Body*, kit::Body* other) { Tell(other, false); }

void* PhysicsWorld::CreateRegionFromPoints(const DynamicArray<Vector>& points, Entity* region, float mass)
{
    // Null both for a null entity and for one that does not implement RegionEvents; neither gets a
    // region. Four points are the fewest that can enclose a volume.
    RegionEvents* events = dynamic_cast<RegionEvents*>(region);
    if (!events || points.count < 4 || !std::isfinite(mass))
        return nullptr;
    std::vector<kit::Vec3> p;
    for (int i = 0; i < points.count; ++i)
    {
        const Vector& v = points.data[i];
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return nullptr;
        p.push_back(kit::Vec3{v.x, v.y, v.z});
    }
    kit::Hull hull;
    if (!kit::BuildHull(p.data(), int(p.size()), hull) || hull.vertices.size() <= 3)
        return nullptr;
    kit::BodyDesc d;
    d.shape = kit::CreateConvexHull(hull.vertices.data(), int(hull.vertices.size()));
    if (!d.shape)
        return nullptr;
    d.motion = kit::Motion::Dynamic;
    // A zero or negative mass becomes 1, so the inertia below is worked out from a positive mass.
    d.mass = mass > 0.0f ? mass : 1.0f;
    // The inertia of the hull's bounds: the body is pinned and moves only
    // where it is put.
    kit::Vec3 mn = hull.vertices[0], mx = hull.vertices[0];
    for (const kit::Vec3& v : hull.vertices)
    {
        mn = kit::Vec3{std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z)};
        mx = kit::Vec3{std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z)};
    }
    // Half sizes are held to at least 0.01 so a thin hull does not get a flat box: bounds of 4 by
    // 0.01 by 2 give 2, 0.01 and 1.
    const kit::Vec3 half{std::max((mx.x - mn.x) * 0.5f, 0.01f), std::max((mx.y - mn.y) * 0.5f, 0.01f),
                         std::max((mx.z - mn.z) * 0.5f, 0.01f)};
    d.inertia = kit::BoxMass(half, d.mass).inertia;
    d.filter = 2;
    d.friction = 0.0f;
    d.restitution = 0.001f;
    kit::Body* b = NewKitBody(d);
    // Released before the null check, so this function's hold on the shape is given up on failure
    // too.
    kit::Release(d.shape);
    if (!b)
        return nullptr;
    // Stores the Entity pointer, not events: readers cast the raw pointer back to Entity, and the
    // two addresses can differ in a class with several bases. Property 2 keeps the region out of
    // ordinary line traces.
    kit::SetProperty(b, 1, region);
    kit::SetProperty(b, 2, reinterpret_cast<void*>(1));
    auto* trigger = new RegionTriggerShape(events);
    kit::SetTriggerListener(b, trigger);
    // The list entry keeps the trigger for DestroyRegion, which looks it up by body and deletes
    // it.
    havokWorld->regions.emplace_back(b, trigger);
    kit::AddBody(havokWorld->kitWorld, b);
    kit::SetMotion(b, kit::Motion::Keyframed);
    return BodyHandle(b);
}

void PhysicsWorld::DestroyRegion(void* handle)
{
    kit::Body* b = ResolveBodyHandle(handle);
    if (!b)
        return;
    auto& list = havokWorld->regions;
    // Only bodies in this world's region list are destroyed; a handle to any other body changes
    // nothing.
    auto it = std::find_if(list.begin(), list.end(), [b](const auto& r) { return r.first == b; });
    if (it == list.end())
        return; // not a region of this world
    RegionTriggerShape* trigger = it->second;
    // The list entry and the listener go before the trigger is deleted, so neither is left
    // pointing at freed memory.
    list.erase(it);
    kit::SetTriggerListener(b, nullptr);
    delete trigger;
    DeleteKitBody(b);
}

void PhysicsWorld::SetRegionPos(void* handle, const Vector& p)
{
    kit::Body* b = ResolveBodyHandle(handle);
    if (!b || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
        return;
    // A sleeping body is woken before it is moved; one that is in no world is only moved.
    if (kit::GetWorld(b) && !kit::IsActive(b))
        kit::Activate(b);
    kit::SetPosition(b, kit::Vec3{p.x, p.y, p.z});
}

Vector PhysicsWorld::GetRegionPos(void* handle)
{
    kit::Body* b = ResolveBodyHandle(handle);
    // A handle that does not resolve reads as the origin, which looks the same as a region placed
    // there.
    if (!b)
        return Vector(0, 0, 0);
    const kit::Vec3 p = kit::GetPosition(b);
    return Vector(p.x, p.y, p.z);
}
