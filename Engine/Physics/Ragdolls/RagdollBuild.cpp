// Ragdoll construction: one limb body per described part on the model's
// bone of that name, then the described constraints and actions (built,
// not yet in the world).

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdolls/BodyDescription.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/Ragdolls/RagdollActions.h"
#include "Physics/Ragdolls/RagdollHulls.h"
#include "Physics/Ragdolls/RagdollMath.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Turns a body description into a ragdoll at scale x. CreateRagdoll finds or reads the
// description, and Build makes the limbs first, because constraints and actions refer to them by
// part index. Limbs enter the world at once as keyframed bodies, while constraints and actions are
// only stored in the ragdoll. Ragdoll::Init and InitHandle sit on top: they replace what a handle
// held and fill the table from joints to limbs. Lengths are scaled on the way; the shared
// description stays unscaled.
kit::Vec3 Scaled(const kit::Vec3& v, float x) { return kit::Vec3{v.x * x, v.y * x, v.z * x}; }
kit::Vec3 Scaled(const Vector& v, float x) { return kit::Vec3{v.x * x, v.y * x, v.z * x}; }

// The limb body of a part: its hull (or the sphere of a degenerate one),
// mass and materials.
kit::Body* BuildLimb(HavokWorld* world, const PartDescription& p, const std::string& key, float x, int group)
{
    RagdollHulls::Piece piece = RagdollHulls::PartPiece(world->engine, key, p.hullPoints, x);
    float linear = p.linearDamping, angular = p.angularDamping, friction = p.friction, restitution = p.restitution;
    kit::Shape* shape = nullptr;
    float volume = 0.0f;
    kit::Vec3 com{0, 0, 0};
    float radius = 0.0f;
    // Four planes are the fewest that enclose a volume; anything flatter takes the sphere path,
    // where com stays zero.
    if (piece.planes >= 4)
    {
        shape = kit::CreateConvexHull(piece.vertices.data(), int(piece.vertices.size()));
        volume = piece.volume;
        com = piece.centroid;
    }
    else
    {
        // The farthest pair of the unscaled points; the radius is their
        // whole distance.
        float best = -1.0f;
        for (size_t i = 0; i < p.hullPoints.size(); ++i)
            for (size_t j = i + 1; j < p.hullPoints.size(); ++j)
            {
                const float d = (p.hullPoints[i] - p.hullPoints[j]).Length();
                if (d > best)
                    best = d;
            }
        // With fewer than two points best stays -1 and the radius is 0. Points 0.1 apart at x = 2
        // give a radius of 0.2, a volume of about 0.0335 and, without mass flags, a mass of about
        // 20.1.
        radius = best > 0.0f ? x * best : 0.0f;
        shape = kit::CreateSphere(radius);
        volume = 4.0f / 3.0f * 3.14159265f * radius * radius * radius;
        // For a sphere the part's own damping, friction and restitution, overrides included, give
        // way to fixed values.
        linear = 0.05f, angular = 0.05f, friction = 2.5f, restitution = 0.4f;
    }
    // A given mass is taken unscaled and wins over GetMass, whose mass grows with the volume: 5 at
    // x = 2 becomes 40. In both cases a mass of 0 becomes 10. Without either flag the scene's mass
    // is ignored and the volume decides, with a floor of 10: a volume of 0.01 gives 6, so 10.
    float m;
    if (p.partFlags & PartDescription::MassGiven)
        m = p.mass == 0.0f ? 10.0f : p.mass;
    else if (p.partFlags & PartDescription::GetMass)
        m = p.mass == 0.0f ? 10.0f : x * x * x * p.mass;
    else
        m = std::max(10.0f, 600.0f * std::fabs(volume));
    kit::BodyDesc d;
    d.shape = shape;
    d.motion = kit::Motion::Dynamic;
    d.mass = m;
    d.inertia = piece.planes >= 4 ? RagdollHulls::Inertia(piece, m) : kit::SphereMass(radius, m).inertia;
    d.filter = uint32_t(group == -1 ? 6 : group);
    d.friction = friction;
    d.restitution = restitution;
    d.linearDamping = linear;
    d.angularDamping = angular;
    kit::Body* body = NewKitBody(d);
    kit::Release(shape);
    // A limb's shape is wrapped, for the world's guard against fast limbs.
    if (body)
        kit::WrapShape(body, true);
    if (piece.planes >= 4 && (com.x != 0 || com.y != 0 || com.z != 0))
        kit::SetCentreOfMassLocal(body, com);
    kit::SetPosition(body, Scaled(p.position, x));
    return body;
}

