// The internal ragdoll: its two modes (animated, with pinned limbs that
// follow the model's joints, and active, simulated by the kit world), the
// whole-ragdoll settings, the snapshots and the destruction.

#include "Physics/Ragdolls/HavokRagdoll.h"

#include <algorithm>
#include <cmath>

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Ragdolls/RagdollActions.h"
#include "Physics/Ragdolls/RagdollMath.h"
#include "Physics/World/HavokWorld.h"

// Hands a model's limbs back and forth between its joints and the kit simulation. While animated,
// joint matrices flow into the bodies through each limb's inverseOffset; once active, the bodies
// drive the skeleton through offset. Activate poses the bodies before it joins them with
// constraints and actions, and Deactivate takes those joins out again. Damping lives in fields
// that reach the bodies only while the Active flag is set, whereas mass, friction and similar
// settings go straight to the bodies. Snapshots pair array elements with limbs by index, and
// Destroy runs once, releasing the joins before the bodies they refer to.
int HavokRagdoll::groupCounter = 0;

HavokRagdoll::HavokRagdoll(HavokWorld* w, Model* m, RagdollSkeleton* s) : model(m), skeleton(s), world(w) {}

// Passing false leaves the model's own ragdoll pointer alone. After an explicit Destroy this call
// returns at once.
HavokRagdoll::~HavokRagdoll() { Destroy(false); }

// ---------------------------------------------------------------- skeleton

void HavokRagdoll::UpdateSkeleton()
{
    if (!skeleton)
        return;
    // Limbs whose joint index falls outside the skeleton are skipped, so joints without a limb
    // keep the matrix they had.
    for (const RagdollLimb& l : limbs)
        if (l.joint >= 0 && l.joint < skeleton->count)
            (*skeleton)[l.joint].matrix = l.offset * RagdollMath::BodyMatrix(l.body);
}

// Only the position is blended; the rotation is the body's current one. With a previous x of 2, a
// current x of 4 and f = 0.25, the joint is placed from x = 2.5.
void HavokRagdoll::UpdateSkeletonInterpolated(float f)
{
    if (!skeleton)
        return;
    for (const RagdollLimb& l : limbs)
    {
        if (l.joint < 0 || l.joint >= skeleton->count)
            continue;
        Matrix m = RagdollMath::BodyMatrix(l.body);
        const Vector p = RagdollMath::FromKit(kit::GetPosition(l.body));
        RagdollMath::PlaceRow(m, l.previousPosition + (p - l.previousPosition) * f);
        (*skeleton)[l.joint].matrix = l.offset * m;
    }
}

// Puts the stored 7-bit group back as each body's filter and ends the parked state. Bodies that
// sleep in a world are activated before their filter changes.
void HavokRagdoll::RestoreLimbGroups()
{
    for (RagdollLimb& l : limbs)
    {
        if (kit::GetWorld(l.body) && !kit::IsActive(l.body))
            kit::Activate(l.body);
        kit::SetFilter(l.body, l.group);
    }
    flags &= uint8_t(~LimbsParked);
}

// Scales what a body keeps (1 - damping) rather than the damping itself, so leaving undoes
// entering with the same factors. With factor 2, damping 0.05 becomes 1 - 0.95 / 2 = 0.525, and on
// leaving 1 - 0.475 / 0.5 = 0.05 again. The linearDamping and angularDamping fields keep their dry
// values.
void HavokRagdoll::ScaleDampingForWater(bool entering, float linearFactor, float angularFactor)
{
    const float fl = entering ? linearFactor : 1.0f / linearFactor;
    const float fa = entering ? angularFactor : 1.0f / angularFactor;
    for (RagdollLimb& l : limbs)
    {
        kit::SetLinearDamping(l.body, 1.0f - (1.0f - kit::GetLinearDamping(l.body)) / fl);
        kit::SetAngularDamping(l.body, 1.0f - (1.0f - kit::GetAngularDamping(l.body)) / fa);
    }
}

// ---------------------------------------------------------------- modes

namespace
{
// The same formula as ScaleDampingForWater, for a ragdoll that is activated while the world is
// already underwater. With RaiseAngular at 2, a damping of 0.003 gives 1 - 0.997 / 2 = 0.5015.
float UnderwaterAngular(const HavokWorld* w, float a)
{
    if (w && w->underwater && w->engine)
        return 1.0f - (1.0f - a) / w->engine->Underwater.RaiseAngular;
    return a;
}
} // namespace

