// Ragdoll records of save games: the full state of an active ragdoll, or
// only the limbs' collision listeners and groups of an inactive one. Both
// begin with the magic 0x5E49; numbers are little-endian.
//
// A record is outside input: the loaders read the whole record and check
// it against this ragdoll (limb count, constraint types, action kinds,
// dashpot body counts, finite numbers) before they change anything, so a
// refused record leaves the ragdoll as it was.

#include <cmath>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/Ragdolls/RagdollActions.h"
#include "Physics/Ragdolls/RagdollMath.h"
#include "Physics/World/BodyDeactivator.h"
#include "Physics/World/HavokWorld.h"

using RagdollMath::FromKit;
using RagdollMath::ToKit;

namespace
{
constexpr uint16_t kMagic = 0x5E49;

constexpr float kFar = 1.0e7f;     // positions and pivots
constexpr float kFast = 1.0e7f;    // velocities, gravity
constexpr float kHeavy = 1.0e30f;  // masses, materials, strengths, scales
constexpr float kInertia = 1.0e30f;
constexpr float kStrength = 1.0e18f; // its square, the threshold, stays finite

struct Out
{
    GFile* file;
    template <class T>
    void Put(T v)
    {
        file->Write(&v, int(sizeof v));
    }
    void V3(const Vector& v)
    {
        Put(v.x);
        Put(v.y);
        Put(v.z);
    }
    // Places and speeds are written within what the reader takes: a limb
    // the solver spun past it (a violent collision) or carried past it in
    // a step must not make the save unloadable.
    void Within(const Vector& v, float limit)
    {
        for (float f : {v.x, v.y, v.z})
            Put(std::isfinite(f) ? std::fmax(-limit, std::fmin(limit, f)) : 0.0f);
    }
    void Within(float f, float limit) { Put(std::isfinite(f) ? std::fmax(-limit, std::fmin(limit, f)) : 0.0f); }
    void Pivot(const kit::Vec3& v)
    {
        Put(v.x);
        Put(v.y);
        Put(v.z);
        Put(0.0f);
    }
};

struct In
{
    GFile* file;
    bool ok = true;
    template <class T>
    T Get()
    {
        T v{};
        if (ok && file->Read(&v, int(sizeof v)) != int(sizeof v))
            ok = false;
        return v;
    }
    float F()
    {
        const float f = Get<float>();
        if (!std::isfinite(f))
            ok = false;
        return f;
    }
    uint8_t Flag()
    {
        const uint8_t b = Get<uint8_t>();
        if (b > 1)
            ok = false;
        return b;
    }
    Vector V3()
    {
        const float x = F(), y = F(), z = F();
        return Vector(x, y, z);
    }
    // A number no body can take is damaged data: positions, pivots and
    // speeds beyond 1e7, masses, strengths and inertias beyond 1e30 (their
    // products with speeds must stay finite).
    float Within(float limit)
    {
        const float f = F();
        if (!(std::fabs(f) <= limit))
            ok = false;
        return f;
    }
    Vector V3Within(float limit)
    {
        const float x = Within(limit), y = Within(limit), z = Within(limit);
        return Vector(x, y, z);
    }
};

bool WriteMagic(GFile* file)
{
    const uint16_t m = kMagic;
    return file && file->Write(&m, 2) >= 1;
}

bool ReadMagic(In& in)
{
    return in.file && in.Get<uint16_t>() == kMagic && in.ok;
}

bool HasPivots(uint8_t type)
{
    const uint8_t base = type >= 10 ? uint8_t(type - 10) : type;
    return base == 0 || base == 1 || base == 2 || base == 4;
}

// The per-limb listener part of both records.
struct ListenerRecord
{
    uint8_t has = 0;
    float values[3] = {};
    uint8_t group = 6;
};

bool ReadListener(In& in, ListenerRecord& r)
{
    r.has = in.Flag();
    if (r.has)
        for (float& v : r.values)
            v = in.F();
    return in.ok;
}

void WriteListener(Out& o, const RagdollLimb& l)
{
    o.Put(uint8_t(l.collisionListener ? 1 : 0));
    if (l.collisionListener)
    {
        float a, b, c;
        l.collisionListener->GetParameters(a, b, c);
        o.Put(a);
        o.Put(b);
        o.Put(c);
    }
}

void ApplyListener(RagdollLimb& l, const ListenerRecord& r)
{
    delete l.collisionListener;
    l.collisionListener = nullptr;
    if (r.has)
        l.collisionListener = new CollisionEventListener(l.body, r.values[0], r.values[1], r.values[2]);
}

void ApplyGroup(RagdollLimb& l, uint8_t group)
{
    if (group != l.group)
    {
        l.group = group & 0x7F;
        kit::SetFilter(l.body, group);
    }
}

void Refuse(const char* why) { ReportRefusal("ERROR: Save game: a ragdoll record %s\n", why); }
} // namespace