// Scales a copy, because later ragdolls of other sizes read the same description. The two bodies
// are left for Build to set.
kit::ConstraintDesc ScaledData(const ConstraintDescription& c, float x)
{
    kit::ConstraintDesc d;
    if (c.type == 3)
    {
        const GenericConstraintData& g = *c.genericData;
        d.kind = kit::ConstraintKind::Generic;
        d.pivotA = Scaled(g.PivotA(), x);
        d.pivotB = Scaled(g.PivotB(), x);
        const float* a = g.BasisA();
        const float* b = g.BasisB();
        d.axisA = kit::Vec3{a[0], a[1], a[2]};
        d.perpA = kit::Vec3{a[3], a[4], a[5]};
        d.axisB = kit::Vec3{b[0], b[1], b[2]};
        d.perpB = kit::Vec3{b[3], b[4], b[5]};
        for (int i = 0; i < 6; ++i)
            d.limits[i] = g.Limits()[i];
        return d;
    }
    d = *c.data;
    d.pivotA = Scaled(d.pivotA, x);
    d.pivotB = Scaled(d.pivotB, x);
    if (c.type == 5)
        d.length *= x;
    // These limits are distances, so they scale like the pivots; the limits of other types are
    // copied as they are.
    if (c.type == 6 || c.type == 7)
    {
        d.limits[0] *= x;
        d.limits[1] *= x;
    }
    // Cubed like a GetMass mass, so that it grows with the limbs' weight: a friction of 3 at x = 2
    // becomes 24.
    if (c.type == 6)
        d.friction *= x * x * x;
    return d;
}
} // namespace

HavokRagdoll* HavokRagdoll::Build(HavokWorld* world, const BodyDescription& D, Model* model,
                                  RagdollSkeleton* skeleton, float x, int group)
{
    auto* r = new HavokRagdoll(world, model, skeleton);
    world->ragdolls.push_back(r);
    const BindSkeleton* bind = model && model->mesh ? &model->mesh->skeleton : nullptr;
    const DynamicArray<Matrix> bindPose =
        model && model->mesh ? model->mesh->ComputeBindMatrix(GIdentityMatrix) : DynamicArray<Matrix>();
    std::vector<kit::Body*> bodies;
    const std::string resource = model && model->ResourceName.AsChar() ? model->ResourceName.AsChar() : "";
    const std::unordered_map<std::string, int> joints = bind ? bind->NameIndex() : std::unordered_map<std::string, int>();
    for (const PartDescription& p : D.parts)
    {
        const auto found = joints.find(std::string(p.name.c_str()));
        const int joint = found == joints.end() ? -1 : found->second;
        kit::Body* body = BuildLimb(world, p, resource + ":" + p.name, x, group);
        kit::SetProperty(body, LimbKey, reinterpret_cast<void*>(uintptr_t(1)));
        // Stored as Entity*, so a reader must cast the void* back to Entity* and not to Model*;
        // the two addresses may differ.
        kit::SetProperty(body, OwnerKey, static_cast<Entity*>(model));
        Matrix t = p.transform;
        // Only the translation row is scaled; the rotation rows stay as they are.
        RagdollMath::PlaceRow(t, Vector(t.m[3][0], t.m[3][1], t.m[3][2]) * x);
        RagdollLimb l;
        l.body = body;
        const Matrix bindMatrix = joint >= 0 && joint < bindPose.count ? bindPose[joint] : GIdentityMatrix;
        // Vectors are rows here, so the offset leads from joint space to body space, and offset *
        // t gives back the bind matrix. A joint's pose thus follows from its body as offset * body
        // matrix. A part without a joint uses the identity as its bind matrix.
        l.offset = bindMatrix * t.Inverse();
        l.inverseOffset = l.offset.Inverse();
        l.joint = joint;
        l.fixed = (p.partFlags & PartDescription::Fixed) ? 1 : 0;
        l.group = 6;
        l.previousPosition = RagdollMath::FromKit(kit::GetPosition(body));
        r->limbs.push_back(l);
        if (skeleton && joint >= 0 && joint < skeleton->count)
            (*skeleton)[joint].inRagdoll = 1;
        // Pushed for each part without exception, so an index here equals the part index, which
        // bodyOf relies on.
        bodies.push_back(body);
        kit::AddBody(world->kitWorld, body);
        // The body was created dynamic, with its mass and inertia; from here it is keyframed until
        // its motion is changed again.
        kit::SetMotion(body, kit::Motion::Keyframed);
        kit::Activate(body);
    }
    auto bodyOf = [&](int32_t part) { return part >= 0 && size_t(part) < bodies.size() ? bodies[part] : nullptr; };
    for (const ConstraintDescription& c : D.constraintDescriptions)
    {
        // A constraint that joins a body that is no part is left out.
        kit::Body* a = bodyOf(c.partA);
        kit::Body* b = bodyOf(c.partB);
        // Type 3 carries its data in genericData and the other types in data, so only the pointer
        // that ScaledData will read is tested.
        if (!a || !b || (c.type == 3 ? !c.genericData : !c.data))
            continue;
        kit::ConstraintDesc d = ScaledData(c, x);
        d.a = a;
        d.b = b;
        kit::Constraint* k = kit::CreateConstraint(d);
        if (!k)
            continue;
        kit::SetConstraintUser(k, model);
        uint8_t type = c.type;
        if (c.breakable)
        {
            // Describe stored the square root of the scene's threshold, so squaring restores it.
            kit::SetBreakable(k, c.strength * c.strength, world->breakageListener);
            // A breakable constraint is told apart by adding ten: a limited hinge, type 1, is
            // stored as 11.
            type = uint8_t(type + 10);
        }
        r->constraints.push_back(RagdollConstraint{k, type});
    }
    for (const ActionDescription& ad : D.actionDescriptions)
    {
        kit::Body* a = bodyOf(ad.partA);
        kit::Body* b = bodyOf(ad.partB);
        if (!a)
            continue; // no first body: left out
        kit::Action* action = nullptr;
        if (ad.kind == ActionDescription::Dashpot)
        {
            auto* d = new RagdollDashpot;
            d->pivotA = Scaled(ad.pivotA, x);
            d->pivotB = Scaled(ad.pivotB, x);
            d->strength = ad.strength;
            d->damping = ad.damping;
            action = d;
        }
        else if (ad.kind == ActionDescription::AngularDashpot)
        {
            auto* d = new RagdollAngularDashpot;
            d->strength = ad.strength;
            d->damping = ad.damping;
            // Describe stored w with its sign flipped; flipping it again restores the scene's
            // rotation.
            d->rotation = kit::Quat{ad.rotation.x, ad.rotation.y, ad.rotation.z, -ad.rotation.w};
            action = d;
        }
        else
        {
            auto* s = new RagdollSpring;
            s->pivotA = Scaled(ad.pivotA, x);
            s->pivotB = Scaled(ad.pivotB, x);
            s->restLength = ad.restLength;
            s->strength = ad.strength;
            s->damping = ad.damping;
            s->flags[0] = ad.springFlags[0];
            s->flags[1] = ad.springFlags[1];
            action = s;
        }
        action->body = a;
        action->second = b;
        r->actions.push_back(RagdollAction{action, ad.kind});
    }
    return r;
}