// Moves both pivots to the point halfway between them in world space, so the joint starts without
// a gap in the current pose. Pivots at x = 1.0 and x = 1.2 both end at 1.1, each stored in its own
// body's frame. Both bodies must already be posed.
void HavokRagdoll::RecentrePivots(kit::Constraint* c)
{
    const kit::ConstraintDesc& d = kit::GetConstraintDesc(c);
    using K = kit::ConstraintKind;
    // Other constraint kinds keep the pivots they were built with.
    if (d.kind != K::Ragdoll && d.kind != K::LimitedHinge && d.kind != K::Hinge && d.kind != K::PointToPoint)
        return;
    const Vector a = RagdollMath::ToWorld(d.a, RagdollMath::FromKit(d.pivotA));
    const Vector b = RagdollMath::ToWorld(d.b, RagdollMath::FromKit(d.pivotB));
    const Vector mid = (a + b) * 0.5f;
    kit::SetConstraintPivots(c, RagdollMath::ToKit(RagdollMath::ToLocal(d.a, mid)),
                             RagdollMath::ToKit(RagdollMath::ToLocal(d.b, mid)));
}

// The same midpoint rule for dashpots. Other actions fail the cast and are left alone, as is a
// dashpot without a second body, which has no other pivot to meet.
void HavokRagdoll::RecentrePivots(kit::Action* a)
{
    auto* d = dynamic_cast<RagdollDashpot*>(a);
    if (!d || !d->second)
        return;
    const Vector pa = RagdollMath::ToWorld(d->body, RagdollMath::FromKit(d->pivotA));
    const Vector pb = RagdollMath::ToWorld(d->second, RagdollMath::FromKit(d->pivotB));
    const Vector mid = (pa + pb) * 0.5f;
    d->pivotA = RagdollMath::ToKit(RagdollMath::ToLocal(d->body, mid));
    d->pivotB = RagdollMath::ToKit(RagdollMath::ToLocal(d->second, mid));
}

// Switches to simulation from the given pose. A ragdoll without limbs still gets the Active flag
// but nothing else happens.
void HavokRagdoll::Activate(const DynamicArray<Matrix>& jointMatrices, int group)
{
    flags |= Active;
    if (limbs.empty())
        return;
    const float a = UnderwaterAngular(world, angularDamping);
    // The first limb's owner property leads to the entity, whose physics object supplies the body
    // the limbs inherit their motion from.
    Entity* entity = static_cast<Entity*>(kit::GetProperty(limbs[0].body, OwnerKey));
    PhysicsObject* po = entity ? entity->GetPO() : nullptr;
    if (po)
        po->EffectRotateActor();
    kit::Body* carrier = po ? static_cast<kit::Body*>(po->GetHavokBody()) : nullptr;
    for (RagdollLimb& l : limbs)
    {
        // Limbs may be outside the world at this point; they have to be in it before their
        // constraints are added below.
        if (!kit::GetWorld(l.body))
            kit::AddBody(world->kitWorld, l.body);
        if (!l.fixed)
            kit::SetMotion(l.body, kit::Motion::Dynamic);
        // Each limb takes the carrier's velocity at its own centre of mass, so a turning carrier
        // gives different limbs different speeds. Without a carrier the limbs start at rest.
        Vector v(0, 0, 0);
        if (carrier)
            v = RagdollMath::PointVelocity(carrier, RagdollMath::FromKit(kit::GetCentreOfMassWorld(l.body)));
        // A limb with no matching matrix keeps the pose it has.
        if (l.joint >= 0 && l.joint < jointMatrices.count)
            RagdollMath::SetBodyMatrix(l.body, l.inverseOffset * jointMatrices[l.joint]);
        RagdollMath::Wake(l.body);
        kit::SetAngularVelocity(l.body, kit::Vec3{0, 0, 0});
        kit::SetLinearVelocity(l.body, l.fixed ? kit::Vec3{0, 0, 0} : RagdollMath::ToKit(v));
        kit::SetLinearDamping(l.body, linearDamping);
        kit::SetAngularDamping(l.body, a);
        // A fixed limb takes the mass of its neighbour in the first constraint that names it. The
        // search stops there even if that mass is zero, and the limb then keeps its own.
        if (l.fixed)
            for (const RagdollConstraint& c : constraints)
            {
                const kit::ConstraintDesc& d = kit::GetConstraintDesc(c.constraint);
                kit::Body* other = d.a == l.body ? d.b : (d.b == l.body ? d.a : nullptr);
                if (!other)
                    continue;
                const float m = kit::GetMass(other);
                if (m != 0.0f)
                    kit::SetMass(l.body, m);
                break;
            }
    }
    // This needs a second pass: the midpoint of a joint depends on both of its bodies, and the
    // loop above has only now posed them all.
    for (const RagdollConstraint& c : constraints)
    {
        RecentrePivots(c.constraint);
        kit::AddConstraint(world->kitWorld, c.constraint);
    }
    for (const RagdollAction& ac : actions)
    {
        RecentrePivots(ac.action);
        kit::AddAction(world->kitWorld, ac.action);
    }
    SetCollisionGroup(group);
    // Writes the starting pose to the skeleton at once.
    UpdateSkeleton();
}

