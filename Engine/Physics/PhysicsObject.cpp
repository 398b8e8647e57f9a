/*
 * Implements the physics object that ties one entity to one kit body. The body lives in
 * havokObject and carries the entity as property 1, so most methods begin by testing for a body
 * and return a neutral value without one. Positions given out are the body origin plus the rotated
 * pivotOffset. Impulses pass through EffectForce, which applies a limited part at once and queues
 * the rest for Tick to spread over later frames. Tick runs the object's own forces, and
 * UpdateEntity then carries the result to the entity. Detach undoes all ties to the world and must
 * come before the record is deleted.
 */
#include "Physics/PhysicsObject.h"
#include "Physics/Pawns/PawnState.h"

#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/Vehicles/Tanks.h"
#include "Physics/World/HavokWorld.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }
Vector E(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }
// The engine puts w first and the kit last, with the opposite sign. Negating w alone inverts a
// rotation, so the two sides turn in opposite senses and any value crossing over must go through
// this pair.
kit::Quat ToKit(const Quaternion& q) { return kit::Quat{q.x, q.y, q.z, -q.w}; }
Quaternion FromKit(const kit::Quat& q) { return Quaternion(-q.w, q.x, q.y, q.z); }

// v rotated by the body's kit rotation.
Vector Rotated(const kit::Quat& q, const Vector& v)
{
    const Vector u(q.x, q.y, q.z);
    const float w = q.w;
    const float uv = u.x * v.x + u.y * v.y + u.z * v.z;
    const Vector c(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    // The quaternion must be of unit length, or the result is also scaled. With w = 1 and a zero
    // vector part, v comes back unchanged.
    return v * (2 * w * w - 1) + u * (2 * uv) + c * (2 * w);
}

// Pending impulses still to be given out.
struct PendingImpulse
{
    // The length of the impulse still to apply. direction is a unit vector, so their product is
    // the impulse left.
    float remaining;
    Vector direction;
    bool hasPoint;
    Vector point;
};

struct ImpulseList
{
    std::vector<PendingImpulse> items; // head first
};

// One pending list an object, kept beside the record.
std::vector<std::pair<const PhysicsObject*, ImpulseList>>& PendingLists()
{
    static std::vector<std::pair<const PhysicsObject*, ImpulseList>> lists;
    return lists;
}

// The pointer leads into a vector, so it holds only until another list is created or dropped.
ImpulseList* FindPending(const PhysicsObject* po, bool create)
{
    auto& lists = PendingLists();
    for (auto& p : lists)
        if (p.first == po)
            return &p.second;
    if (!create)
        return nullptr;
    lists.push_back({po, ImpulseList{}});
    return &lists.back().second;
}

// Lists are found by the object's address. One left behind would pass its impulses to a later
// object allocated at the same place.
void DropPending(const PhysicsObject* po)
{
    auto& lists = PendingLists();
    lists.erase(std::remove_if(lists.begin(), lists.end(), [po](const auto& p) { return p.first == po; }),
                lists.end());
}

// An inertia this large leaves an axis practically no response to angular impulses, which locks
// it.
constexpr float kLocked = FLT_MAX;
} // namespace

// The record lasts until the destructor, so methods test its body and not the record itself.
PhysicsObject::PhysicsObject() : havokObject(new HavokObject) {}

// Detach works through havokObject, so the record is deleted last.
PhysicsObject::~PhysicsObject()
{
    MPPredRemoveFromBatch(false);
    Detach();
    DropMissileController();
    delete pawnState;
    delete havokObject;
}

