// Active-mesh groups: the level's breakable and pinned meshes switched,
// broken, timed and regrouped a group at a time, and the group settings
// their pieces take when they break.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
// An entity that is null or no WorldMesh counts as group 0, so a call for group 0 reaches records
// without a mesh too.
uint8_t GroupOf(const Entity* e)
{
    const WorldMesh* m = dynamic_cast<const WorldMesh*>(e);
    return m ? m->activeGroup : 0;
}

uint8_t GroupOf(const ActiveMesh& m) { return GroupOf(m.mesh); }

// Collision events for a piece in the settings' mass range, by chance
// (heavier pieces up to twice as likely).
void MaybeCallbacks(PhysicsObject* po, const ActivationSettings* s)
{
    if (!po || !s || !s->callbacks)
        return;
    const float m = po->GetMass();
    // With maxMass 100, chancePercent 40 and a mass of 50, the left side is 1.5 * 40 = 60, so
    // rolls 0 to 59 of 0 to 99 pass. Both mass limits are exclusive, and no random number is drawn
    // for a mass outside them.
    if (s->minMass < m && m < s->maxMass && (m / s->maxMass + 1.0f) * s->chancePercent > float(GRand() % 100))
        po->SetCollisionCallbacks(true, s->interval, s->minSpeed, 0.0f);
}

// A push along o at the point, the length of o aside.
void Push(PhysicsObject* po, const Vector& o, float amount, const Vector& at)
{
    const float len = o.Length();
    // A zero or NaN direction is turned away before the division that makes o a unit vector.
    if (!po || !(len > 0.0f) || amount == 0.0f)
        return;
    po->EffectForce(o * (amount / len), &at);
}

// The kit body's centre of mass in the world.
Vector BodyCentre(const PhysicsObject* po)
{
    const kit::Body* b = po->havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    const kit::Vec3 c = kit::GetCentreOfMassWorld(b);
    return Vector(c.x, c.y, c.z);
}

// The mesh's closest point to c and its distance; FLT_MAX without a mesh.
float Closest(Entity* e, const Vector& c, Vector& q)
{
    // Without a mesh the distance stays at the largest float, so the callers' "dist > near" test
    // fails and they keep the centre of mass as the point to push.
    const WorldMesh* m = dynamic_cast<const WorldMesh*>(e);
    float s = 3.4028235e38f;
    q = c;
    if (m)
        m->GetClosestPoint(c, s, q);
    return s;
}

bool Overlap(const BoundingBox& a, const BoundingBox& b)
{
    // The slack lets boxes that merely touch count as overlapping: a gap of 0.004 on an axis
    // passes, one of 0.006 does not.
    constexpr float t = 0.005f;
    return a.min.x <= b.max.x + t && b.min.x <= a.max.x + t && a.min.y <= b.max.y + t && b.min.y <= a.max.y + t &&
           a.min.z <= b.max.z + t && b.min.z <= a.max.z + t;
}

World* CurrentWorld(World* own) { return GEngine && GEngine->world ? GEngine->world : own; }
} // namespace