// Poses the limbs from the animation. Nothing happens while active, when the simulation owns the
// pose, or once frozen.
void HavokRagdoll::Animate(const DynamicArray<Matrix>& jointMatrices)
{
    if (flags & (Active | Frozen))
        return;
    // Parked limbs get their collision groups back before they follow the joints again.
    if (flags & LimbsParked)
        RestoreLimbGroups();
    for (RagdollLimb& l : limbs)
        if (l.joint >= 0 && l.joint < jointMatrices.count)
            RagdollMath::SetBodyMatrix(l.body, l.inverseOffset * jointMatrices[l.joint]);
}

// Takes the joins out of the world but keeps the objects, so a later Activate can add them again.
// The bodies stay in the world as keyframed ones.
void HavokRagdoll::Deactivate()
{
    flags &= uint8_t(~Active);
    if (world)
    {
        for (const RagdollAction& a : actions)
            kit::RemoveAction(world->kitWorld, a.action);
        for (const RagdollConstraint& c : constraints)
            kit::RemoveConstraint(world->kitWorld, c.constraint);
    }
    for (RagdollLimb& l : limbs)
    {
        if (l.fixed)
            kit::SetMotion(l.body, kit::Motion::Dynamic);
        // The stored group has only 7 bits, so a told-apart filter from SetCollisionGroup falls
        // back to plain group 10 here.
        kit::SetFilter(l.body, l.group);
        kit::SetMotion(l.body, kit::Motion::Keyframed);
    }
}

// Asks the kit bodies, not the Active flag: an activated ragdoll whose limbs have all gone to
// sleep reports false, and one awake limb is enough for true.
bool HavokRagdoll::IsActive()
{
    for (const RagdollLimb& l : limbs)
        if (kit::GetWorld(l.body) && kit::IsActive(l.body))
            return true;
    return false;
}

void HavokRagdoll::ForceActivate()
{
    for (RagdollLimb& l : limbs)
        kit::Activate(l.body);
}

// The Frozen flag keeps Animate from posing the limbs afterwards. A second call returns at once.
void HavokRagdoll::EternalFreeze()
{
    if (flags & Frozen)
        return;
    // The bodies leave the deactivator's care first, and the flag is cleared so that Destroy does
    // not remove them again.
    if (flags & HardDeactivator)
    {
        for (RagdollLimb& l : limbs)
            world->deactivator->Remove(l.body);
        flags &= uint8_t(~HardDeactivator);
    }
    Deactivate();
    for (RagdollLimb& l : limbs)
        kit::SetMotion(l.body, kit::Motion::Keyframed);
    flags |= Frozen;
}

void HavokRagdoll::SetHardDeactivator()
{
    // The flag guards the list, so repeated calls add each body once.
    if (!(flags & HardDeactivator))
        for (RagdollLimb& l : limbs)
            world->deactivator->Add(l.body);
    flags |= HardDeactivator;
}

void HavokRagdoll::SetPinned(bool pinned)
{
    for (RagdollLimb& l : limbs)
        kit::SetMotion(l.body, pinned ? kit::Motion::Keyframed : kit::Motion::Dynamic);
}

// One keyframed limb is enough, so a ragdoll with a single fixed limb can count as pinned as a
// whole.
bool HavokRagdoll::IsPinned()
{
    for (const RagdollLimb& l : limbs)
        if (kit::GetMotion(l.body) == kit::Motion::Keyframed)
            return true;
    return false;
}

// ---------------------------------------------------------------- settings

void HavokRagdoll::SetMass(float total)
{
    float m = 0.0f;
    for (const RagdollLimb& l : limbs)
        m += kit::GetMass(l.body);
    if (total == 0.0f || m == 0.0f || m == total)
        return;
    for (RagdollLimb& l : limbs)
    {
        const float lm = kit::GetMass(l.body);
        if (lm != 0.0f)
            kit::SetMass(l.body, lm / m * total);
    }
}