// Takes the object out of everything that points at it: pending impulses, world lists, listener,
// actions and deactivator. The body goes only after what hangs on it.
void PhysicsObject::Detach()
{
    DropPending(this);
    DropCounterGravity();
    HavokObject* h = havokObject;
    HavokWorld* w = h->world;
    if (w)
    {
        // The slot is nulled and not erased, so the indices GetActiveMeshIndex gives for other
        // objects stay valid.
        for (PhysicsObject*& p : w->activeMeshObjects)
            if (p == this)
                p = nullptr;
    }
    flags &= ~FlagCollisionCallbacks;
    if (h->contactListener)
    {
        delete h->contactListener; // takes itself off the body
        h->contactListener = nullptr;
    }
    h->ReleaseActions();
    if (h->body)
    {
        ReleaseTank(h->body);
        // The deactivator holds the body, so it must let go before the body is deleted.
        if ((flags & FlagHardDeactivator) && w && w->deactivator)
            w->deactivator->Remove(h->body);
        DeleteKitBody(h->body);
        h->body = nullptr;
    }
    if (worldIndex != -1 && w)
    {
        auto& list = w->physicsObjects;
        if (worldIndex >= 0 && size_t(worldIndex) < list.size() && list[size_t(worldIndex)] == this)
        {
            // The last entry fills the gap and learns its new index. In a list of five, removing
            // index 2 moves entry 4 there and sets its worldIndex to 2.
            list[size_t(worldIndex)] = list.back();
            list[size_t(worldIndex)]->worldIndex = worldIndex;
            list.pop_back();
        }
    }
    worldIndex = -1;
    if (w)
    {
        auto& all = w->allObjects;
        // This list has no stored index, so the object is searched for. Order is not kept.
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == this)
            {
                all[i] = all.back();
                all.pop_back();
                break;
            }
    }
    h->world = nullptr;
}

// ---------------------------------------------------------------- world and activation
void PhysicsObject::Enable(bool on)
{
    HavokObject* h = havokObject;
    // Needs a body and a world; after Detach both are null and the call does nothing.
    if (!h->body || !h->world)
        return;
    auto& list = h->world->physicsObjects;
    if (on)
    {
        // A body already in a world is left alone, so its actions are not added twice.
        if (kit::GetWorld(h->body))
            return;
        kit::AddBody(h->world->kitWorld, h->body);
        h->AddActionsToWorld();
        // A body the network prediction took out of the world is still
        // listed.
        if (!(worldIndex >= 0 && size_t(worldIndex) < list.size() && list[size_t(worldIndex)] == this))
        {
            list.push_back(this);
            worldIndex = int32_t(list.size() - 1);
        }
        return;
    }
    if (!kit::GetWorld(h->body))
        return;
    DropCounterGravity();
    kit::RemoveBody(kit::GetWorld(h->body), h->body);
    if (worldIndex >= 0 && size_t(worldIndex) < list.size())
    {
        // Same swap removal as in Detach: the last entry takes this slot and its index is updated.
        list[size_t(worldIndex)] = list.back();
        list[size_t(worldIndex)]->worldIndex = worldIndex;
        list.pop_back();
    }
    worldIndex = -1;
}

bool PhysicsObject::IsEnabled() const { return havokObject->body && kit::GetWorld(havokObject->body); }

void PhysicsObject::Activate(bool on)
{
    if (kit::Body* b = havokObject->body)
        on ? kit::Activate(b) : kit::Deactivate(b);
}

bool PhysicsObject::IsActive() const { return havokObject->body && kit::IsActive(havokObject->body); }

void PhysicsObject::SetPinned(bool on)
{
    // A fixed body stays fixed. Unpinning makes the body dynamic whatever it was before.
    if (kit::Body* b = havokObject->body)
        if (kit::GetMotion(b) != kit::Motion::Fixed)
            kit::SetMotion(b, on ? kit::Motion::Keyframed : kit::Motion::Dynamic);
}

bool PhysicsObject::IsPinned() const
{
    return havokObject->body && kit::GetMotion(havokObject->body) == kit::Motion::Keyframed;
}

bool PhysicsObject::IsFixed() const
{
    return havokObject->body && kit::GetMotion(havokObject->body) == kit::Motion::Fixed;
}

// True only for a dynamic body that is in a world, so a pinned or disabled object does not count.
bool PhysicsObject::IsPhys() const
{
    kit::Body* b = havokObject->body;
    return b && kit::GetMotion(b) == kit::Motion::Dynamic && kit::GetWorld(b);
}

void PhysicsObject::SetHardDeactivator()
{
    // The flag keeps the body from being added twice and tells Detach to take it out again.
    if (!havokObject->body || (flags & FlagHardDeactivator) || !havokObject->world)
        return;
    flags |= FlagHardDeactivator;
    havokObject->world->deactivator->Add(havokObject->body);
}

// ---------------------------------------------------------------- mass and material
float PhysicsObject::GetMass() const { return havokObject->body ? kit::GetMass(havokObject->body) : 0.0f; }

void PhysicsObject::CacheVolumeMass()
{
    // -1 means not yet stored. The setters call this before they change the mass, so the first
    // mass survives later changes.
    if (volumeMass == -1.0f)
        volumeMass = GetMass();
}