bool HavokRagdoll::SaveRagdoll(GFile* file)
{
    if (!WriteMagic(file))
        return false;
    Out o{file};
    RagdollData data;
    FillRagdollData(data);
    o.Put(int32_t(limbs.size()));
    for (int i = 0; i < data.positions.count; ++i)
        o.Within(data.positions[i], kFar);
    for (int i = 0; i < data.rotations.count; ++i)
    {
        o.Put(data.rotations[i].x);
        o.Put(data.rotations[i].y);
        o.Put(data.rotations[i].z);
        o.Put(data.rotations[i].w);
    }
    for (int i = 0; i < data.linearVelocities.count; ++i)
        o.Within(data.linearVelocities[i], kFast);
    for (int i = 0; i < data.angularVelocities.count; ++i)
        o.Within(data.angularVelocities[i], kFast);
    for (int i = 0; i < data.pinned.count; ++i)
        o.Put(data.pinned[i]);
    for (const RagdollLimb& l : limbs)
    {
        WriteListener(o, l);
        // A script may set a material or inertia past what a record
        // carries; it is written at that border, which the kit treats the
        // same (an inertia of 1e30 locks its axis as a larger one does).
        o.Within(kit::GetMass(l.body), kHeavy);
        o.Put(uint8_t(l.group));
        o.Within(kit::GetFriction(l.body), kHeavy);
        o.Within(kit::GetRestitution(l.body), kHeavy);
        // The kit keeps a diagonal tensor: the other six entries are 0.
        const kit::Vec3 d = kit::GetInertia(l.body);
        const float tensor[9] = {d.x, 0, 0, 0, d.y, 0, 0, 0, d.z};
        for (float f : tensor)
            o.Within(f, kInertia);
        o.Put(uint8_t(kit::IsActive(l.body) ? 1 : 0));
    }
    o.Put(linearDamping);
    o.Put(angularDamping);
    o.Within(inertiaScale, kHeavy);
    for (const RagdollConstraint& c : constraints)
    {
        o.Put(c.type);
        if (c.type >= 10)
        {
            o.Put(uint8_t(kit::IsBroken(c.constraint) ? 1 : 0));
            // A scene or script may give a strength past what a record
            // carries; it is written at that border (still unbreakable).
            o.Within(std::sqrt(kit::GetBreakThreshold(c.constraint)), kStrength);
        }
        const kit::ConstraintDesc& d = kit::GetConstraintDesc(c.constraint);
        if (HasPivots(c.type))
        {
            o.Pivot(d.pivotA);
            o.Pivot(d.pivotB);
        }
        const bool in = kit::GetWorld(d.a) && kit::GetConstraintWorld(c.constraint);
        o.Put(uint8_t(in ? 1 : 0));
    }
    for (const RagdollAction& a : actions)
    {
        o.Put(a.kind);
        if (a.kind == 0)
        {
            const auto* d = static_cast<const RagdollDashpot*>(a.action);
            const uint8_t count = d->second ? 2 : 1;
            o.Put(count);
            if (count >= 2)
            {
                o.Pivot(d->pivotA);
                o.Pivot(d->pivotB);
            }
        }
        o.Put(uint8_t(a.action->world ? 1 : 0));
    }
    o.Put(flags);
    // A script's gravity past what the reader takes is written at that
    // border.
    o.Within(GetGravity(), kFast);
    return true;
}