// Multiplies the current inertia, so calls add up: 2 and then 3 leaves inertiaScale six times its
// earlier value. Zero is ignored because it could not be scaled back.
void HavokRagdoll::ScaleInertiaTensor(float s)
{
    if (s == 0.0f)
        return;
    for (RagdollLimb& l : limbs)
    {
        const kit::Vec3 i = kit::GetInertia(l.body);
        kit::SetInertia(l.body, kit::Vec3{i.x * s, i.y * s, i.z * s});
    }
    inertiaScale *= s;
}

// Clamps to 0..1 and stores the value. An inactive ragdoll's bodies are not touched until Activate
// writes it to them.
void HavokRagdoll::SetLinearDamping(float d)
{
    linearDamping = std::clamp(d, 0.0f, 1.0f);
    if (flags & Active)
        for (RagdollLimb& l : limbs)
            kit::SetLinearDamping(l.body, linearDamping);
}

void HavokRagdoll::SetAngularDamping(float d)
{
    angularDamping = std::clamp(d, 0.0f, 1.0f);
    if (flags & Active)
        for (RagdollLimb& l : limbs)
            kit::SetAngularDamping(l.body, angularDamping);
}

void HavokRagdoll::SetFriction(float f)
{
    for (RagdollLimb& l : limbs)
        kit::SetFriction(l.body, f);
}

void HavokRagdoll::SetRestitution(float r)
{
    for (RagdollLimb& l : limbs)
        kit::SetRestitution(l.body, r);
}

// The kit is given the squared strength, so 5 becomes a threshold of 25. Types below 10 are the
// unbreakable ones and are skipped.
void HavokRagdoll::SetBreakablesThreshold(float strength)
{
    for (RagdollConstraint& c : constraints)
        if (c.type >= 10)
            kit::SetBreakable(c.constraint, strength * strength, world ? world->breakageListener : nullptr);
}

void HavokRagdoll::SetDeactivationHardness(float h)
{
    // The squared half-diagonal of a sphere's bounding box of radius h.
    for (RagdollLimb& l : limbs)
        kit::SetDeactivationSize(l.body, 3.0f * h * h);
}

void HavokRagdoll::IsMovedByExplosions(bool moved)
{
    if (moved)
        flags |= MovedByExplosions;
    else
        flags &= uint8_t(~MovedByExplosions);
}

// Groups 10 to 19 all become group 10 in the low 16 bits, with a counter above it that tells
// ragdolls apart. With the counter at 3 the filter is 3 * 65536 + 10 = 196618. Other groups are
// used as the filter unchanged, and the limb remembers only the low 7 bits.
void HavokRagdoll::SetCollisionGroup(int group)
{
    if (limbs.empty())
        return;
    uint32_t value = uint32_t(group);
    uint8_t stored = uint8_t(group & 0x7F);
    if (group >= 10 && group <= 19)
    {
        value = uint32_t(groupCounter) * 65536u + 10u;
        stored = 10;
    }
    for (RagdollLimb& l : limbs)
    {
        kit::SetFilter(l.body, value);
        l.group = stored & 0x7F;
    }
    // Advances once per call, after the loop, so the limbs of one ragdoll share a filter. After
    // ten such calls the values repeat.
    if (group >= 10 && group <= 19)
        groupCounter = (groupCounter + 1) % 10;
}

// Returns the first limb's whole filter, so a told-apart ragdoll gives 196618 rather than 10.
// Handing that back to SetCollisionGroup is outside 10 to 19 and restores the exact filter, with
// 10 as the stored group. Without limbs the answer is 6, the default limb group.
int HavokRagdoll::GetCollisionGroup()
{
    return limbs.empty() ? 6 : int(kit::GetFilter(limbs[0].body));
}

// Reads the first limb for the whole ragdoll, since SetGravity gives the limbs the same
// difference.
Vector HavokRagdoll::GetGravity()
{
    const Vector w = world ? RagdollMath::FromKit(kit::GetGravity(world->kitWorld)) : Vector(0, 0, 0);
    if (limbs.empty() || !limbs[0].gravityAction)
        return w;
    return w - RagdollMath::FromKit(limbs[0].gravityAction->difference);
}

