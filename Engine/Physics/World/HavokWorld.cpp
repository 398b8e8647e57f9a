/*
 * Sets up and tears down the physics world with its listeners, and does the removals that wait
 * until after a step. Bodies due to go are collected in lists; StepKit and HandleBodiesToRemove
 * swap such a list out before working through it, so entries added meanwhile wait for the next
 * call. Records of active meshes leave by a swap with the last one, so a loop over them must look
 * at the same index again.
 */
#include "Physics/World/HavokWorld.h"

#include "Entities/Entity.h"
#include "Physics/Collision/Regions.h"
#include "Physics/Events/PhysicsEvents.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Ragdolls/BodyDescription.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/CollisionGroups.h"
#include "Physics/World/FastBodyGuard.h"
#include "World/World.h"

HavokWorld::HavokWorld(PhysicsEngine* e, float lowPeriod, float moveSqLimit) : engine(e)
{
    kit::WorldDesc desc;
    desc.gravity = kit::Vec3{0, -9.8f, 0};
    desc.extent = 1500.0f;
    kitWorld = kit::CreateWorld(desc);
    // The engine holds gravity as a positive downward amount, hence the sign; without an engine
    // the default from the description stays.
    if (engine)
        kit::SetGravity(kitWorld, kit::Vec3{0, -engine->GlobalData.Gravity, 0});
    fastBodyGuard = new FastBodyGuard(15.0f);
    kit::AddWorldListener(kitWorld, fastBodyGuard);
    uint32_t rows[32];
    BuildCollisionMatrix(rows);
    kit::SetGroupMatrix(kitWorld, rows);
    border = new WorldBorder(this);
    kit::SetBorderListener(kitWorld, border);
    deactivator = new BodyDeactivator(lowPeriod, moveSqLimit);
    autoDeleteListener = new AutoDeleteListener;
    breakageListener = new BreakageListener(this);
}

// Tears down in order of dependence: ragdolls and objects first, then level bodies, then the
// shapes, the listeners, and the kit world last, as the earlier steps still work on it.
HavokWorld::~HavokWorld()
{
    // Ragdolls still held by their models lose their bodies; the handles
    // stay with the models, invalid.
    while (!ragdolls.empty())
    {
        HavokRagdoll* r = ragdolls.back();
        r->Destroy(false);
        // The loop ends only because destroying a ragdoll also takes it out of the list. The
        // object loop below relies on the same of both Detach and delete.
        delete r;
    }
    for (BodyDescription* d : bodyDescriptions)
        delete d;
    bodyDescriptions.clear();
    delete deactivator;
    deactivator = nullptr;
    activeMeshes.clear();
    activeMeshObjects.clear();
    // An object an entity still holds loses its body and stays with the
    // entity, which deletes it; any other object is deleted here.
    while (!allObjects.empty())
    {
        PhysicsObject* po = allObjects.back();
        Entity* e = po->GetEntity();
        if (e && (e->PO[0] == po || e->PO[1] == po))
            po->Detach();
        else
            delete po;
    }
    physicsObjects.clear();
    for (CollisionEventListener* l : glassListeners)
        delete l;
    glassListeners.clear();
    for (kit::Body* b : staticMeshes)
        DeleteKitBody(b);
    staticMeshes.clear();
    for (auto& [body, trigger] : regions)
    {
        // Unhooked before the trigger is deleted, so that the body never points at a dead
        // listener.
        kit::SetTriggerListener(body, nullptr);
        delete trigger;
        DeleteKitBody(body);
    }
    regions.clear();
    for (kit::Shape* s : levelShapes)
        kit::Release(s);
    levelShapes.clear();
    sceneVertices.clear();
    sceneTriangles.clear();
    delete autoDeleteListener;
    delete breakageListener;
    kit::SetBorderListener(kitWorld, nullptr);
    delete border;
    kit::RemoveWorldListener(kitWorld, fastBodyGuard);
    delete fastBodyGuard;
    fastBodyGuard = nullptr;
    kit::DestroyWorld(kitWorld);
}

void HavokWorld::StepKit(float dt)
{
    {
        // The inner block ends the scope before the broken static meshes are removed below.
        PhysicsStepScope scope;
        kit::Step(kitWorld, dt);
    }
    std::vector<kit::Body*> broken;
    broken.swap(staticMeshesToRemove);
    for (kit::Body* b : broken)
        if (kit::GetWorld(b))
            kit::RemoveBody(kit::GetWorld(b), b);
}

void HavokWorld::HandleBodiesToRemove(bool onlyEmpty)
{
    std::vector<kit::Body*> list;
    list.swap(bodiesToRemove);
    // The list has already been swapped out, so onlyEmpty forgets the waiting bodies without
    // touching them.
    if (onlyEmpty)
        return;
    for (kit::Body* b : list)
    {
        Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1));
        if (e)
            e->Flags |= 0x40;
        // Only the low five bits change, so the system group survives: 0x00030015 becomes
        // 0x00030007.
        kit::SetFilter(b, (kit::GetFilter(b) & ~31u) | 7u);
        if (!kit::GetWorld(b))
            continue;
        PhysicsObject* po = e ? e->GetPO() : nullptr;
        // A body that belongs to the entity's current object is switched off through that object;
        // any other is taken out of the world directly.
        if (po && po->havokObject->body == b)
            po->Enable(false);
        else
            kit::RemoveBody(kit::GetWorld(b), b);
    }
}

void HavokWorld::ActiveMeshCountdown(float& timer, float dt, World* level)
{
    if (timer > 1.0f)
    {
        for (size_t i = 0; i < activeMeshes.size();)
        {
            ActiveMesh& m = activeMeshes[i];
            // A negative time means the mesh is not to be removed by the countdown.
            if (m.timeToRemove >= 0.0f)
            {
                m.timeToRemove -= dt;
                if (m.timeToRemove <= 0.0f)
                {
                    RemoveActiveMesh(i, level);
                    // Another record has moved to i, so i must not advance.
                    continue;
                }
            }
            ++i;
        }
        timer = 0.0f;
    }
    else
        timer += dt;
}

// Takes a record and what belongs to it out of the world. A position past the end is ignored.
void HavokWorld::RemoveActiveMesh(size_t position, World* level)
{
    if (position >= activeMeshes.size())
        return;
    ActiveMesh& m = activeMeshes[position];
    if (m.staticBody && kit::GetWorld(m.staticBody))
        kit::RemoveBody(kit::GetWorld(m.staticBody), m.staticBody);
    if (m.object)
    {
        // The mesh's slot is cleared before the object is deleted, so the mesh never holds a
        // dangling pointer.
        if (m.mesh && m.mesh->GetPO() == m.object)
            m.mesh->PO[m.mesh->CurrentPO] = nullptr;
        delete m.object;
    }
    else
    {
        // The pieces of a breakable mesh that never broke go with it: the
        // level deletes them (and their physics objects), so that no later
        // save lists them. A world of no level has no pieces of its own.
        std::vector<Entity*> pieces;
        pieces.swap(m.fragments);
        if (level)
            for (Entity* piece : pieces)
                level->DeleteEntity(piece);
    }
    if (m.mesh)
    {
        m.mesh->PO[m.mesh->CurrentPO] = nullptr;
        m.mesh->Flags |= 0x40;
        // Only direct children get the flag; deeper ones are not visited.
        for (int k = 0; k < m.mesh->children.count; ++k)
            if (Entity* child = m.mesh->children.data[k])
                child->Flags |= 0x40;
    }
    activeMeshes[position] = std::move(activeMeshes.back());
    activeMeshes.pop_back();
}