bool HavokRagdoll::LoadRagdoll(GFile* file)
{
    In in{file};
    if (!ReadMagic(in))
        return false;
    const int32_t n = in.Get<int32_t>();
    if (!in.ok || n != int32_t(limbs.size()))
    {
        Refuse(in.ok ? "is for another number of limbs" : "is cut short");
        return false;
    }
    RagdollData data;
    for (int32_t i = 0; i < n; ++i)
        data.positions.Add(in.V3Within(kFar));
    for (int32_t i = 0; i < n; ++i)
    {
        // A rotation far from unit length is damaged; the others are
        // normalised.
        const float x = in.Within(2), y = in.Within(2), z = in.Within(2), w = in.Within(2);
        const float len = std::sqrt(x * x + y * y + z * z + w * w);
        if (!(len >= 0.5f && len <= 2.0f))
            in.ok = false;
        else
            data.rotations.Add(Quaternion(w / len, x / len, y / len, z / len));
    }
    for (int32_t i = 0; i < n; ++i)
        data.linearVelocities.Add(in.V3Within(kFast));
    for (int32_t i = 0; i < n; ++i)
        data.angularVelocities.Add(in.V3Within(kFast));
    for (int32_t i = 0; i < n; ++i)
        data.pinned.Add(in.Flag());
    struct LimbRecord
    {
        ListenerRecord listener;
        float mass, friction, restitution;
        float inertia[9];
        uint8_t awake;
    };
    std::vector<LimbRecord> records(static_cast<size_t>(n));
    for (LimbRecord& r : records)
    {
        ReadListener(in, r.listener);
        r.mass = in.Within(kHeavy);
        r.listener.group = in.Get<uint8_t>();
        r.friction = in.Within(kHeavy);
        r.restitution = in.Within(kHeavy);
        for (float& f : r.inertia)
            f = in.Within(kInertia);
        r.awake = in.Flag();
        // (A negative inertia is a locked axis to the kit, as written.)
        if (r.mass < 0 || r.listener.group > 127)
            in.ok = false;
    }
    data.linearDamping = in.F();
    data.angularDamping = in.F();
    const float scale = in.Within(kHeavy);
    if (!in.ok)
    {
        Refuse("is cut short or holds a value no limb can take");
        return false;
    }
    struct ConstraintRecord
    {
        uint8_t broken = 0;
        float strength = 0;
        kit::Vec3 pivots[2];
        uint8_t inWorld = 0;
    };
    std::vector<ConstraintRecord> cons(constraints.size());
    for (size_t i = 0; i < constraints.size(); ++i)
    {
        const uint8_t type = in.Get<uint8_t>();
        if (!in.ok || type != constraints[i].type)
        {
            Refuse("does not match the ragdoll's constraints");
            return false;
        }
        if (type >= 10)
        {
            cons[i].broken = in.Flag();
            cons[i].strength = in.Within(kStrength);
        }
        if (HasPivots(type))
            for (kit::Vec3& p : cons[i].pivots)
            {
                p = ToKit(in.V3Within(kFar));
                in.F(); // the fourth component
            }
        cons[i].inWorld = in.Flag();
    }
    struct ActionRecord
    {
        kit::Vec3 pivots[2];
        bool hasPivots = false;
        uint8_t inWorld = 0;
    };
    std::vector<ActionRecord> acts(actions.size());
    for (size_t i = 0; i < actions.size(); ++i)
    {
        const uint8_t kind = in.Get<uint8_t>();
        if (!in.ok || kind != actions[i].kind)
        {
            Refuse("does not match the ragdoll's actions");
            return false;
        }
        if (kind == 0)
        {
            const uint8_t count = in.Get<uint8_t>();
            const uint8_t has = actions[i].action->second ? 2 : 1;
            if (in.ok && count != has)
            {
                Refuse("does not match the ragdoll's actions");
                return false;
            }
            if (count >= 2)
            {
                acts[i].hasPivots = true;
                for (kit::Vec3& p : acts[i].pivots)
                {
                    p = ToKit(in.V3Within(kFar));
                    in.F();
                }
            }
        }
        acts[i].inWorld = in.Flag();
    }
    const uint8_t savedFlags = in.Get<uint8_t>();
    const Vector gravity = in.V3Within(kFast);
    if (!in.ok)
    {
        Refuse("is cut short or holds a number that is not finite");
        return false;
    }

    // The record fits: apply it.
    for (size_t j = 0; j < limbs.size(); ++j)
    {
        RagdollLimb& l = limbs[j];
        const LimbRecord& r = records[j];
        ApplyListener(l, r.listener);
        if (r.mass != kit::GetMass(l.body) && r.mass != 0.0f)
            kit::SetMass(l.body, r.mass);
        ApplyGroup(l, r.listener.group);
        kit::SetFriction(l.body, r.friction);
        kit::SetRestitution(l.body, r.restitution);
        kit::SetInertia(l.body, kit::Vec3{r.inertia[0], r.inertia[4], r.inertia[8]});
        if (r.awake)
            kit::Activate(l.body);
        else
            kit::Deactivate(l.body);
    }
    inertiaScale = scale;
    ApplyRagdollData(data, true);
    const float a = world && world->underwater && world->engine
                        ? 1.0f - (1.0f - angularDamping) / world->engine->Underwater.RaiseAngular
                        : angularDamping;
    for (RagdollLimb& l : limbs)
    {
        kit::SetLinearDamping(l.body, linearDamping);
        kit::SetAngularDamping(l.body, a);
    }
    for (size_t i = 0; i < constraints.size(); ++i)
    {
        kit::Constraint* c = constraints[i].constraint;
        if (constraints[i].type >= 10)
        {
            kit::SetBroken(c, cons[i].broken != 0);
            kit::SetBreakable(c, cons[i].strength * cons[i].strength, world ? world->breakageListener : nullptr);
        }
        if (HasPivots(constraints[i].type))
            kit::SetConstraintPivots(c, cons[i].pivots[0], cons[i].pivots[1]);
        if (world && cons[i].inWorld)
            kit::AddConstraint(world->kitWorld, c);
        else if (world)
            kit::RemoveConstraint(world->kitWorld, c);
    }
    for (size_t i = 0; i < actions.size(); ++i)
    {
        kit::Action* act = actions[i].action;
        if (acts[i].hasPivots)
        {
            auto* d = static_cast<RagdollDashpot*>(act);
            d->pivotA = acts[i].pivots[0];
            d->pivotB = acts[i].pivots[1];
        }
        if (world && acts[i].inWorld)
            kit::AddAction(world->kitWorld, act);
        else if (world)
            kit::RemoveAction(world->kitWorld, act);
    }
    const uint8_t taken = MovedByExplosions | LimbsParked | Frozen;
    flags = uint8_t((flags & ~taken) | (savedFlags & taken));
    if ((savedFlags & HardDeactivator) && !(flags & HardDeactivator))
        SetHardDeactivator();
    const Vector g = GetGravity();
    if (g.x != gravity.x || g.y != gravity.y || g.z != gravity.z)
        SetGravity(gravity);
    UpdateSkeleton();
    return true;
}