// Wakes one record: a mesh with its own physics object is enabled and pushed, one without is
// replaced by its fragments. c, r and strength are the blast's centre, radius and force, and the
// force fades to nothing at r. An index out of range is ignored.
void HavokWorld::ActivateActiveMesh(size_t i, const Vector& c, float r, float strength, int valueA, int valueB,
                                    float intensityScale, int tag, World* current)
{
    if (i >= activeMeshes.size())
        return;
    // The record leaves the list before anything is woken, and the last one fills its slot.
    // Indices and references into activeMeshes are stale after this call, so a loop has to look at
    // the same index again.
    ActiveMesh record = std::move(activeMeshes[i]);
    activeMeshes[i] = std::move(activeMeshes.back());
    activeMeshes.pop_back();

    auto found = activationSettings.find(GroupOf(record));
    // A group without settings is normal: s stays null, no callbacks are set and lifetimes fall
    // back to fixed random ranges.
    const ActivationSettings* s = found != activationSettings.end() ? &found->second : nullptr;
    const float dist = (record.center - c).Length();
    if (record.staticBody && kit::GetWorld(record.staticBody))
        kit::RemoveBody(kit::GetWorld(record.staticBody), record.staticBody);

    if (PhysicsObject* po = record.object)
    {
        po->Enable(true);
        po->Activate(true);
        MaybeCallbacks(po, s);
        if (record.name.find("autodelete") != std::string::npos && record.mesh)
        {
            // With removeTime 5 and removeTimeRandom 4, a roll of 0 gives 5 and a roll of 32767
            // gives 9. Without settings the life is 5 to 9.
            const float t = s ? float(GRand()) * s->removeTimeRandom / 32767.0f + s->removeTime
                              : float(GRand() % 5 + 5);
            // -1 stands for no time set. A time already running is only ever shortened, never
            // extended.
            if (record.mesh->timeToDie == -1.0f || record.mesh->timeToDie > t)
            {
                if (kit::Body* b = po->havokObject->body)
                    kit::NeverSleep(b);
                record.mesh->timeToDie = t;
            }
        }
        if (record.mesh)
            record.mesh->Flags |= 0x10;
        // The push acts from the mesh's point nearest the blast when that
        // lies nearer than its centre, else at the body's centre of mass.
        Vector q;
        const float near = Closest(record.mesh, c, q);
        Vector at = BodyCentre(po), o = record.center - c;
        float d = dist;
        if (dist > near)
        {
            at = q;
            o = q - c;
            d = near;
        }
        // Linear falloff, for the force: at r = 6 and d = 3, f is 0.5 and the push half of
        // strength. The intensity sent with the event follows a quarter sine instead, here about
        // 0.71 of intensityScale. A radius of 0 gives neither.
        const float f = r > 0.0f ? std::max(0.0f, 1.0f - d / r) : 0.0f;
        const float intensity = std::sin(f * 1.5707964f) * intensityScale;
        if (d > 0.0001f)
            Push(po, o, f * strength, at);
        // Queued even when there was no push, so listeners also hear of meshes woken with strength
        // 0.
        PhysicsEvents::Queue("EXPLOSION", "%e,%f,%f,%f,%d,%d,%d,%f", record.mesh, double(c.x), double(c.y),
                             double(c.z), tag, valueA, valueB, double(intensity));
        return;
    }

    // A breakable mesh gives way to its pieces.
    if (s && s->callbacks)
        PhysicsEvents::Queue("EXPLODEMESH", "%d,%f,%f,%f", int(GroupOf(record)), double(c.x), double(c.y),
                             double(c.z));
    if (record.mesh)
    {
        // The children get the same flag bit that StaticMeshesEnableByGroup sets on the meshes it
        // switches off.
        for (int k = 0; k < record.mesh->children.count; ++k)
            if (Entity* child = record.mesh->children.data[k])
                child->Flags |= 0x40;
        if (record.mesh->world)
            record.mesh->world->RemoveEntity(record.mesh);
    }
    // Two passes: here the pieces enter the world, get their lifetimes and are enabled at rest;
    // the next loop pushes them, so none is pushed before the others are in place.
    for (Entity* piece : record.fragments)
    {
        if (current)
        {
            current->AddEntity(piece);
            if (WorldMesh* m = dynamic_cast<WorldMesh*>(piece))
                current->MeshesTableToSlotAdd(m);
        }
        PhysicsObject* po = piece->GetPO();
        // A piece with "pinned" in its name is held in place and never times out. Others live for
        // the settings' time, or 10 to 19 without settings.
        if (piece->GetName().Len() && std::strstr(piece->GetName().AsChar(), "pinned"))
        {
            piece->timeToDie = -1.0f;
            if (po)
                po->SetPinned(true);
        }
        else
            piece->timeToDie =
                s ? float(GRand()) * s->removeTimeRandom / 32767.0f + s->removeTime : float(GRand() % 10 + 10);
        if (!po)
            continue;
        po->SetVel(Vector(0, 0, 0));
        po->Enable(true);
        po->Activate(true);
        MaybeCallbacks(po, s);
    }
    for (Entity* piece : record.fragments)
    {
        PhysicsObject* po = piece->GetPO();
        if (!po)
            continue;
        Vector o = piece->GetCenter() - c;
        float d = o.Length();
        Vector q;
        const float near = Closest(piece, c, q);
        Vector at = BodyCentre(po);
        if (dist > near)
        {
            at = q;
            o = q - c;
            d = near;
        }
        // Pieces get a tenth of the strength, fading linearly: r = 6, d = 3 and strength 100 give
        // a push of 5. At strength 0 Push returns at once and the pieces just fall.
        if (d < r && d > 0.0001f)
            Push(po, o, std::max(0.0f, 1.0f - d / r) * strength * 0.1f, at);
    }
}