// Scales the inertia by the same ratio as the mass, so the body keeps its way of turning. From
// mass 10 to 25 the ratio is 2.5, and inertiaScale is multiplied by it too.
void PhysicsObject::SetMass(float m)
{
    kit::Body* b = havokObject->body;
    // The negated test also turns away NaN, which would pass a plain m <= 0 check.
    if (!b || !(m > 0.0f) || type == 16)
        return;
    if (!Free())
    {
        CacheVolumeMass();
        kit::SetMass(b, m);
        return;
    }
    float c = GetMass();
    CacheVolumeMass();
    // A mass near zero is raised first, so the ratio below does not divide by zero.
    if (c < 0.0001f)
    {
        kit::SetMass(b, 0.0001f);
        c = 0.0001f;
    }
    const float r = m / c;
    if (r == 1.0f)
        return;
    kit::Vec3 i = kit::GetInertia(b);
    i = kit::Vec3{i.x * r, i.y * r, i.z * r};
    inertiaScale *= r;
    kit::SetMass(b, m);
    if (kit::GetMotion(b) != kit::Motion::Keyframed)
        kit::SetInertia(b, i);
}

void PhysicsObject::ScaleMass(float k)
{
    kit::Body* b = havokObject->body;
    if (!b || k == 1.0f || type == 16)
        return;
    if (!Free())
    {
        CacheVolumeMass();
        kit::SetMass(b, GetMass() * k);
        return;
    }
    // A zero or negative factor becomes 0.0001, which keeps mass and inertia above zero.
    k = std::max(k, 0.0001f);
    CacheVolumeMass();
    const kit::Vec3 i = kit::GetInertia(b);
    inertiaScale *= k;
    kit::SetMass(b, GetMass() * k);
    kit::SetInertia(b, kit::Vec3{i.x * k, i.y * k, i.z * k});
}

// Changes how easily the body turns while its mass stays the same. The factor is floored at 1e-8
// and gathered in inertiaScale.
void PhysicsObject::ScaleInertiaTensor(float k)
{
    kit::Body* b = havokObject->body;
    if (!b || k == 1.0f || type == 16 || !Free())
        return;
    k = std::max(k, 1e-8f);
    const kit::Vec3 i = kit::GetInertia(b);
    kit::SetInertia(b, kit::Vec3{i.x * k, i.y * k, i.z * k});
    inertiaScale *= k;
}

// Limits turning through the inertia tensor: 0 locks all axes, 1 leaves only y free, 5 only x and
// 6 only z. Mode 4 gives all axes the same inertia of 10 x k, the one place k is used.
void PhysicsObject::SetFreedomOfRotation(int mode, float k)
{
    kit::Body* b = havokObject->body;
    if (!b || type == 16)
        return;
    kit::Vec3 i;
    switch (mode)
    {
    case 0:
        i = kit::Vec3{kLocked, kLocked, kLocked};
        break;
    case 1:
        i = kit::Vec3{kLocked, 10.0f, kLocked};
        break;
    case 2:
    case 3: {
        // Modes 2 and 3 are the same: the body takes a sphere's tensor and centre of mass for its
        // current mass, and the mode is stored as 3.
        const kit::MassProperties mp = kit::SphereMass(1.0f, GetMass());
        kit::SetCentreOfMassLocal(b, mp.centreOfMass);
        kit::SetInertia(b, mp.inertia);
        freedomOfRotation = 3;
        return;
    }
    case 4:
        i = kit::Vec3{10 * k, 10 * k, 10 * k};
        break;
    case 5:
        i = kit::Vec3{10.0f, kLocked, kLocked};
        break;
    case 6:
        i = kit::Vec3{kLocked, kLocked, 10.0f};
        break;
    default:
        i = kit::Vec3{0, 0, 0}; // an unknown mode: the kit's zero tensor
        break;
    }
    kit::SetInertia(b, i);
    freedomOfRotation = int8_t(mode);
    inertiaScale = 1.0f;
}

void PhysicsObject::MoveCenterOfMass(const Vector& d)
{
    if (kit::Body* b = havokObject->body)
    {
        const kit::Vec3 c = kit::GetCentreOfMassLocal(b);
        kit::SetCentreOfMassLocal(b, kit::Vec3{c.x + d.x, c.y + d.y, c.z + d.z});
    }
}

