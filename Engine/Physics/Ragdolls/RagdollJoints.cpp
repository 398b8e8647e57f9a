// What acts on single ragdoll joints, the linked-bodies walk, impulses,
// explosions, the ragdoll's own line trace and the constraint lookups.

#include <algorithm>
#include <cmath>

#include "Entities/Models/Model.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/Ragdolls/RagdollMath.h"
#include "Physics/World/HavokWorld.h"

using RagdollMath::FromKit;
using RagdollMath::ToKit;

// Reads and changes single limbs of a ragdoll, addressed by model joint, and applies effects that
// spread over several limbs. The joint calls first resolve the joint to a limb here and do
// nothing, or return a neutral value, when there is none; the work is then done on the limb's kit
// body. Linked limbs are found by walking the ragdoll's constraints and actions, while impulses,
// explosions and line traces loop over the limbs directly. Pinned limbs are keyframed bodies,
// which the impulse and explosion code passes over.
RagdollLimb* HavokRagdoll::LimbOf(int joint)
{
    if (joint < 0 || size_t(joint) >= jointToLimb.size())
        return nullptr;
    const int limb = jointToLimb[size_t(joint)];
    return limb >= 0 && size_t(limb) < limbs.size() ? &limbs[size_t(limb)] : nullptr;
}

bool HavokRagdoll::Joint_InRagdoll(int joint) { return LimbOf(joint) != nullptr; }

// A linear search in the other direction from LimbOf; -1 means the body is not one of this
// ragdoll's limbs.
int HavokRagdoll::GetJointFromHavokBody(void* body)
{
    for (const RagdollLimb& l : limbs)
        if (l.body == body)
            return l.joint;
    return -1;
}

// Gives the body's own position, without applying the limb's offset; out is left unchanged when
// the joint has no limb.
void HavokRagdoll::Joint_GetPosition(int joint, Vector& out)
{
    if (RagdollLimb* l = LimbOf(joint))
        out = FromKit(kit::GetPosition(l->body));
}

void HavokRagdoll::Joint_GetRotation(int joint, Quaternion& out)
{
    if (RagdollLimb* l = LimbOf(joint))
    {
        const kit::Quat q = kit::GetRotation(l->body);
        // The engine's quaternion takes w first, while the kit's stores it last.
        out = Quaternion(q.w, q.x, q.y, q.z);
    }
}

void HavokRagdoll::Joint_SetPosition(int joint, const Vector& p)
{
    if (RagdollLimb* l = LimbOf(joint))
    {
        // The joint is given an identity rotation at p, so the body also turns: its new rotation
        // is that of inverseOffset. Joint_SetPositionLL moves the body without turning it.
        Matrix t = GIdentityMatrix;
        t.SetTranslation(p);
        RagdollMath::SetBodyMatrix(l->body, l->inverseOffset * t);
    }
}

// Writes the body's position directly, with no offset, so it is the counterpart of
// Joint_GetPosition.
void HavokRagdoll::Joint_SetPositionLL(int joint, const Vector& p)
{
    if (RagdollLimb* l = LimbOf(joint))
    {
        RagdollMath::Wake(l->body);
        kit::SetPosition(l->body, ToKit(p));
    }
}

void HavokRagdoll::Joint_SetMatrix(int joint, const Matrix& m)
{
    // With row vectors the left factor applies first: inverseOffset leads from the body's frame to
    // the joint's, and m from there to the world.
    if (RagdollLimb* l = LimbOf(joint))
        RagdollMath::SetBodyMatrix(l->body, l->inverseOffset * m);
}

void HavokRagdoll::Joint_SetRotation(int joint, const Quaternion& q)
{
    if (RagdollLimb* l = LimbOf(joint))
    {
        RagdollMath::Wake(l->body);
        kit::SetRotation(l->body, kit::Quat{q.x, q.y, q.z, q.w});
    }
}

void HavokRagdoll::Joint_SetVelocities(int joint, const Vector& linear, const Vector& angular)
{
    if (RagdollLimb* l = LimbOf(joint))
    {
        RagdollMath::Wake(l->body);
        kit::SetLinearVelocity(l->body, ToKit(linear));
        kit::SetAngularVelocity(l->body, ToKit(angular));
    }
}

namespace
{
// The first two bodies an action acts on (the second may be none).
void ActionBodies(const kit::Action* a, kit::Body*& first, kit::Body*& second)
{
    first = a->body;
    second = a->second;
}
} // namespace

