// Breaking things: items exploding into the pieces of a package, damaged
// meshes swapped in, gibs replacing models; and the level's mesh groups
// shown, hidden, re-collided and removed together.
#include <cstring>

#include "Core/Math/Random.h"
#include "Core/Object/ObjectPackage.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
// 0 .. 1 from the engine's 15-bit generator.
float Random01() { return float(GRand()) / 32767.0f; }

// Also the gate for the group functions further down: a null entity, one without a body and one
// whose body is switched off all count as not there.
bool HasEnabledBody(const Entity* e)
{
    const PhysicsObject* po = e ? e->GetPO() : nullptr;
    return po && po->IsEnabled();
}
} // namespace

// Returns the id of the piece called wantedPiece, or 0 when no such piece was kept. The item
// itself is neither disabled nor deleted here.
int World::ExplodeItem(Entity* item, char const* package, float strength, float radius, float lifetime,
                       float scaleFactor, bool firstFlag, char const* wantedPiece, const Vector& centreOffset,
                       bool secondFlag)
{
    // The pieces take their motion and density from the item's body: an
    // item without one cannot explode.
    PhysicsObject* itemBody = item ? item->GetPO() : nullptr;
    if (!itemBody || !package)
        return 0;
    const float scale = item->Scale * scaleFactor;
    const Vector velocity = itemBody->GetVel(), spin = itemBody->GetAngularVel();
    // The ratio makes the pieces as heavy for their size as the item. An item of mass 30 and
    // volume mass 20 gives 1.5, so a piece of volume mass 4 weighs 6. A volume mass of zero falls
    // back to 1 instead of dividing by it.
    const float mass = itemBody->GetMass(), volumeMass = itemBody->GetVolumeMass();
    const float density = volumeMass != 0.0f ? mass / volumeMass : 1.0f;

    // Without the package the count is 0: no piece is made, yet lastExploded is still emptied.
    ObjectPackage* objects = GEngine && GEngine->meshPackageCache ? GEngine->meshPackageCache->Get(package) : nullptr;
    lastExploded.Clear();
    DynamicArray<PhysicsObject*> bodies;
    int result = 0;
    const int count = objects ? objects->GetInstanceNum() : 0;
    for (int i = 0; i < count; ++i)
    {
        const String name = objects->GetObjectName(i);
        // Matches anywhere in the name and is case sensitive.
        if (std::strstr(name.AsChar(), "proxy"))
            continue;
        Entity* piece = CreateEntity(EntityKindWorldMesh, package, name.AsChar(), scale, false, -1);
        if (!piece)
            continue;
        if (WorldMesh* m = piece->AsMesh())
            m->SetupFlags();
        // ReleaseWithoutMap finds what to delete by this flag.
        piece->Flags |= EntityFlagRunTime;
        piece->SetPositionAndRotation(item->Position, item->Rotation);
        AddEntity(piece);
        // secondFlag alone picks 8 over 7, while either flag turns the -1 into 26: firstFlag by
        // itself gives 7 and 26.
        PhysicsObject* body =
            piece->CreatePhysicsObject(secondFlag ? 8 : 7, scale, (firstFlag || secondFlag) ? 26 : -1, false);
        // With a lifetime of zero each piece goes again as soon as it is made, pinned ones too, so
        // the result is 0 and lastExploded stays empty.
        if (!body || lifetime == 0.0f)
        {
            DeleteEntity(piece);
            continue;
        }
        body->SetMass(body->GetVolumeMass() * density);
        body->Activate(true);
        body->SetVel(velocity);
        body->SetAngularVel(spin);
        body->SetFriction(1.0f);
        bodies.Add(body);
        body->SetHardDeactivator();
        // The others get the lifetime plus up to 3: for a lifetime of 5 they die between 5 and 8,
        // so they do not vanish all at once.
        if (std::strstr(name.AsChar(), "pinned"))
            body->SetPinned(true); // and lives on
        else
            piece->timeToDie = lifetime + 3.0f * (1.0f - Random01());
        // When several kept pieces bear the name, the last one wins.
        if (wantedPiece && name == String(wantedPiece))
            result = piece->Id;
        lastExploded.Add(piece->Id);
    }
    // Needs the finished list, so it follows the loop. The offset is added as given, not turned
    // with the item's rotation.
    const Vector centre = itemBody->GetCenterOfMass() + centreOffset;
    PhysicsWorld::SelfExplosion(centre, strength, radius, bodies);
    return result;
}