Vector PhysicsObject::GetCenterOfMass() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    return E(kit::GetCentreOfMassWorld(b)) + Rotated(kit::GetRotation(b), pivotOffset);
}

float PhysicsObject::GetVolumeMass()
{
    if (volumeMass != -1.0f)
        return volumeMass;
    const float m = GetMass();
    // A zero mass is stored as 1, so the result can be used as a divisor.
    volumeMass = m == 0.0f ? 1.0f : m;
    return volumeMass;
}

void PhysicsObject::SetFriction(float f)
{
    if (havokObject->body && type != 16)
        kit::SetFriction(havokObject->body, f);
}
float PhysicsObject::GetFriction() const { return havokObject->body ? kit::GetFriction(havokObject->body) : 0.0f; }
void PhysicsObject::SetRestitution(float r)
{
    if (havokObject->body && type != 16)
        kit::SetRestitution(havokObject->body, r);
}
float PhysicsObject::GetRestitution() const
{
    return havokObject->body ? kit::GetRestitution(havokObject->body) : 0.0f;
}

bool PhysicsObject::UnderwaterWorld() const { return havokObject->world && havokObject->world->underwater; }

void PhysicsObject::SetLinearDamping(float d)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    // Under water the undamped share (1 - d) is divided by the tweak. With RaiseLinear 2, a
    // damping of 0 is set as 0.5, and the getter turns 0.5 back into 0. The setter and getter
    // formulas must stay inverse to each other.
    if (UnderwaterWorld())
        d = 1.0f - (1.0f - d) / havokObject->world->engine->Underwater.RaiseLinear;
    else
        SetMissileDamping(d); // a missile's controller slows its flight itself
    kit::SetLinearDamping(b, d);
}

float PhysicsObject::GetLinearDamping() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return 0.0f;
    const float d = kit::GetLinearDamping(b);
    return UnderwaterWorld() ? 1.0f - (1.0f - d) * havokObject->world->engine->Underwater.RaiseLinear : d;
}

void PhysicsObject::SetAngularDamping(float d)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    // Same conversion as for linear damping, with its own tweak.
    if (UnderwaterWorld())
        d = 1.0f - (1.0f - d) / havokObject->world->engine->Underwater.RaiseAngular;
    kit::SetAngularDamping(b, d);
}

float PhysicsObject::GetAngularDamping() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return 0.0f;
    const float d = kit::GetAngularDamping(b);
    return UnderwaterWorld() ? 1.0f - (1.0f - d) * havokObject->world->engine->Underwater.RaiseAngular : d;
}

// ---------------------------------------------------------------- collision and identity
int PhysicsObject::GetCollisionGroup() const
{
    // This is the whole filter word, while StopsPawn and BarrierInfo mask it to the low five bits.
    // Without a body the answer is 1.
    return havokObject->body ? int(kit::GetFilter(havokObject->body)) : 1;
}

void PhysicsObject::SetCollisionGroup(int group)
{
    if (havokObject->body)
        kit::SetFilter(havokObject->body, uint32_t(group));
}

// Only the presence of property 2 counts, not its value; it means the body is left out of traces.
void PhysicsObject::EnableLineTraceCollision(bool on)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    if (on)
        kit::RemoveProperty(b, 2);
    else if (!kit::HasProperty(b, 2))
        kit::SetProperty(b, 2, reinterpret_cast<void*>(1));
}

bool PhysicsObject::CanLineTraceCollision() const
{
    return !havokObject->body || !kit::HasProperty(havokObject->body, 2);
}

Entity* PhysicsObject::GetEntity() const
{
    // The entity is stored on the body, so an object without a body has no entity.
    return havokObject->body ? static_cast<Entity*>(kit::GetProperty(havokObject->body, 1)) : nullptr;
}

void PhysicsObject::SetAsGlass(Glass* glass)
{
    if (havokObject->body)
        kit::SetProperty(havokObject->body, 3, glass);
}

Glass* PhysicsObject::GetGlass() const
{
    return havokObject->body ? static_cast<Glass*>(kit::GetProperty(havokObject->body, 3)) : nullptr;
}

void PhysicsObject::SetNotPredictionAffected()
{
    if (havokObject->body)
        kit::SetProperty(havokObject->body, 4, reinterpret_cast<void*>(1));
}