// Collects into list the bodies reachable from start over the ragdoll's constraints and actions,
// start included. With a target it returns true as soon as the target is reached, without listing
// it, so the list may then be incomplete. Without one it returns false and the list is complete.
// Links count whether or not they are in a world at the moment.
bool HavokRagdoll::WalkLinked(kit::Body* start, std::vector<kit::Body*>& list, const kit::Body* target) const
{
    list.assign(1, start);
    auto has = [&list](const kit::Body* b) { return std::find(list.begin(), list.end(), b) != list.end(); };
    // At the first listed body that is one end, the other end joins.
    auto visit = [&](kit::Body* a, kit::Body* b) -> int {
        for (size_t i = 0; i < list.size(); ++i)
        {
            kit::Body* partner = nullptr;
            if (list[i] == a)
                partner = b;
            else if (list[i] == b)
                partner = a;
            else
                continue;
            // An action may have no second body, and a partner already listed adds nothing;
            // without the second test, loops of links would grow the list forever.
            if (!partner || has(partner))
                return 0;
            if (partner == target)
                return 2;
            list.push_back(partner);
            return 1;
        }
        return 0;
    };
    // Passes repeat because a link can come before the one that reaches it. With links C-D, B-C,
    // A-B and start A, the passes add B, then C, then D, and a fourth adds nothing and ends the
    // walk.
    bool added = true;
    while (added)
    {
        added = false;
        for (const RagdollConstraint& c : constraints)
        {
            const kit::ConstraintDesc& d = kit::GetConstraintDesc(c.constraint);
            const int r = visit(d.a, d.b);
            if (r == 2)
                return true;
            added |= r == 1;
        }
        for (const RagdollAction& ac : actions)
        {
            kit::Body *a, *b;
            ActionBodies(ac.action, a, b);
            const int r = visit(a, b);
            if (r == 2)
                return true;
            added |= r == 1;
        }
    }
    return false;
}

void HavokRagdoll::Joint_SetVelocitiesForLinked(int joint, const Vector& linear, const Vector& angular)
{
    RagdollLimb* l = LimbOf(joint);
    if (!l)
        return;
    std::vector<kit::Body*> list;
    // A null target makes the walk run to its end, since null partners are rejected before the
    // comparison.
    WalkLinked(l->body, list, nullptr);
    for (kit::Body* b : list)
    {
        RagdollMath::Wake(b);
        kit::SetLinearVelocity(b, ToKit(linear));
        kit::SetAngularVelocity(b, ToKit(angular));
    }
}

Vector HavokRagdoll::Joint_GetLinearVelocity(int joint)
{
    RagdollLimb* l = LimbOf(joint);
    return l ? FromKit(kit::GetLinearVelocity(l->body)) : Vector(0, 0, 0);
}

Vector HavokRagdoll::Joint_GetAngularVelocity(int joint)
{
    RagdollLimb* l = LimbOf(joint);
    return l ? FromKit(kit::GetAngularVelocity(l->body)) : Vector(0, 0, 0);
}

// A pinned limb becomes keyframed; unpinning makes it dynamic whatever its motion was before.
void HavokRagdoll::Joint_SetPinned(int joint, bool pinned)
{
    if (RagdollLimb* l = LimbOf(joint))
        kit::SetMotion(l->body, pinned ? kit::Motion::Keyframed : kit::Motion::Dynamic);
}

bool HavokRagdoll::Joint_IsPinned(int joint)
{
    RagdollLimb* l = LimbOf(joint);
    return l && kit::GetMotion(l->body) == kit::Motion::Keyframed;
}

void HavokRagdoll::Joint_Enable(int joint, bool on)
{
    RagdollLimb* l = LimbOf(joint);
    if (!l || !world)
        return;
    // The body's current world decides, so enabling twice or disabling twice has no further
    // effect. Removal uses the world the body is really in.
    kit::World* in = kit::GetWorld(l->body);
    if (on && !in)
        kit::AddBody(world->kitWorld, l->body);
    else if (!on && in)
        kit::RemoveBody(in, l->body);
}

