// The physics world's side of ragdolls: descriptions read in advance, the
// constraint lookup and the whole-model body of kind 15.

#include "Physics/PhysicsWorld.h"

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Ragdolls/BodyDescription.h"
#include "Physics/Ragdolls/RagdollHulls.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/World/HavokWorld.h"
#include "Net/NetworkDevice2.h"
#include "System/VyxSystem.h"

// Looking the description up first avoids a second read once it is found. CreateRagdollSceneBody
// takes the same two steps, so precaching only moves the read to an earlier moment.
void PhysicsWorld::PrecacheRagdoll(Model* model, const char* fileName)
{
    if (!havokWorld->FindBodyDescription(model, fileName))
        havokWorld->ReadBodyDescription(model, fileName);
}

Model* PhysicsWorld::GetModelByConstraint(void* constraint)
{
    for (HavokRagdoll* r : havokWorld->ragdolls)
        if (r->FindConstraint(static_cast<kit::Constraint*>(constraint)) >= 0)
            return r->model;
    return nullptr;
}

// The hulls are built at a tenth of size while the object keeps size itself: 10 gives hulls at
// scale 1. When no body can be built the result is null, nothing is registered and the model's
// slot is untouched.
PhysicsObject* PhysicsWorld::CreatePhysicsObjectFromRagdoll(const Vector& position, const Quaternion& rotation,
                                                            Model* model, float size, int group, bool outsideWorld)
{
    float volumeMass = -1.0f;
    kit::Body* body = havokWorld->CreateRagdollSceneBody(model, &volumeMass, size * 0.1f, group);
    if (!body)
        return nullptr;
    kit::SetProperty(body, 1, static_cast<Entity*>(model));
    const float len =
        std::sqrt(rotation.w * rotation.w + rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z);
    const float k = len > 0.0f ? 1.0f / len : 0.0f;
    // For a unit quaternion, negating w alone gives the inverse rotation, just as negating x, y
    // and z would. A rotation with w 2 and the rest 0 has length 2, so k is 0.5 and w becomes -1.
    const kit::Quat q{rotation.x * k, rotation.y * k, rotation.z * k, -rotation.w * k};
    // Replaces the 0.4 that BuildCompoundBody put in the body's description.
    kit::SetRestitution(body, 0.1f);
    kit::SetFriction(body, 0.5f);
    kit::SetPositionAndRotation(body, kit::Vec3{position.x, position.y, position.z}, q);
    HavokWorld& w = *havokWorld;
    PhysicsObject* po = new PhysicsObject;
    w.allObjects.push_back(po);
    po->SetVolumeMass(volumeMass);
    po->havokObject->world = &w;
    po->havokObject->body = body;
    // An object kept outside the world is still listed in allObjects, but its body is not added to
    // the simulation and worldIndex is not set here.
    if (!outsideWorld)
    {
        kit::AddBody(w.kitWorld, body);
        w.physicsObjects.push_back(po);
        po->worldIndex = int32_t(w.physicsObjects.size() - 1);
    }
    po->pivotOffset = Vector(0, 0, 0);
    po->type = 15;
    po->size = size;
    po->SetHardDeactivator();
    // A reference, so the assignment below replaces the model's current object. The one it held is
    // deleted first, and pointers to it kept elsewhere must not be used afterwards.
    PhysicsObject*& slot = model->PO[model->CurrentPO];
    if (slot && slot != po)
        delete slot;
    slot = po;
    return po;
}

kit::Body* HavokWorld::CreateRagdollSceneBody(Model* model, float* volumeMass, float scale, int group)
{
    if (!model || !model->mesh)
        return nullptr;
    const char* mesh = model->mesh->modelName.AsChar();
    const std::string name = std::string("../Data/Models/") + (mesh ? mesh : "") + ".hke";
    BodyDescription* d = FindBodyDescription(model, name.c_str());
    if (!d)
        d = ReadBodyDescription(model, name.c_str());
    return d ? BuildCompoundBody(d, scale, volumeMass, group) : nullptr;
}