void PhysicsObject::SetSynchronizedProp()
{
    if (havokObject->body)
        kit::SetProperty(havokObject->body, 5, reinterpret_cast<void*>(1));
}

void* PhysicsObject::GetHavokBody() const { return havokObject->body; }

float PhysicsObject::GetMaxSphereRay() const
{
    float f = 11.0f;
    if (type == 0 || type == 3 || type == 100)
        f = 2.0f;
    else if (type == 1 || type == 9)
        f = 5.5f;
    else if (type == 2 || type == 10)
        f = 3.0f;
    // The factor is in pawn units: type 1 at size 5 gives 5.5, and a type not listed above gives
    // 11.
    return size * 0.2f * f;
}

short PhysicsObject::GetActiveMeshIndex() const
{
    HavokWorld* w = havokObject->world;
    if (!w)
        return -1;
    for (size_t i = 0; i < w->activeMeshObjects.size(); ++i)
        if (w->activeMeshObjects[i] == this)
            return short(i);
    return -1;
}

// Tests this body alone and ignores whatever stands in front of it. hit is written only when the
// ray strikes.
bool PhysicsObject::LineTrace(const Vector& from, const Vector& to, HitData& hit) const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return false;
    float t;
    kit::Vec3 n;
    if (!kit::CastRayAgainst(b, K(from), K(to), t, n))
        return false;
    // t is the fraction along the ray: with from at 0, to at 8 and t = 0.25 the point is at 2.
    hit.point = from * (1 - t) + to * t;
    hit.distance = (from - hit.point).Length();
    hit.normal = E(n);
    hit.body = b;
    hit.entity = GetEntity();
    return true;
}

// A pawn is measured as the segment from its last accepted position to its present one, so a point
// it passed between frames still counts as near. Other objects are measured from their position.
float PhysicsObject::GetDistanceFromPoint(const Vector& p) const
{
    if (pawnState)
    {
        const Vector a = pawnState->lastPosition, bpos = GetPosition();
        const Vector d = bpos - a;
        const float s = (p - a).x * d.x + (p - a).y * d.y + (p - a).z * d.z;
        const float len = d.Length();
        if (s <= 0 || len == 0.0f)
            return (p - a).Length();
        // The nearest point lies inside the segment. Moving from 0 to 4 on x with p at (1, 3, 0),
        // s is 4, the foot is at x = 1 and the distance is 3.
        if (s / len < len)
            return (p - (a + d * (s / (len * len)))).Length();
        return (p - bpos).Length();
    }
    return (p - GetPosition()).Length();
}

// ---------------------------------------------------------------- placement and velocity
namespace
{
// Only a body in a world is woken.
void Wake(kit::Body* b)
{
    if (kit::GetWorld(b) && !kit::IsActive(b))
        kit::Activate(b);
}
// A fixed body may still be placed while it is outside a world.
bool Immovable(kit::Body* b) { return kit::GetMotion(b) == kit::Motion::Fixed && kit::GetWorld(b); }
} // namespace

Vector PhysicsObject::GetPosition() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    // SetPosition subtracts the same rotated offset, so reading back a position just set gives the
    // same point.
    return E(kit::GetPosition(b)) + Rotated(kit::GetRotation(b), pivotOffset);
}

// Places the object's pivot point at p. A pawn with a controller is moved by the controller alone.
// The result is true even without a body, so it does not show that something moved.
bool PhysicsObject::SetPosition(const Vector& p, bool)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return true;
    if (pawnState && pawnState->controller)
        return SetControllerPosition(p);
    SetMissilePosition(p);
    Wake(b);
    if (!Immovable(b))
        kit::SetPosition(b, K(p - Rotated(kit::GetRotation(b), pivotOffset)));
    // lastPosition must follow the jump, or FixPlayerMovement would cast a ray along it and pull
    // the pawn back from the first obstacle.
    if (pawnState)
        pawnState->lastPosition = p;
    return true;
}

void PhysicsObject::SetPositionAndRotation(const Vector& p, const Quaternion& q)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    Wake(b);
    if (!Immovable(b))
    {
        // The rotation is set first because the next line turns pivotOffset by the body's new
        // rotation.
        kit::SetRotation(b, ToKit(q));
        kit::SetPosition(b, K(p - Rotated(kit::GetRotation(b), pivotOffset)));
    }
    if (pawnState)
        pawnState->lastPosition = p;
}