// ---------------------------------------------------------------- groups

void PhysicsWorld::ActiveMeshGroupEnable(uint8_t group, bool on)
{
    // Only the flag changes; no body is touched. The flag keeps a mesh out of the spreading in
    // ActiveMeshGroupActivate, but activating its own group clears it.
    for (ActiveMesh& m : havokWorld->activeMeshes)
        if (GroupOf(m) == group)
            m.flags = on ? uint8_t(m.flags & ~ActiveMesh::Disabled) : uint8_t(m.flags | ActiveMesh::Disabled);
}

void PhysicsWorld::ActiveMeshGroupStaticMeshEnable(uint8_t group, bool on)
{
    for (ActiveMesh& m : havokWorld->activeMeshes)
    {
        if (GroupOf(m) != group || !m.staticBody)
            continue;
        // Checking the body's present world makes repeated calls harmless: a body is not added
        // twice, nor removed when it is in no world.
        kit::World* in = kit::GetWorld(m.staticBody);
        if (on && !in)
            kit::AddBody(havokWorld->kitWorld, m.staticBody);
        else if (!on && in)
            kit::RemoveBody(in, m.staticBody);
    }
}

void PhysicsWorld::ActiveMeshGroupRecurrentActivationEnable(uint8_t group, bool on)
{
    // The flag stops a woken mesh from passing activation on. It can still be woken by a
    // neighbour, since the spread tests Disabled alone.
    for (ActiveMesh& m : havokWorld->activeMeshes)
        if (GroupOf(m) == group)
            m.flags = on ? uint8_t(m.flags & ~ActiveMesh::NoRecurrentActivation)
                         : uint8_t(m.flags | ActiveMesh::NoRecurrentActivation);
}

// Wakes all records of the group, then lets activation run on through touching meshes of any
// group. Disabled is cleared on the whole group first, so a mesh switched off earlier wakes as
// well.
void PhysicsWorld::ActiveMeshGroupActivate(uint8_t group)
{
    HavokWorld& w = *havokWorld;
    World* current = CurrentWorld(world);
    // The events of the woken meshes wait until the walk is over.
    PhysicsStepScope scope;
    for (ActiveMesh& m : w.activeMeshes)
        if (GroupOf(m) == group)
            m.flags &= uint8_t(~ActiveMesh::Disabled);
    std::vector<BoundingBox> boxes;
    auto wake = [&](size_t i) {
        // The box and the centre are copied before the call, because activation moves the record
        // out and m then refers to another record or to none.
        const ActiveMesh& m = w.activeMeshes[i];
        if (!(m.flags & ActiveMesh::NoRecurrentActivation) && m.mesh)
            boxes.push_back(m.mesh->WorldBox);
        const Vector centre = m.center;
        // Strength 0 at the mesh's own centre: it is woken or broken, but not thrown.
        w.ActivateActiveMesh(i, centre, 6.0f, 0.0f, 0, 0, 0.0f, 0, current);
    };
    for (size_t i = 0; i < w.activeMeshes.size();)
        if (GroupOf(w.activeMeshes[i]) == group)
            wake(i); // the last record moved here: look at i again
        else
            ++i;
    // Activation spreads to enabled meshes the woken boxes touch.
    size_t before = 0;
    // Passes repeat until one adds no box, which catches chains running against list order: if C
    // touches B and B touches A, but C is listed before B, C wakes in the next pass. It must end,
    // since each wake takes a record off the list.
    while (boxes.size() != before)
    {
        before = boxes.size();
        for (size_t i = 0; i < w.activeMeshes.size();)
        {
            const ActiveMesh& m = w.activeMeshes[i];
            bool touched = false;
            if (!(m.flags & ActiveMesh::Disabled) && m.mesh)
                for (const BoundingBox& b : boxes)
                    if (Overlap(m.mesh->WorldBox, b))
                    {
                        touched = true;
                        break;
                    }
            if (touched)
                wake(i);
            else
                ++i;
        }
    }
}