// The description holds no scale, so one entry in the world's list serves ragdolls of different
// sizes. Returns null when the description cannot be read.
HavokRagdoll* HavokWorld::CreateRagdoll(Model* model, RagdollSkeleton* skeleton, const char* name, float scale,
                                        int group)
{
    BodyDescription* d = FindBodyDescription(model, name);
    if (!d)
        d = ReadBodyDescription(model, name);
    if (!d)
        return nullptr;
    return HavokRagdoll::Build(this, *d, model, skeleton, scale, group);
}

// Takes the ragdoll off the list without deleting it. The last entry fills the gap, so the list's
// order is not kept; a ragdoll that is not listed is ignored.
void HavokWorld::RemoveRagdoll(HavokRagdoll* r)
{
    auto it = std::find(ragdolls.begin(), ragdolls.end(), r);
    if (it == ragdolls.end())
        return;
    *it = ragdolls.back();
    ragdolls.pop_back();
}

// The old ragdoll goes before the new one is tried, so a failure leaves the handle empty instead
// of on its former ragdoll.
bool HavokRagdoll::InitHandle(Ragdoll& handle, HavokWorld* world, Model* model, RagdollSkeleton* skeleton,
                              const char* name, float scale, int group)
{
    if (handle.ragdoll)
    {
        // The handle stays the model's: only its old ragdoll goes.
        HavokRagdoll* old = handle.ragdoll;
        old->Destroy(false);
        delete old;
        handle.ragdoll = nullptr;
    }
    HavokRagdoll* r = world ? world->CreateRagdoll(model, skeleton, name, scale, group) : nullptr;
    if (!r)
        return false;
    r->owner = &handle;
    handle.ragdoll = r;
    const int joints = model ? model->JointCount() : 0;
    if (joints > 0)
    {
        // -1 marks a joint without a limb. int8_t is wide enough because Describe admits at most
        // 128 parts, so the highest index is 127. When two limbs share a joint, the later one
        // wins.
        r->jointToLimb.assign(size_t(joints), int8_t(-1));
        for (size_t i = 0; i < r->limbs.size(); ++i)
            if (r->limbs[i].joint >= 0 && r->limbs[i].joint < joints)
                r->jointToLimb[size_t(r->limbs[i].joint)] = int8_t(i);
    }
    return true;
}

bool Ragdoll::Init(Model* model, RagdollSkeleton* skeleton, const char* name, float scale, int group)
{
    World* w = GEngine ? GEngine->world : nullptr;
    PhysicsWorld* pw = w ? w->physicsWorld : nullptr;
    if (!pw)
    {
        if (ragdoll)
        {
            HavokRagdoll* old = ragdoll;
            old->Destroy(false);
            delete old;
        }
        return false;
    }
    return HavokRagdoll::InitHandle(*this, pw->havokWorld, model, skeleton, name, scale, group);
}
