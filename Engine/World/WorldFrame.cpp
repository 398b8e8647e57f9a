// The world's once-a-frame work: ticking entities and counting down their
// lives, the death-zone report, and the switch zones that turn anti-portals
// on and off as the camera moves.
#include <cstring>

#include "Core/Containers/DynamicArray.h"
#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/HitData.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "Script/Script.h"
#include "World/World.h"
#include "World/Water/WaterSurface.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// Rebuilt by every World::Tick; one world exists at a time.
DynamicArray<Entity*> gTickEntities;
// Filled by Tick and walked by UpdateParticles. The pointers stay here after the frame until the
// next Tick clears the list.
DynamicArray<Entity*> gTickParticles;
DynamicArray<Entity*> gEndedParticles;

// A negative timeToDie means no limit and is left alone. Otherwise the step is taken off and the
// result is true at zero or below: 0.05 with a step of 0.1 becomes -0.05 and returns true, and the
// next call returns false because the value is now negative.
bool CountDown(Entity* e, float dt)
{
    if (e->timeToDie < 0.0f)
        return false;
    e->timeToDie -= dt;
    return e->timeToDie <= 0.0f;
}
} // namespace

void World::Tick(float dt)
{
    tickStep = dt;
    focusTracker.Tick(dt);
    if (GEngine && GEngine->graphics && WaterSurfaceManager::Exists())
        WaterSurfaceManager::GetInstance()->timeStep = dt;
    TickGlasses();
    gTickEntities.Clear();
    gTickParticles.Clear();
    // Collected before anything ticks, so an entity's Tick can link or unlink entities without
    // disturbing this walk. An entity linked during the ticks waits for the next frame.
    for (Entity* e = firstEntity; e; e = e->Next)
    {
        if (e->Flags & EntityFlagNoTick)
            continue;
        if (e->Kind == EntityKindParticleEffect)
            gTickParticles.Add(e);
        else
            gTickEntities.Add(e);
    }

    // Ended lives are gathered and handled after all the ticks, because EndLife can take an entity
    // out of the world.
    DynamicArray<Entity*> ended;
    for (int i = 0; i < gTickEntities.count; ++i)
    {
        Entity* e = gTickEntities.data[i];
        e->Tick(dt);
        if (e->parent && !e->parent->GetPO() && e->followParent && e->parentJoint != Entity::NoJoint)
            e->UpdateTransform(true);
        if (CountDown(e, dt))
            ended.Add(e);
    }
    // Effects tick after the other collected entities; those whose life ran out come back in
    // gEndedParticles.
    UpdateParticles();

    ended.Append(gEndedParticles);
    for (int i = 0; i < ended.count; ++i)
        EndLife(ended.data[i]);
    ended.Clear();
    gEndedParticles.Clear();

    if (deathZones.count > 0)
        TestDeathZones();

    blender.Tick(dt);
    sky.Tick(dt);

    // Done after the entity ticks, so the joint is read from the model's pose of this frame.
    if (IsCameraPinned() && GEngine && GEngine->graphics)
        if (View* view = GEngine->graphics->GetActiveView())
            MovePinnedCamera(view->camera, view->CameraOffset);
}

bool World::MovePinnedCamera(Camera& camera, const Vector& viewOffset)
{
    Model* model = pinnedModel && pinnedModel->Kind == EntityKindModel ? dynamic_cast<Model*>(pinnedModel) : nullptr;
    if (!model || pinnedJoint == -1)
        return false;
    const Vector anchor = model->GetJointTransform(pinnedJoint).GetRow(3);
    // The rows of the inverted view matrix are the camera's axes in the
    // world: right, up and the view direction.
    const Matrix toWorld = camera.GetViewMatrix().Inverse();
    Vector wanted = anchor + toWorld.GetRow(0) * pinOffset[0] + toWorld.GetRow(1) * pinOffset[1] +
                    toWorld.GetRow(2) * pinOffset[2] + camera.GetPositionDisp() + viewOffset;
    // The camera never looks at the model through a wall.
    HitData hit;
    // The trace runs from the wanted camera point towards the model, so a hit puts the camera on
    // the surface it met first.
    if (physicsWorld && physicsWorld->LineTraceFixedGeom(wanted, model->GetCenter(), hit))
        wanted = hit.point;
    // The base position is set so that the camera, with its displacement,
    // stands at the wanted point.
    camera.SetPosition(wanted - camera.GetPositionDisp());
    camera.InverseTransform();
    return true;
}

void World::UpdateParticles()
{
    for (int i = 0; i < gTickParticles.count; ++i)
    {
        Entity* e = gTickParticles.data[i];
        e->Tick(tickStep);
        if (CountDown(e, tickStep))
            gEndedParticles.Add(e);
    }
}