// The kit world has one gravity, so a ragdoll's own is kept as world minus wanted in an action on
// each limb. For a world of -10 and a wanted -2 the difference is -8, and GetGravity returns -10 -
// (-8) = -2.
void HavokRagdoll::SetGravity(const Vector& g)
{
    if (!world)
        return;
    const Vector w = RagdollMath::FromKit(kit::GetGravity(world->kitWorld));
    const Vector d = GetGravity() - g;
    auto beyond = [](const Vector& v) {
        return std::fabs(v.x) > 0.001f || std::fabs(v.y) > 0.001f || std::fabs(v.z) > 0.001f;
    };
    // Changes of at most 0.001 on each axis count as no change.
    if (!beyond(d))
        return;
    const Vector diff = w - g;
    if (beyond(diff))
    {
        for (RagdollLimb& l : limbs)
        {
            if (l.gravityAction)
                l.gravityAction->difference = RagdollMath::ToKit(diff);
            else
            {
                l.gravityAction = new GravityAction(l.body, RagdollMath::ToKit(diff));
                kit::AddAction(world->kitWorld, l.gravityAction);
            }
        }
        return;
    }
    // The wanted gravity equals the world's, so no correction is needed and the actions are taken
    // out and deleted.
    for (RagdollLimb& l : limbs)
        if (l.gravityAction)
        {
            if (l.gravityAction->world)
                kit::RemoveAction(l.gravityAction->world, l.gravityAction);
            delete l.gravityAction;
            l.gravityAction = nullptr;
        }
}

// Switching on means the world's gravity, so an earlier custom value is not brought back.
// Switching off asks for zero, which makes the correction the full world gravity.
void HavokRagdoll::EnableGravity(bool on)
{
    if (on && world)
        SetGravity(RagdollMath::FromKit(kit::GetGravity(world->kitWorld)));
    else if (!on)
        SetGravity(Vector(0, 0, 0));
}

void HavokRagdoll::EnableLineTraceCollision(bool on)
{
    for (RagdollLimb& l : limbs)
    {
        // Only the presence of the property counts; CanLineTraceCollision never reads the value 1.
        if (!on)
            kit::SetProperty(l.body, NoTraceKey, reinterpret_cast<void*>(uintptr_t(1)));
        else if (kit::HasProperty(l.body, NoTraceKey))
            kit::RemoveProperty(l.body, NoTraceKey);
    }
}

bool HavokRagdoll::CanLineTraceCollision()
{
    // A ragdoll without limbs has nothing a trace could see.
    return !limbs.empty() && !kit::HasProperty(limbs[0].body, NoTraceKey);
}

void HavokRagdoll::SetVelocities(const Vector& linear, const Vector& angular)
{
    for (RagdollLimb& l : limbs)
    {
        RagdollMath::Wake(l.body);
        kit::SetLinearVelocity(l.body, RagdollMath::ToKit(linear));
        kit::SetAngularVelocity(l.body, RagdollMath::ToKit(angular));
    }
}

// Shifts the limbs by the same amount and leaves rotations alone, so the pose is kept.
void HavokRagdoll::Move(const Vector& delta)
{
    for (RagdollLimb& l : limbs)
    {
        RagdollMath::Wake(l.body);
        kit::SetPosition(l.body, RagdollMath::ToKit(RagdollMath::FromKit(kit::GetPosition(l.body)) + delta));
    }
}

// ---------------------------------------------------------------- snapshots

void HavokRagdoll::GetLimbsPositionsAndRotations(DynamicArray<Vector>& positions,
                                                 DynamicArray<Quaternion>& rotations)
{
    positions.Clear();
    rotations.Clear();
    for (const RagdollLimb& l : limbs)
    {
        positions.Add(RagdollMath::FromKit(kit::GetPosition(l.body)));
        rotations.Add(SnapshotRotation(kit::GetRotation(l.body)));
    }
}

void HavokRagdoll::SetLimbsPositionsAndRotations(const DynamicArray<Vector>& positions,
                                                 const DynamicArray<Quaternion>& rotations)
{
    // Stops at the shortest of the three, so a snapshot with fewer limbs leaves the remaining ones
    // where they are.
    for (size_t i = 0; i < limbs.size() && int(i) < positions.count && int(i) < rotations.count; ++i)
    {
        RagdollMath::Wake(limbs[i].body);
        kit::SetPositionAndRotation(limbs[i].body, RagdollMath::ToKit(positions[int(i)]),
                                    BodyRotation(rotations[int(i)]));
    }
}