// Takes the links out of the world only. The ragdoll's constraints and actions lists keep their
// entries, so WalkLinked still follows them.
void HavokRagdoll::Joint_BreakConstraints(int joint)
{
    RagdollLimb* l = LimbOf(joint);
    kit::World* w = l ? kit::GetWorld(l->body) : nullptr;
    if (!w)
        return;
    // Whatever holds the body in the world, the ragdoll's own or not;
    // collected first, since removing changes the lists.
    std::vector<kit::Constraint*> cs, dropC;
    kit::GetWorldConstraints(w, cs);
    for (kit::Constraint* c : cs)
    {
        const kit::ConstraintDesc& d = kit::GetConstraintDesc(c);
        if (d.a == l->body || d.b == l->body)
            dropC.push_back(c);
    }
    std::vector<kit::Action*> as, dropA;
    kit::GetWorldActions(w, as);
    for (kit::Action* a : as)
        if (a->body == l->body || a->second == l->body)
            dropA.push_back(a);
    for (kit::Constraint* c : dropC)
        kit::RemoveConstraint(w, c);
    for (kit::Action* a : dropA)
        kit::RemoveAction(w, a);
}

bool HavokRagdoll::Joint_AreLinked(int jointA, int jointB)
{
    // Tested before the lookup, because the walk never reports its own start as the target.
    if (jointA == jointB)
        return true;
    RagdollLimb* a = LimbOf(jointA);
    RagdollLimb* b = LimbOf(jointB);
    if (!a || !b)
        return false;
    std::vector<kit::Body*> list;
    return WalkLinked(a->body, list, b->body);
}

// The limb owns at most one listener, so setting new values deletes the old listener and creates
// another for the same body.
void HavokRagdoll::Joint_SetCollisionCallbacks(int joint, float interval, float minSpeed, float breakMass)
{
    RagdollLimb* l = LimbOf(joint);
    if (!l)
        return;
    // The kit reports every contact: the callback delay 0 is its default.
    delete l->collisionListener;
    l->collisionListener = new CollisionEventListener(l->body, interval, minSpeed, breakMass);
}

void HavokRagdoll::Joint_DisableCollisionCallbacks(int joint)
{
    RagdollLimb* l = LimbOf(joint);
    if (!l)
        return;
    delete l->collisionListener;
    // The null pointer keeps a later delete harmless and tells the save code that this limb has no
    // listener.
    l->collisionListener = nullptr;
}

// ---------------------------------------------------------------- forces

void HavokRagdoll::ApplyPointImpulse(const Vector&, const Vector& impulse)
{
    if (limbs.empty())
        return;
    // The impulse is divided among all limbs, but keyframed ones receive nothing and their share
    // is not passed on: 100 over 10 limbs, 2 of them pinned, gives 10 to each of the other 8. The
    // point argument is not used.
    const Vector share = impulse / float(limbs.size());
    for (RagdollLimb& l : limbs)
        if (kit::GetMotion(l.body) != kit::Motion::Keyframed)
        {
            RagdollMath::Wake(l.body);
            kit::ApplyImpulse(l.body, ToKit(share), nullptr);
        }
}

void HavokRagdoll::SelfExplosion(const Vector& centre, float strength, float radius)
{
    // With an intensity scale of 0 the greatest intensity stays 0, so Explode pushes the limbs but
    // queues no event.
    Explode(centre, strength, radius, 0, 0, 0.0f, 0, nullptr);
}