// Either retires the entity, hidden and without its physics object, or queues it for deletion.
void World::EndLife(Entity* e)
{
    if (e->Flags & EntityFlagKeepOnDeath)
    {
        e->RemovePhysicsObject();
        e->EnableDraw(false);
        // Back to no limit, so CountDown will not end it again if it is linked once more.
        e->timeToDie = -1.0f;
        RemoveEntity(e);
        return;
    }
    e->EnableShadow(false, false);
    // A life that ends at exactly zero can be reported again on the next tick, so the queue takes
    // each entity once.
    delayedDeletes.AddUnique(e);
}

Vector World::DeathZoneTestPoint(const Entity* e) const
{
    // A model its ragdoll drives is where its root joint lies.
    if (e->Kind == EntityKindModel)
    {
        Model* m = const_cast<Model*>(static_cast<const Model*>(e));
        if (m->IsRagdoll())
        {
            // A ragdoll without that joint falls back to its Position and does not try the physics
            // object.
            const int root = m->GetJointIndex("root");
            return root >= 0 ? m->GetJointTransform(root).GetRow(3) : e->Position;
        }
    }
    if (PhysicsObject* po = e->GetPO())
        return po->GetPosition();
    return e->Position;
}

void World::TestDeathZones()
{
    // Found first, reported after: the scripts' handler runs inside each
    // report and may delete entities or change the list.
    struct Report
    {
        Entity* entity;
        int32_t id;
        Vector point;
        String zone;
    };
    DynamicArray<Report> reports;
    for (Entity* e = firstEntity; e; e = e->Next)
    {
        if (!e->deathZoneTest)
            continue;
        const Vector p = DeathZoneTestPoint(e);
        // Tested one unit below the point: a y of 10 is tested at 9, while the report carries 10.
        char const* zone = InDeathZone(Vector(p.x, p.y - 1.0f, p.z));
        if (zone)
            reports.Add(Report{e, e->Id, p, String(zone)});
    }
    for (int i = 0; i < reports.count; ++i)
    {
        const Report& r = reports.data[i];
        // The id is looked up before the pointer is followed, since an earlier report's handler
        // may have deleted this entity. The handler may also have cleared the test.
        if (GetEntityByIndex(r.id) != r.entity || !r.entity->deathZoneTest)
            continue;
        // Cleared before the message, so a handler that sets the test again is not overruled.
        r.entity->deathZoneTest = false;
        GScript.QueueMessage("IN_DEATH_ZONE", "%e,%f,%f,%f,%s", r.entity, static_cast<double>(r.point.x),
                             static_cast<double>(r.point.y), static_cast<double>(r.point.z), r.zone.AsChar());
    }
}

void World::UpdateAllEntities()
{
    for (Entity* e = firstEntity; e; e = e->Next)
    {
        // Reset first, so that UpdateEntityEnv sets the ambient colour again.
        e->ambientInitialised = false;
        e->UpdateTransform(true);
        UpdateEntityEnv(e);
    }
    for (int i = 0; i < environments.count; ++i)
        if (environments.data[i])
            environments.data[i]->UpdateEntityBox();
}

// ---------------------------------------------------------------- switch zones

namespace
{
// Both texts may stand anywhere in the name, and case counts: switch name "gate" matches
// "antypswitch_gate" and also "antypswitch_gate2".
void SwitchAntiPortals(DynamicArray<AntiPortal*>& list, const String& switchName, bool enable)
{
    for (int i = 0; i < list.count; ++i)
    {
        AntiPortal* a = list.data[i];
        char const* name = a->GetName().AsChar();
        if (std::strstr(name, switchName.AsChar()) && std::strstr(name, "antypswitch"))
            a->Disabled = !enable;
    }
}
} // namespace

// Takes effect at the next TestSwitchZones, which then finds no zone and leaves the current one.
void World::UseSwitchZones(bool on) { switchZonesOff = !on; }

void World::TestSwitchZones(const Vector& point)
{
    int found = -1;
    if (!switchZonesOff)
        for (int i = 0; i < switchZones.count && found < 0; ++i)
            if (switchZones.data[i]->PointTest(point))
                found = i;
    // Anti-portals change only when the zone changes, so a state set elsewhere lasts while the
    // point stays put.
    if (found == currentSwitchZone)
        return;
    // The old zone is switched off before the new one is switched on, so an anti-portal that
    // matches both ends up enabled.
    if (currentSwitchZone >= 0 && currentSwitchZone < switchZones.count)
        SwitchAntiPortals(antiPortals, switchZones.data[currentSwitchZone]->GetSwitchZoneName(), false);
    if (found >= 0)
    {
        const String name = switchZones.data[found]->GetSwitchZoneName();
        SwitchAntiPortals(antiPortals, name, true);
        currentSwitchZoneName = name;
    }
    else
        currentSwitchZoneName = String("(none)");
    currentSwitchZone = found;
}