// Puts a new mesh in the item's place and hands the item's motion on to it. Until the new mesh is
// known to be good the item is left untouched, so a null result means nothing was swapped.
WorldMesh* World::DamageItem(WorldMesh* item, char const* package, char const* meshName)
{
    if (!item || !package || !meshName)
        return nullptr;
    const float scale = item->Scale;
    PhysicsObject* old = item->GetPO();
    const Vector velocity = old ? old->GetVel() : Vector(0, 0, 0), spin = old ? old->GetAngularVel() : Vector(0, 0, 0);
    Entity* made = CreateEntity(EntityKindWorldMesh, package, meshName, scale, false, -1);
    WorldMesh* mesh = made ? made->AsMesh() : nullptr;
    if (!mesh)
    {
        if (made)
            DeleteEntity(made);
        return nullptr;
    }
    mesh->LocalBox.Reset();
    mesh->Flags |= EntityFlagRunTime;
    mesh->SetPositionAndRotation(item->Position, item->Rotation);
    item->EnableShadow(false, false);
    // The item outlives this call, which keeps old valid for the next step. Its body must be off
    // before the new one is made, or two bodies would share the same spot.
    DeleteEntityDelayed(item);
    if (old)
        old->Enable(false);
    AddEntity(mesh);
    // A mesh that gets no body is still returned; it just takes over no motion.
    if (PhysicsObject* body = mesh->CreatePhysicsObject(4, scale, -1, false))
    {
        body->Activate(true);
        body->SetVel(velocity);
        body->SetAngularVel(spin);
        body->SetHardDeactivator();
    }
    mesh->RecomputeBox();
    mesh->LocalBox = mesh->WorldBox;
    return mesh;
}

// The unnamed parameters have no effect. The motion is read before the model's body is disabled,
// and no call here deletes the model.
Model* World::GibModel(Model* model, char const* gibName, float, float, Entity*, int, int ragdollArgument,
                       char const* jointName)
{
    if (!model || !model->mesh || !gibName)
        return nullptr;
    const float scale = model->mesh->scale;
    // The gib flies on as the body flew: the model's physics body, else the
    // named joint of its simulated ragdoll.
    Vector velocity(0, 0, 0), spin(0, 0, 0);
    PhysicsObject* body = model->GetPO();
    if (body)
    {
        velocity = body->GetVel();
        spin = body->GetAngularVel();
    }
    else if (Ragdoll* r = model->GetRagdoll(); r && jointName && *jointName && r->IsActive())
    {
        const int joint = model->GetJointIndex(jointName);
        // An unknown joint name leaves both velocities at zero.
        if (joint >= 0)
        {
            velocity = r->Joint_GetLinearVelocity(joint);
            spin = r->Joint_GetAngularVelocity(joint);
        }
    }
    const Vector position = model->Position;
    const Quaternion rotation = model->Rotation;
    if (body)
        body->Enable(false);
    Entity* made = CreateEntity(EntityKindModel, gibName, "", scale, false, -1);
    // The kind is tested first because a static_cast checks nothing itself.
    Model* gib = made && made->Kind == EntityKindModel ? static_cast<Model*>(made) : nullptr;
    if (!gib)
    {
        if (made)
            DeleteEntity(made);
        return nullptr;
    }
    gib->SetPositionAndRotation(position, rotation);
    AddEntity(gib);
    model->SetupGib(gib);
    gib->ragdollEnabled = 1;
    Ragdoll* r = gib->GetRagdoll();
    if (!r)
    {
        // A gib without a ragdoll would stand frozen: it goes at the end of
        // the frame.
        DeleteEntityDelayed(gib);
        return nullptr;
    }
    r->Activate(gib->frameMatrices, ragdollArgument);
    gib->ActivateAnimation(0, false, 1.0f, 0.5f, 0.0f, false);
    // A fixed box, 84 units along each axis, whatever the scale.
    gib->LocalBox = BoundingBox(Vector(-42, -42, -42), Vector(42, 42, 42));
    gib->UpdateTransform(true);
    r->SetVelocities(velocity, spin);
    return gib;
}