Quaternion PhysicsObject::GetRotQuaternion() const
{
    return havokObject->body ? FromKit(kit::GetRotation(havokObject->body)) : Quaternion(1, 0, 0, 0);
}

// Turns the body about its own origin. With a pivotOffset the position reported by GetPosition
// shifts, unlike in SetPositionAndRotation.
void PhysicsObject::SetRotQuaternion(const Quaternion& q)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    Wake(b);
    if (!Immovable(b))
        kit::SetRotation(b, ToKit(q));
}

float PhysicsObject::GetOrientation() const
{
    if (!havokObject->body)
        return 0.0f;
    // The heading is that of the body's z axis on the ground plane: along +z gives 0 and along +x
    // gives pi/2.
    const Vector z = Rotated(kit::GetRotation(havokObject->body), Vector(0, 0, 1));
    return std::atan2(z.x, z.z);
}

// ToKit flips the sign of w, so the kit gets y = sin(a/2) and w = cos(a/2). GetOrientation then
// reads a back, within one turn.
void PhysicsObject::SetOrientation(float a)
{
    // A turn of a about the vertical axis, in the engine's (w, x, y, z).
    SetRotQuaternion(Quaternion(-std::cos(a * 0.5f), 0, std::sin(a * 0.5f), 0));
}

// v is an angular impulse and not an angle, so the resulting spin depends on the body's inertia.
void PhysicsObject::Rotate(const Vector& v)
{
    if (kit::Body* b = havokObject->body)
    {
        Wake(b);
        kit::ApplyAngularImpulse(b, K(v));
    }
}

Vector PhysicsObject::GetVel() const
{
    if (!havokObject->body)
        return Vector(0, 0, 0);
    // A missile or pawn controller answers first, and the kit's velocity is used only when neither
    // does.
    if (Vector v; MissileVelocity(v))
        return v;
    if (Vector v; ControllerVelocity(v))
        return v;
    return E(kit::GetLinearVelocity(havokObject->body));
}

void PhysicsObject::SetVel(const Vector& v)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    // A pinned body is flown by its controller, if it has one.
    if (kit::GetMotion(b) == kit::Motion::Keyframed)
    {
        if (!SetMissileVelocity(v))
            SetControllerVelocity(v);
        return;
    }
    // Fixed bodies are left alone, since they take no velocity.
    if (kit::GetMotion(b) != kit::Motion::Dynamic)
        return;
    kit::SetLinearVelocity(b, K(v));
    if (kit::GetWorld(b))
        kit::Activate(b);
}

Vector PhysicsObject::GetAngularVel() const
{
    return havokObject->body ? E(kit::GetAngularVelocity(havokObject->body)) : Vector(0, 0, 0);
}

void PhysicsObject::SetAngularVel(const Vector& v)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    kit::SetAngularVelocity(b, K(v));
    if (kit::GetWorld(b))
        kit::Activate(b);
}

void PhysicsObject::ZeroVelocity()
{
    if (havokObject->body)
        kit::SetLinearVelocity(havokObject->body, kit::Vec3{});
}

void PhysicsObject::ZeroAngularVelocity()
{
    if (havokObject->body)
        kit::SetAngularVelocity(havokObject->body, kit::Vec3{});
}

// ---------------------------------------------------------------- impulses
float PhysicsObject::ImpulseLimit() const
{
    const float m = GetMass();
    // Both branches meet at mass 80, where 80 x 6.25 is 500. A mass of 200 may take 1250 at once.
    float limit = m > 80.0f ? m * 6.25f : 500.0f;
    if (isPawn && havokObject->world && havokObject->world->engine)
    {
        // For pawns the limit grows as game time slows: at a multiplier of 0.5 a limit of 500
        // becomes 1000.
        const double t = havokObject->world->engine->GetTimeMultiplier();
        if (t > 0)
            limit = float(limit / t);
    }
    return limit;
}