kit::Body* HavokWorld::BuildCompoundBody(BodyDescription* D, float x, float* volumeMass, int group)
{
    float linear = 0.0f, angular = 0.0f;
    // 1 - 1/Raise turns a raise of 2 into a damping of 0.5 and a raise of 1 into none; one between
    // 0 and 1 would make it negative.
    if (underwater && engine)
    {
        linear = 1.0f - 1.0f / engine->Underwater.RaiseLinear;
        angular = 1.0f - 1.0f / engine->Underwater.RaiseAngular;
    }
    float vm = 0.0f;
    struct Made
    {
        kit::Shape* shape;
        float mass;
        kit::Vec3 centroid, inertia;
    };
    std::vector<Made> pieces;
    for (const PartDescription& p : D->parts)
    {
        RagdollHulls::Piece piece = RagdollHulls::PartPiece(engine, D->resourceName + ":" + p.name, p.hullPoints, x);
        // Fewer than four planes cannot enclose a volume, so such a part adds no shape, mass or
        // volume.
        if (piece.planes < 4)
            continue;
        const float v = std::fabs(piece.volume);
        vm += 600.0f * v;
        float m;
        // A described mass grows with the cube of the scale, as volume does: 5 at scale 2 becomes
        // 8 * 5 = 40, and 0 stands for 10. Otherwise the volume decides, with a floor of 10: 0.05
        // gives 600 * 0.05 = 30, 0.01 gives 10.
        if (p.partFlags & PartDescription::GetMass)
            m = p.mass == 0.0f ? 10.0f : x * x * x * p.mass;
        else
            m = std::max(10.0f, 600.0f * v);
        pieces.push_back(Made{kit::CreateConvexHull(piece.vertices.data(), int(piece.vertices.size())), m,
                              piece.centroid, RagdollHulls::Inertia(piece, m)});
    }
    // Written before the empty check, so the caller gets 0 when no part was usable. It is based on
    // volume even for parts with a described mass.
    if (volumeMass)
        *volumeMass = vm;
    if (pieces.empty())
        return nullptr;
    // The pieces' mass properties combined about their common centre.
    std::vector<kit::Shape*> shapes;
    float total = 0.0f;
    Vector com(0, 0, 0);
    for (const Made& m : pieces)
    {
        shapes.push_back(m.shape);
        total += m.mass;
        com += Vector(m.centroid.x, m.centroid.y, m.centroid.z) * m.mass;
    }
    com = com / total;
    kit::Vec3 inertia{0, 0, 0};
    for (const Made& m : pieces)
    {
        // Parallel axis theorem. Masses of 10 at x 0 and 30 at x 4 have their centre at x 3, so
        // the offsets are -3 and 1 and add 10 * 9 + 30 * 1 = 120 to y and z. Only the diagonal
        // terms are kept.
        const Vector r = Vector(m.centroid.x, m.centroid.y, m.centroid.z) - com;
        inertia.x += m.inertia.x + m.mass * (r.y * r.y + r.z * r.z);
        inertia.y += m.inertia.y + m.mass * (r.x * r.x + r.z * r.z);
        inertia.z += m.inertia.z + m.mass * (r.x * r.x + r.y * r.y);
    }
    kit::Shape* list = kit::CreateList(shapes.data(), int(shapes.size()));
    for (kit::Shape* s : shapes)
        kit::Release(s);
    kit::BodyDesc d;
    d.shape = list;
    d.motion = kit::Motion::Dynamic;
    d.mass = 10.0f;
    d.inertia = inertia;
    // A group of -1 selects filter 3; cast directly it would become the largest uint32_t.
    d.filter = uint32_t(group == -1 ? 3 : group);
    d.friction = 0.5f;
    d.restitution = 0.4f;
    d.linearDamping = linear;
    d.angularDamping = angular;
    kit::Body* body = NewKitBody(d);
    kit::Release(list);
    // The inertia was summed about com, so the body's centre has to be moved there for the two to
    // agree.
    if (body)
        kit::SetCentreOfMassLocal(body, kit::Vec3{com.x, com.y, com.z});
    return body;
}

// ---------------------------------------------------------------- stepping

void HavokWorld::UpdateRagdollSkeletons(bool interpolated, float fraction)
{
    for (HavokRagdoll* r : ragdolls)
        if ((r->flags & HavokRagdoll::Active) && !(r->flags & HavokRagdoll::Frozen))
        {
            if (interpolated)
                r->UpdateSkeletonInterpolated(fraction);
            else
                r->UpdateSkeleton();
        }
}

void HavokWorld::KeepRagdollPositions()
{
    for (HavokRagdoll* r : ragdolls)
        if ((r->flags & HavokRagdoll::Active) && !(r->flags & HavokRagdoll::Frozen))
            for (RagdollLimb& l : r->limbs)
                l.previousPosition = Vector(kit::GetPosition(l.body).x, kit::GetPosition(l.body).y,
                                            kit::GetPosition(l.body).z);
}

void HavokWorld::ParkIdleRagdolls()
{
    // A server (network state 5) keeps every ragdoll in play.
    const bool server = GEngine && GEngine->network && GEngine->network->state == DeviceServer;
    if (server)
        return;
    for (HavokRagdoll* r : ragdolls)
    {
        Model* m = r->model;
        // Parks a ragdoll that is not simulating while its model is animated and has gone undrawn
        // for more than 1. LimbsParked in the mask keeps a parked one from being handled again on
        // the next call.
        if (!m || !m->activeAnimations.IsAnyActive() || m->timeSinceDrawn <= 1.0f ||
            (r->flags & (HavokRagdoll::Active | HavokRagdoll::LimbsParked | HavokRagdoll::Frozen)))
            continue;
        for (RagdollLimb& l : r->limbs)
            kit::SetFilter(l.body, 7);
        r->flags |= HavokRagdoll::LimbsParked;
    }
}