void HavokRagdoll::Explode(const Vector& C, float strength, float R, int valueA, int valueB, float intensityScale,
                           uint32_t tag, kit::Body* explosionBody)
{
    if (!world)
        return;
    kit::Body* probe = nullptr;
    kit::Shape* probeShape = nullptr;
    kit::Body* blast = explosionBody;
    // The work sits in a lambda so that its early returns still reach the probe's cleanup below.
    auto run = [&]() {
        if (!(flags & Active) || !(flags & MovedByExplosions) || limbs.empty())
            return;
        // The closest-point query needs a body at the centre; without an explosion body, a tiny
        // fixed sphere stands there for the length of this call.
        if (!blast)
        {
            probeShape = kit::CreateSphere(0.01f);
            kit::BodyDesc d;
            d.shape = probeShape;
            d.motion = kit::Motion::Fixed;
            d.mass = 10.0f;
            d.filter = 7;
            probe = kit::CreateBody(d);
            kit::SetPosition(probe, ToKit(C));
            kit::AddBody(world->kitWorld, probe);
            blast = probe;
        }
        float maxIntensity = 0.0f;
        const float N = float(limbs.size());
        for (RagdollLimb& l : limbs)
        {
            if (kit::GetMotion(l.body) == kit::Motion::Keyframed)
                continue;
            const Vector c = FromKit(kit::GetCentreOfMassWorld(l.body));
            Vector d = c - C;
            float D = d.Length();
            // The centre of mass serves as the point of impact unless the query below finds a
            // nearer surface point.
            Vector a = c;
            if (explosionBody && D > 50.0f)
                continue;
            if (D < 3.0f * R && kit::GetWorld(l.body) == world->kitWorld)
            {
                kit::Vec3 p;
                float s = 0.0f;
                if (kit::ClosestPoints(world->kitWorld, blast, l.body, explosionBody ? 50.0f : 3.0f * R, p, s))
                {
                    a = FromKit(p);
                    // A negative separation means the shapes overlap, so the direction is
                    // reversed. D is then measured to the surface point, so a large limb can be
                    // hit though its centre lies beyond R.
                    d = s < 0 ? C - a : a - C;
                    D = d.Length();
                }
            }
            // Also skips every limb when R is zero or negative, which keeps the division below
            // valid.
            if (D >= R)
                continue;
            // The push falls off linearly and the intensity along a sine. With R = 200, D = 50,
            // strength 1000 and 10 limbs, k is 0.75, the magnitude 75 and the intensity about 0.92
            // times its scale.
            const float k = 1.0f - D / R;
            const float intensity = std::sin(k * 3.14159265f / 2.0f) * intensityScale;
            const float magnitude = k * strength / N;
            // At nearly zero distance there is no direction to normalise, so no impulse is given,
            // though the intensity still counts.
            if (D > 0.0001f && kit::GetWorld(l.body))
            {
                RagdollMath::Wake(l.body);
                const Vector impulse = d / D * magnitude;
                // The point is passed on only when it differs from the centre of mass by more than
                // 0.001 on some axis.
                const bool apart =
                    std::fabs(a.x - c.x) > 0.001f || std::fabs(a.y - c.y) > 0.001f || std::fabs(a.z - c.z) > 0.001f;
                const kit::Vec3 at = ToKit(a);
                kit::ApplyImpulse(l.body, ToKit(impulse), apart ? &at : nullptr);
            }
            if (intensity > maxIntensity)
                maxIntensity = intensity;
        }
        // One event is queued for the whole ragdoll, carrying the strongest intensity among its
        // limbs.
        if (maxIntensity != 0.0f)
            PhysicsEvents::Queue("EXPLOSION", "%e,%f,%f,%f,%d,%d,%d,%f", static_cast<Entity*>(model), double(C.x),
                                 double(C.y), double(C.z), int(tag), valueA, valueB, double(maxIntensity));
    };
    run();
    if (probe)
    {
        // The body leaves the world before it is destroyed, and its shape is released last.
        kit::RemoveBody(world->kitWorld, probe);
        kit::DestroyBody(probe);
        kit::Release(probeShape);
    }
}

bool HavokRagdoll::LineTrace(const Vector& from, const Vector& to, HitData& hit)
{
    // Hit fractions run from 0 to 1 along the line, so 2 lets the first hit win; after that only a
    // nearer one replaces it.
    float best = 2.0f;
    kit::Vec3 normal{0, 0, 0};
    const RagdollLimb* hitLimb = nullptr;
    for (const RagdollLimb& l : limbs)
    {
        float f = 0.0f;
        kit::Vec3 n;
        if (kit::CastRayAgainst(l.body, ToKit(from), ToKit(to), f, n) && f < best)
        {
            best = f;
            normal = n;
            hitLimb = &l;
        }
    }
    if (!hitLimb)
        return false;
    // The fraction blends the end points: from (0,0,0) to (100,0,0) with 0.25 gives (25,0,0) and a
    // distance of 25. Without a hit, the output is never touched.
    const Vector point = from * (1.0f - best) + to * best;
    hit.distance = (from - point).Length();
    hit.point = point;
    Vector n = FromKit(normal);
    n.Normalize();
    hit.normal = n;
    hit.body = hitLimb->body;
    hit.entity = static_cast<Entity*>(kit::GetProperty(hitLimb->body, OwnerKey));
    return true;
}

int HavokRagdoll::FindConstraint(const kit::Constraint* c) const
{
    for (size_t i = 0; i < constraints.size(); ++i)
        if (constraints[i].constraint == c)
            return int(i);
    return -1;
}

// Returns false only for a constraint outside this ragdoll. A true result can still leave a joint
// at -1, when that end is not one of the limbs.
bool HavokRagdoll::GetConstraintJoints(const kit::Constraint* c, int& jointA, int& jointB) const
{
    jointA = jointB = -1;
    if (FindConstraint(c) < 0)
        return false;
    const kit::ConstraintDesc& d = kit::GetConstraintDesc(c);
    for (const RagdollLimb& l : limbs)
    {
        if (l.body == d.a)
            jointA = l.joint;
        if (l.body == d.b)
            jointB = l.joint;
    }
    return true;
}