bool HavokRagdoll::SaveRagdollCollisionGroups(GFile* file)
{
    if (!WriteMagic(file))
        return false;
    Out o{file};
    o.Put(int32_t(limbs.size()));
    for (const RagdollLimb& l : limbs)
    {
        WriteListener(o, l);
        o.Put(uint8_t(l.group));
    }
    return true;
}

bool HavokRagdoll::LoadRagdollCollisionGroups(GFile* file)
{
    In in{file};
    if (!ReadMagic(in))
        return false;
    const int32_t n = in.Get<int32_t>();
    if (!in.ok || n != int32_t(limbs.size()))
    {
        Refuse(in.ok ? "is for another number of limbs" : "is cut short");
        return false;
    }
    std::vector<ListenerRecord> records(limbs.size());
    for (ListenerRecord& r : records)
    {
        ReadListener(in, r); // the listener's values as they were saved
        r.group = in.Get<uint8_t>();
        if (r.group > 127)
            in.ok = false;
    }
    if (!in.ok)
    {
        Refuse("is cut short or holds a value no limb can take");
        return false;
    }
    for (size_t j = 0; j < limbs.size(); ++j)
    {
        ApplyListener(limbs[j], records[j]);
        ApplyGroup(limbs[j], records[j].group);
    }
    return true;
}
