/*
 * Turns the kit's callbacks into game events: contacts into collision events or broken panes, a
 * first movement into a removal time, and leaving the world's bounds into a death-zone event.
 * Entities are found through body property 1. Bodies due to leave are put on the HavokWorld's
 * lists instead of being removed inside the callback.
 */
#include "Physics/Events/ContactListeners.h"
#include "Physics/World/HavokWorld.h"
#include "World/Glass.h"

#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"

#include <chrono>
#include <cmath>

namespace
{
constexpr int kContactCap = 210;

double EngineClock()
{
    // Without an engine a steady clock steps in; the interval test uses only differences, so its
    // starting point does not matter.
    if (GEngine)
        return GEngine->driver.GetTickCount();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Entity* Owner(const kit::Body* b) { return b ? static_cast<Entity*>(kit::GetProperty(b, 1)) : nullptr; }
} // namespace

double (*CollisionEventListener::Now)() = EngineClock;

// The last event is set one interval back so the first contact can report at once: at time 100
// with an interval of 0.5 it starts at 99.5. Properties 1 and 3 must be on the body before this
// runs, because isGlass is read only here.
CollisionEventListener::CollisionEventListener(kit::Body* b, float i, float s, float m)
    : body(b), lastEventTime(Now() - double(i)), interval(i), minSpeed(s), breakMass(m),
      isGlass(kit::GetProperty(b, 3) && kit::GetProperty(b, 1))
{
    kit::SetContactListener(b, this);
}

CollisionEventListener::~CollisionEventListener()
{
    // Another listener may have taken the body over since; that one is left in place.
    if (body && kit::GetContactListener(body) == this)
        kit::SetContactListener(body, nullptr);
}

bool CollisionEventListener::ContactPointAdded(kit::Body*, kit::Body*) { return !rejectNewContacts; }

bool VehicleCollisionEventListener::ContactPointAdded(kit::Body* a, kit::Body* b)
{
    if (rejectNewContacts)
        return false;
    Entity* ea = Owner(a);
    // Bodies without an entity still collide, since two null owners do not count as the same
    // vehicle.
    return !(ea && ea == Owner(b));
}

void CollisionEventListener::GetParameters(float& i, float& s, float& m) const
{
    i = float(interval);
    s = float(minSpeed);
    m = float(breakMass);
}

void CollisionEventListener::ContactProcess(const kit::ContactReport& r)
{
    if (r.count == 0)
        return;
    // Above 210 points the report is dropped and ContactPointAdded refuses new points, until a
    // report with 1 to 210 points lifts the refusal. An empty report leaves the flag as it was.
    if (r.count > kContactCap)
    {
        rejectNewContacts = true;
        return;
    }
    rejectNewContacts = false;
    const kit::Vec3 p = r.points[0].position, m = r.points[0].normal;
    if (!std::isfinite(m.x) || m.x > 1.0f || m.x < -1.0f)
        return;
    kit::Body* other = r.first == body ? r.second : r.first;
    Entity* e = Owner(body);
    Entity* o = Owner(other);
    kit::Vec3 v = r.first == body ? r.firstVelocity : r.secondVelocity;
    if (kit::GetMotion(other) == kit::Motion::Fixed)
    {
        if (kit::HasProperty(body, 9))
            return; // tanks report nothing against level geometry
    }
    else
    {
        const kit::Vec3 w = r.first == body ? r.secondVelocity : r.firstVelocity;
        // Speed is relative between moving bodies: two going the same way at 5 and 3 meet at 2.
        // Against a fixed body it is the body's own speed.
        v = kit::Vec3{v.x - w.x, v.y - w.y, v.z - w.z};
    }
    if (std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z) < minSpeed)
        return;
    // Comes before the interval and owner tests, so a heavy enough hit breaks the pane however
    // recent the last event was.
    if (isGlass && double(kit::GetMass(other)) > breakMass)
    {
        // The pane breaks once; later hits compare against a mass nothing
        // reaches. A fixed pane body leaves the world after the step.
        breakMass = 10000.0;
        const kit::Vec3 ov = kit::GetLinearVelocity(other);
        if (Glass* glass = static_cast<Glass*>(kit::GetProperty(body, 3)))
            glass->SetHit(Vector(p.x, p.y, p.z), 3.0f, Vector(ov.x, ov.y, ov.z));
        if (kit::GetMotion(body) == kit::Motion::Fixed && world)
            world->staticMeshesToRemove.push_back(body);
        return;
    }
    const double now = Now();
    if (!e || !o)
        return;
    PhysicsObject* po = e->GetPO();
    if (po && po->IsEnabled())
    {
        if (now - lastEventTime < interval)
            return;
        // The time is taken before the callback check, so a contact that raises no event still
        // uses up the interval.
        lastEventTime = now;
        if (!po->GetCollisionCallbacks())
            return;
    }
    else
    {
        if (now - lastEventTime < interval)
            return;
        lastEventTime = now;
        if (e->Kind != EntityKindModel)
            return;
    }
    // The normal is negated for the event; the two bodies follow as raw pointers after the other
    // entity.
    PhysicsEvents::Queue("COLLISION_WITH_OTHER_ENTITY", "%e,%f,%f,%f,%f,%f,%f,%e,%p,%p", e, double(p.x),
                         double(p.y), double(p.z), double(-m.x), double(-m.y), double(-m.z), o,
                         static_cast<void*>(body), static_cast<void*>(other));
}

void AutoDeleteListener::BodyActivated(kit::Body* body)
{
    Entity* e = Owner(body);
    // A timeToDie of -1 means none has been set, so later activations keep the first value. The
    // result is 10 plus a remainder: 27 from GRand gives 17.
    if (e && e->timeToDie == -1.0f)
        e->timeToDie = float(10 + GRand() % 10);
}

void WorldBorder::BodyLeftWorld(kit::Body* body)
{
    if (Entity* e = Owner(body))
    {
        const kit::Vec3 p = kit::GetPosition(body);
        PhysicsEvents::Queue("IN_DEATH_ZONE", "%e,%f,%f,%f,%s", e, double(p.x), double(p.y), double(p.z), "havok2");
        e->deathZoneTest = false;
    }
    // A body already waiting is not listed again, so it is handed over for removal only once.
    for (kit::Body* b : world->bodiesToRemove)
        if (b == body)
            return;
    world->bodiesToRemove.push_back(body);
}