void PhysicsWorld::ActiveMeshGroupSetTimeToRemove(uint8_t group, float time, float random)
{
    HavokWorld& w = *havokWorld;
    if (w.activeMeshes.empty())
        return;
    // A time of exactly 0 removes the group at once, whatever random is.
    if (time == 0.0f)
    {
        // Goes from the back and tests the size again at each turn, so the index stays valid
        // however the list shrinks during a removal.
        for (size_t i = w.activeMeshes.size(); i-- > 0;)
            if (i < w.activeMeshes.size() && GroupOf(w.activeMeshes[i]) == group)
                w.RemoveActiveMesh(i, world);
        return;
    }
    for (size_t i = 0; i < w.activeMeshes.size();)
    {
        ActiveMesh& m = w.activeMeshes[i];
        if (GroupOf(m) != group)
        {
            ++i;
            continue;
        }
        const float sign = GRand() % 2 == 0 ? -1.0f : 1.0f;
        // Each record draws its own time, to either side: time 10 and random 4 give 6 to 14.
        const float t = time + sign * float(GRand()) / 32767.0f * random;
        // A draw below zero becomes a tiny positive time, while one of exactly zero removes the
        // record now. After a removal i stays put, as another record may have taken the slot.
        if (t < 0.0f)
            m.timeToRemove = 1e-8f;
        else if (t == 0.0f)
        {
            w.RemoveActiveMesh(i, world);
            continue;
        }
        else
            m.timeToRemove = t;
        ++i;
    }
}

void PhysicsWorld::ActiveMeshGroupSetActivationSettings(uint8_t group, bool callbacks, float interval,
                                                        float minSpeed, float minMass, float maxMass,
                                                        float chancePercent, float removeTime, float removeTimeRandom)
{
    // Replaces the group's settings whole. They are read at the moment of activation, so meshes
    // and pieces already woken keep what they were given.
    havokWorld->activationSettings[group] =
        ActivationSettings{callbacks, interval, minSpeed, minMass, maxMass, chancePercent, removeTime, removeTimeRandom};
}

void PhysicsWorld::ActiveMeshGroupSetCollisionGroup(uint8_t group, int collisionGroup)
{
    for (ActiveMesh& m : havokWorld->activeMeshes)
        if (GroupOf(m) == group && m.staticBody)
            kit::SetFilter(m.staticBody, uint32_t(collisionGroup)); // re-filters its pairs in a world
}

void PhysicsWorld::SetActiveMeshMaxRecursiveActivationDistance(float d)
{
    // Negative distances are stored as 0.
    havokWorld->maxRecursiveActivationDistance = d < 0.0f ? 0.0f : d;
}

void PhysicsWorld::StaticMeshesEnableByGroup(uint8_t group, bool on)
{
    for (kit::Body* b : havokWorld->staticMeshes)
    {
        // Property 1 of a static body holds its owner as an Entity; bodies without one belong to
        // no group here and are skipped, even for group 0.
        Entity* owner = static_cast<Entity*>(kit::GetProperty(b, 1));
        if (!owner || GroupOf(owner) != group)
            continue;
        kit::World* in = kit::GetWorld(b);
        if (on)
        {
            if (!in)
                kit::AddBody(havokWorld->kitWorld, b);
            // The flag is written whether or not the body had to move, so the owner's flag and the
            // body's place in the world agree after each call.
            owner->Flags &= ~0x40u;
        }
        else
        {
            if (in)
                kit::RemoveBody(in, b);
            owner->Flags |= 0x40u;
        }
    }
}

Entity* PhysicsWorld::GetEntityByActiveMeshIndex(short index) const
{
    // The index counts in activeMeshObjects, not in activeMeshes, whose order changes with each
    // activation. A negative or too large index, or an empty slot, gives null.
    const auto& list = havokWorld->activeMeshObjects;
    if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)])
        return nullptr;
    return list[size_t(index)]->GetEntity();
}