// Applies at most one limit's worth now and leaves the rest to EffectForces. A very strong hit
// thus becomes a push over several frames and not one jump in velocity.
void PhysicsObject::EffectForce(Vector impulse, const Vector* point)
{
    kit::Body* b = havokObject->body;
    if (!b || kit::GetMotion(b) == kit::Motion::Keyframed || type == 16)
        return;
    const float limit = ImpulseLimit();
    const float len = impulse.Length();
    Wake(b);
    kit::Vec3 pt = point ? K(*point) : kit::Vec3{};
    if (len <= limit)
    {
        kit::ApplyImpulse(b, K(impulse), point ? &pt : nullptr);
        return;
    }
    // The total is cut to ten limits. With limit 500, an impulse of 6000 becomes 5000: 500 now and
    // 4500 over the next nine calls of EffectForces.
    const float capped = std::min(len, 10.0f * limit);
    // len is above a positive limit here, so the division is sound.
    const Vector dir = impulse / len;
    ImpulseList* list = FindPending(this, true);
    list->items.insert(list->items.begin(), PendingImpulse{capped - limit, dir, point != nullptr, point ? *point : Vector()});
    kit::ApplyImpulse(b, K(dir * limit), point ? &pt : nullptr);
}

// Gives each queued impulse one more slice, so several strong hits act side by side. A body that
// is gone or pinned loses its queue.
void PhysicsObject::EffectForces()
{
    ImpulseList* list = FindPending(this, false);
    if (!list || list->items.empty())
        return;
    kit::Body* b = havokObject->body;
    if (!b || kit::GetMotion(b) == kit::Motion::Keyframed)
    {
        list->items.clear();
        return;
    }
    const float limit = ImpulseLimit();
    Wake(b);
    for (size_t i = 0; i < list->items.size();)
    {
        PendingImpulse& p = list->items[i];
        // The point is the one given with the hit and does not move along with the body.
        kit::Vec3 pt = K(p.point);
        if (p.remaining <= limit)
        {
            kit::ApplyImpulse(b, K(p.direction * p.remaining), p.hasPoint ? &pt : nullptr);
            // The next entry slides into this place, so i is not advanced.
            list->items.erase(list->items.begin() + long(i));
            continue;
        }
        kit::ApplyImpulse(b, K(p.direction * limit), p.hasPoint ? &pt : nullptr);
        p.remaining -= limit;
        ++i;
    }
}

void PhysicsObject::RemoveForces() { DropPending(this); }

void PhysicsObject::Impulse(const Vector& point, const Vector& impulse) { EffectForce(impulse, &point); }

// Pushes the body as usual but reverses the spin the push adds. A controller that takes the hit
// handles it alone.
void PhysicsObject::Hit(const Vector& point, const Vector& force)
{
    kit::Body* b = havokObject->body;
    if (!b || type == 16)
        return;
    if (HitController(force))
        return;
    const Vector w0 = GetAngularVel();
    EffectForce(force, &point);
    const Vector w1 = GetAngularVel();
    // If the spin was 1 and the push made it 3, the result is 1 - 2 = -1. The speed is then held
    // to 30.
    Vector w = w0 - (w1 - w0);
    const float len = w.Length();
    if (len > 30.0f)
        w = w * (30.0f / len);
    kit::SetAngularVelocity(b, K(w));
}

void PhysicsObject::AddRotateActor(const Vector& point, const Vector& force)
{
    kit::Body* b = havokObject->body;
    if (!b || type == 16)
        return;
    const Vector c = E(kit::GetCentreOfMassWorld(b));
    // This is the vertical part of the torque about the centre of mass. A force of 100 along x,
    // applied 1 ahead in z, adds 3.
    rotateImpulse += ((point.z - c.z) * force.x - force.z * (point.x - c.x)) * 0.03f;
}

void PhysicsObject::EffectRotateActor()
{
    kit::Body* b = havokObject->body;
    if (!b || type == 16)
        return;
    // One time in eight a weak spin is multiplied by ten, before the clamp: 3 becomes 30, while 8
    // becomes 80 and ends at 50.
    if (std::fabs(rotateImpulse) < 10.0f && GRand() % 8 == 0)
        rotateImpulse *= 10.0f;
    rotateImpulse = std::clamp(rotateImpulse, -50.0f, 50.0f);
    Wake(b);
    // Replaces the whole angular velocity, so any tilt around x or z stops.
    kit::SetAngularVelocity(b, kit::Vec3{0, rotateImpulse, 0});
}