// Damping comes from the fields, not the bodies, so the water scaling is not recorded.
void HavokRagdoll::FillRagdollData(RagdollData& data)
{
    GetLimbsPositionsAndRotations(data.positions, data.rotations);
    data.linearVelocities.Clear();
    data.angularVelocities.Clear();
    data.pinned.Clear();
    float total = 0.0f;
    for (const RagdollLimb& l : limbs)
    {
        data.linearVelocities.Add(RagdollMath::FromKit(kit::GetLinearVelocity(l.body)));
        data.angularVelocities.Add(RagdollMath::FromKit(kit::GetAngularVelocity(l.body)));
        data.pinned.Add(uint8_t(kit::GetMotion(l.body) == kit::Motion::Keyframed ? 1 : 0));
        total += kit::GetMass(l.body);
    }
    data.linearDamping = linearDamping;
    data.angularDamping = angularDamping;
    data.totalMass = total;
    data.collisionGroup = GetCollisionGroup();
}

// Sets Active first because the damping setters below write to the bodies only under that flag.
void HavokRagdoll::ApplyRagdollData(const RagdollData& data, bool loading)
{
    // Every array must hold one element a limb; a snapshot of another
    // ragdoll is not applied beyond the limbs both have.
    flags |= Active;
    if (loading)
    {
        for (RagdollLimb& l : limbs)
            if (!kit::GetWorld(l.body) && world)
                kit::AddBody(world->kitWorld, l.body);
    }
    else
        SetMass(data.totalMass);
    if (data.linearDamping != linearDamping)
        SetLinearDamping(data.linearDamping);
    if (data.angularDamping != angularDamping)
        SetAngularDamping(data.angularDamping);
    if (!loading)
        SetCollisionGroup(data.collisionGroup);
    for (size_t i = 0; i < limbs.size() && int(i) < data.pinned.count; ++i)
        kit::SetMotion(limbs[i].body, data.pinned[int(i)] ? kit::Motion::Keyframed : kit::Motion::Dynamic);
    for (size_t i = 0; i < limbs.size() && int(i) < data.linearVelocities.count &&
                       int(i) < data.angularVelocities.count;
         ++i)
    {
        RagdollMath::Wake(limbs[i].body);
        kit::SetLinearVelocity(limbs[i].body, RagdollMath::ToKit(data.linearVelocities[int(i)]));
        kit::SetAngularVelocity(limbs[i].body, RagdollMath::ToKit(data.angularVelocities[int(i)]));
    }
    SetLimbsPositionsAndRotations(data.positions, data.rotations);
}

// ---------------------------------------------------------------- destruction

void HavokRagdoll::Destroy(bool clearModel)
{
    if (destroyed)
        return;
    // Set before any work, so the destructor's call after an explicit Destroy finds nothing to do.
    destroyed = true;
    // Asking for the world's own gravity makes SetGravity remove and delete the correction
    // actions.
    if (world)
        SetGravity(RagdollMath::FromKit(kit::GetGravity(world->kitWorld)));
    for (RagdollLimb& l : limbs)
        if (l.gravityAction) // no world to take it from
        {
            delete l.gravityAction;
            l.gravityAction = nullptr;
        }
    if ((flags & HardDeactivator) && world)
        for (RagdollLimb& l : limbs)
            world->deactivator->Remove(l.body);
    for (RagdollLimb& l : limbs)
    {
        delete l.collisionListener; // takes itself off its body
        l.collisionListener = nullptr;
    }
    if (world)
        world->RemoveRagdoll(this);
    for (RagdollAction& a : actions)
    {
        if (a.action->world)
            kit::RemoveAction(a.action->world, a.action);
        delete a.action;
    }
    // Actions and constraints refer to the bodies, so they go before the bodies are deleted below.
    for (RagdollConstraint& c : constraints)
        kit::DestroyConstraint(c.constraint);
    for (RagdollLimb& l : limbs)
    {
        if (kit::GetWorld(l.body))
        {
            if (kit::GetMotion(l.body) == kit::Motion::Keyframed)
                kit::SetMotion(l.body, kit::Motion::Dynamic);
            kit::RemoveBody(kit::GetWorld(l.body), l.body);
        }
        DeleteKitBody(l.body);
    }
    // The model may already point to another ragdoll, so its pointer is cleared only when it still
    // names this handle.
    if (clearModel && model && owner && model->ragdoll == owner)
        model->ragdoll = nullptr;
    // Clears the handle's pointer, which turns its later calls into no-ops or neutral answers.
    if (owner)
        owner->ragdoll = nullptr;
    owner = nullptr;
    jointToLimb.clear();
    constraints.clear();
    actions.clear();
    limbs.clear();
}