// ---------------------------------------------------------------- mesh groups

void World::MeshesActiveGroupEnableDraw(uint8_t group, bool on)
{
    // Slots of the list can be null. Only listed meshes are reached, not others in the entity
    // chain.
    for (int i = 0; i < meshes.count; ++i)
        if (meshes[i] && meshes[i]->activeGroup == group)
            meshes[i]->EnableDraw(on);
}

void World::MeshesActiveGroupSetCollisionGroup(uint8_t group, int collisionGroup)
{
    // The physics world's own active meshes of the group are its part.
    for (Entity* e = firstEntity; e; e = e->Next)
    {
        WorldMesh* m = e->AsMesh();
        // Unlike the two functions below, this one also changes bodies that are disabled.
        if (m && m->activeGroup == group && m->GetPO())
            m->GetPO()->SetCollisionGroup(collisionGroup);
    }
}

void World::MeshesActiveGroupSetTimeToRemove(uint8_t group, float time, float spread)
{
    auto give = [&](Entity* e) {
        WorldMesh* m = e ? e->AsMesh() : nullptr;
        if (!m || m->activeGroup != group || !HasEnabledBody(m))
            return;
        // With time 10 and spread 4 the offset is 0 to 4, and an even or odd draw takes it off or
        // adds it, so the mesh dies between 6 and 14.
        const float e1 = Random01() * spread;
        m->Flags |= EntityFlagKeepOnDeath;
        m->timeToDie = (GRand() % 2 == 0) ? time - e1 : time + e1;
    };
    for (Entity* e = firstEntity; e; e = e->Next)
        give(e);
    // Meshes of this world had their turn in the chain above; taking them again would draw a
    // second time over the first. Null slots pass the test but give ignores them.
    for (int i = 0; i < meshes.count; ++i)
        if (!meshes[i] || meshes[i]->world != this)
            give(meshes[i]);
}

void World::MeshesActiveGroupRemove(uint8_t group)
{
    auto strip = [](WorldMesh* m) {
        m->RemovePhysicsObject();
        m->EnableDraw(false);
        // Replaces a time handed out by MeshesActiveGroupSetTimeToRemove.
        m->timeToDie = -1.0f;
    };
    // Collected first, since removing an entity during the walk would change the chain being
    // followed.
    DynamicArray<Entity*> collected;
    for (Entity* e = firstEntity; e; e = e->Next)
    {
        WorldMesh* m = e->AsMesh();
        if (m && m->activeGroup == group && HasEnabledBody(m))
        {
            strip(m);
            collected.Add(m);
        }
    }
    for (int i = 0; i < collected.count; ++i)
        RemoveEntity(collected[i]);
    // Reaches listed meshes outside the entity chain. They are taken out of the world but not
    // deleted, and keep their slots.
    for (int i = 0; i < meshes.count; ++i)
    {
        WorldMesh* m = meshes[i];
        if (m && m->activeGroup == group && HasEnabledBody(m))
        {
            strip(m);
            RemoveEntity(m);
        }
    }
}

void World::MeshesSetDefaultCubeMaps(const String& texture)
{
    // Without graphics not even the texture name changes, unlike in MeshesSetDefaultNormalMaps.
    if (!GEngine || !GEngine->graphics)
        return;
    for (int i = 0; i < meshes.count; ++i)
        if (meshes[i])
        {
            meshes[i]->SetTextureName(4, texture);
            meshes[i]->ReloadTextures(WorldMesh::TexCubeMap);
        }
}

void World::MeshesSetDefaultNormalMaps(const String& texture)
{
    // The name is set either way; only the reload needs graphics.
    const bool device = GEngine && GEngine->graphics;
    for (int i = 0; i < meshes.count; ++i)
        if (meshes[i])
        {
            meshes[i]->SetTextureName(2, texture);
            if (device)
                meshes[i]->ReloadTextures(WorldMesh::TexNormalMap);
        }
}