// ---------------------------------------------------------------- per frame
void PhysicsObject::Tick(float dt)
{
    // The pawn's clock runs on even when its body is missing or out of the world.
    if (pawnState)
        pawnState->actionTime += dt;
    kit::Body* b = havokObject->body;
    if (!b || !kit::GetWorld(b))
        return;
    if (type == 16) // a tank: its entity follows the body
        if (Entity* e = GetEntity())
            e->SetPositionAndRotation(GetPosition(), GetRotQuaternion());
    // The sum starts afresh each tick, so AddRotateActor and EffectRotateActor must both run
    // between two ticks.
    rotateImpulse = 0.0f;
    EffectForces();
    if (!kit::IsActive(b))
    {
        // Groups 4 and 23 are kept awake. A sleeping body of group 8 ends its tick here, before
        // any monster movement.
        const int g = GetCollisionGroup();
        if (g == 4 || g == 23)
            kit::Activate(b);
        else if (g == 8)
            return;
    }
    if ((flags & FlagMonster) && !(flags & FlagEntitySteered))
        if (Entity* e = GetEntity())
            MonsterMovement(e);
}

void PhysicsObject::UpdateEntity()
{
    Entity* e = GetEntity();
    // The entity may by now belong to another physics object, and then this one must not move it.
    if (!e || !havokObject->body || e->GetPO() != this)
        return;
    HavokWorld* w = havokObject->world;
    // Corrections come first, for steered and attached objects too.
    if (missileController || (flags & FlagGrenade))
        UpdateMissileDisplay();
    else if (flags & FlagPawn)
    {
        // The tunnelling check runs only for pawns without a controller, and not on a network
        // client or for group 7.
        if (GetPawnController())
            UpdateControllerDisplay();
        else if (!(w && w->engine && w->engine->HasNetworkDevice() && !w->engine->IsNetworkServer()) &&
                 GetCollisionGroup() != 7)
            FixPlayerMovement(e);
    }
    kit::Body* b = havokObject->body;
    // The correction above may use the body first, but from here on only a body in a world counts.
    if (!kit::GetWorld(b))
        return;
    // Here control runs the other way: the entity leads and its body is placed to match.
    if (flags & FlagEntitySteered)
    {
        SetPositionAndRotation(e->Position, e->Rotation);
        if (pawnState)
            pawnState->lastPosition = e->Position;
        return;
    }
    if (e->parent)
        return; // a child follows its parent, not its body
    // Far out of the level: the scripts hear of it once and the body goes
    // after the step.
    const Vector at = E(kit::GetPosition(b));
    if (at.Length() > 10000.0f && w)
    {
        const Vector p = GetPosition();
        PhysicsEvents::Queue("IN_DEATH_ZONE", "%e,%f,%f,%f,%s", e, double(p.x), double(p.y), double(p.z), "havok");
        e->deathZoneTest = false;
        // The body stays far out until the queue is worked off, so it is looked up first to avoid
        // a second entry.
        if (std::find(w->bodiesToRemove.begin(), w->bodiesToRemove.end(), b) == w->bodiesToRemove.end())
            w->bodiesToRemove.push_back(b);
    }
    e->SetPositionAndRotation(GetPosition(), GetRotQuaternion());
}

void PhysicsObject::SetMonsterVisionProperties(float range, float nearRange, float coneAngle, float pitchAngle)
{
    visionRange = range;
    visionNearRange = nearRange;
    visionConeAngle = coneAngle;
    visionPitchAngle = pitchAngle;
}


// ---------------------------------------------------------------- contact events
void PhysicsObject::SetCollisionCallbacks(bool on, float interval, float minSpeed, float breakMass)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    HavokObject* h = havokObject;
    if (on)
    {
        // An existing listener keeps the interval, speed and mass it was made with; only the flag
        // is switched on again.
        if (!h->contactListener)
        {
            if (kit::HasProperty(b, 8))
                h->contactListener = new VehicleCollisionEventListener(b, interval, minSpeed, breakMass);
            else
                h->contactListener = new CollisionEventListener(b, interval, minSpeed, breakMass);
        }
        flags |= FlagCollisionCallbacks;
        return;
    }
    if (!h->contactListener)
        return;
    flags &= ~FlagCollisionCallbacks;
    if (((flags & FlagMonster) || isPawn) && !kit::HasProperty(b, 8))
        return; // the listener stays for the contact cap and raises nothing
    // The body drops its pointer before the listener is deleted.
    kit::SetContactListener(b, nullptr);
    delete h->contactListener;
    h->contactListener = nullptr;
}
