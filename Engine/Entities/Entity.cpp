/*
 * Implements the common behaviour of scene objects: placing them in the world, tying them to
 * parents, and releasing what they own. The setters store local values and hand over to
 * UpdateTransform, which derives the world matrix and box, tells the shadow handle and the world,
 * and then descends to the children that follow. Parent and child point at each other, so
 * attaching and detaching change both sides together. Children are asked through OnUnregister
 * while their parent link still stands, and only then cut loose or deleted. Destruction and Reset
 * share ReleaseChildren and RemovePhysicsObject. Network, view and physics are reached through the
 * engine or the world, and are checked for null first.
 */
#include "Entities/Entity.h"
#include "Entities/Decal.h"
#include "Entities/ParticleEffect.h"
#include "Entities/Trail.h"
#include "Entities/Billboard.h"
#include "Entities/Sound.h"
#include "Entities/Environment.h"
#include "Entities/Light.h"
#include "Entities/Volume.h"
#include "Entities/WorldRegion.h"

#include "Entities/Models/Model.h"
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "Net/NetworkDevice2.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SphereTree.h"
#include "Render/Scene/View.h"
#include "Physics/Ragdoll.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Zone.h"

namespace
{
// A quaternion and its negation describe the same rotation, so (1, 0, 0, 0) equals (-1, 0, 0, 0)
// here. The comparison is exact, with no tolerance.
bool IsSameRotation(const Quaternion& a, const Quaternion& b)
{
    return (a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z) ||
           (a.w == -b.w && a.x == -b.x && a.y == -b.y && a.z == -b.z);
}

// The world that deletes children: the entity's own, else the engine's.
World* OwningWorld(const Entity* e)
{
    if (e->world)
        return e->world;
    return GEngine ? GEngine->world : nullptr;
}

// An entity with a reachable world is deleted through that world; plain delete is only for the
// case where neither the entity nor the engine has one.
void DeleteChild(Entity* child)
{
    if (World* w = OwningWorld(child))
        w->DeleteEntity(child);
    else
        delete child;
}

} // namespace

Entity::Entity(int32_t kind) : Kind(kind)
{
    // The world pointer is still null at this point, so this sets the transform without notifying
    // anything.
    SetIdentity();
}

Entity::~Entity()
{
    // The network must not keep a synchroniser of a deleted entity.
    if (GEngine && GEngine->network)
        GEngine->network->EntityGone(this);
    // The shadow casters' tree must not keep a handle on a deleted entity.
    if (shadowHandle)
        EnableShadow(false, false);
    delete[] synchroString;
    synchroString = nullptr;
    ReleaseChildren();
    // The parent calls OnUnregister on this entity, but the derived part is already destroyed, so
    // the base version runs and not an override.
    if (parent)
        parent->UnregisterChild(this);
    RemovePhysicsObject();
    delete ragdoll;
    // An environment must not keep a deleted member.
    if (environment)
        environment->RemoveEntity(this);
}

void Entity::ReleaseChildren()
{
    // A child deleted here unregisters itself from nothing: its parent link
    // is cleared first.
    DynamicArray<Entity*> list = children;
    // The loop below walks a copy and the member is emptied first, so callbacks and child
    // destructors cannot disturb the array being walked.
    children.Clear();
    for (int i = 0; i < list.count; ++i)
    {
        Entity* child = list.data[i];
        const bool mayDelete = child->OnUnregister();
        child->parent = nullptr;
        // Both OnUnregister and killByParent must agree to the deletion. Otherwise the child lives
        // on without a parent.
        if (mayDelete && child->killByParent)
            DeleteChild(child);
    }
}

void Entity::Tick(float dt)
{
    if (ambientBlendTime > 0.0f)
    {
        // The step is the share of the blend time that this tick covers: 0.05 s of a 0.5 s blend
        // adds 0.1, so ten such ticks add 1. The test above also keeps the division away from
        // zero.
        ambientStep = dt / ambientBlendTime;
        ambientBlend += ambientStep;
    }
}

void Entity::Reset()
{
    delete[] synchroString;
    synchroString = nullptr;
    ReleaseChildren();
    if (parent)
    {
        parent->UnregisterChild(this);
        parent = nullptr;
    }
    // A recycled entity is in no environment until the world places it
    // again (and then blends into the one it finds).
    if (environment)
        environment->RemoveEntity(this);
    environment = nullptr;
    RemovePhysicsObject();
    if (GEngine && GEngine->network)
        GEngine->network->EntityGone(this);
    // Written directly, because SetSynchroState would leave the value unchanged on a client and
    // report to the network again on a server.
    synchroState = 0;
    visibleFrame = 0;
    world = nullptr;
    // These links, and the zone links below, are only cleared; the neighbours are not patched. The
    // entity must therefore be out of those lists before Reset runs.
    Next = nullptr;
    PrevLink = nullptr;
    lightCount = 0;
    // Only the local position changes here. Scale, rotation, world matrix and boxes keep their
    // values until something sets or recomputes them.
    Position = Vector(0, 0, 0);
    timeToDie = -1.0f;
    deathZoneTest = false;
    fadeOutTime = 0.5f;
    viewDepth = 0.0f;
    demonic = false;
    EnableDraw(true);
    parentJoint = NoJoint;
    for (ZoneLink& link : zoneLinks)
        link = ZoneLink();
    followParent = true;
    killByParent = true;
    Id = 0;
}

void Entity::EnableDraw(bool on)
{
    if (on)
        Flags &= ~EntityFlagNoDraw;
    else
        Flags |= EntityFlagNoDraw;
}

void Entity::EnableAlwaysVisible(bool on)
{
    if (on)
        Flags |= EntityFlagAlwaysVisible;
    else
        Flags &= ~EntityFlagAlwaysVisible;
}

// ---------------------------------------------------------------- transform

void Entity::SetPosition(const Vector& p)
{
    if (p.x == Position.x && p.y == Position.y && p.z == Position.z)
        return;
    Position = p;
    UpdateTransform(true);
}

void Entity::SetOrientation(float yaw)
{
    // A turn about the Y axis by yaw radians, built from half angles: a yaw of pi / 2 gives about
    // (0.707, 0, -0.707, 0). It replaces the whole rotation, so earlier pitch and roll are lost.
    SetRotation(Quaternion(std::cos(yaw * 0.5f), 0.0f, -std::sin(yaw * 0.5f), 0.0f));
}

void Entity::SetRotation(const Quaternion& q)
{
    if (IsSameRotation(q, Rotation))
        return;
    Rotation = q;
    UpdateTransform(true);
}

void Entity::SetPositionAndRotation(const Vector& p, const Quaternion& q)
{
    if (p.x == Position.x && p.y == Position.y && p.z == Position.z && IsSameRotation(q, Rotation))
        return;
    Position = p;
    Rotation = q;
    UpdateTransform(true);
}

void Entity::SetScale(float s)
{
    // Unlike position and rotation, an equal scale is not filtered out, so each call updates the
    // whole subtree. Decal overrides this to store its decal scale only.
    Scale = s;
    UpdateTransform(true);
}

void Entity::SetObjectTransform(const Matrix& m)
{
    Position = Vector(m.m[3][0], m.m[3][1], m.m[3][2]);
    // The length of the first row stands for a uniform scale: a row of (0, 0, 2) gives 2. The
    // other rows are divided by the same number, so a matrix with unequal axis scales is not
    // reproduced.
    const float s = Vector(m.m[0][0], m.m[0][1], m.m[0][2]).Length();
    Scale = s;
    Matrix r = m;
    // A zero scale leaves the rows undivided, which avoids dividing by zero.
    if (s != 0.0f)
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                r.m[row][col] /= s;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    Rotation = Quaternion::FromMatrix(r);
    UpdateTransform(true);
}

void Entity::UpdateTransform(bool notifyWorld)
{
    Matrix scale;
    scale.SetScale(Scale);
    // Vectors are rows: scale applies first, then rotation, then the translation in row 3, and the
    // parent multiplies from the right. A local x of 1 under an unrotated parent at x = 10 with
    // scale 2 ends at 1 * 2 + 10 = 12.
    WorldMatrix = scale * Rotation.ToMatrix();
    WorldMatrix.m[3][0] = Position.x;
    WorldMatrix.m[3][1] = Position.y;
    WorldMatrix.m[3][2] = Position.z;
    WorldMatrix.m[3][3] = 1.0f;
    // A particle effect keeps its own matrix here even while it follows a parent.
    if (parent && followParent && Kind != EntityKindParticleEffect)
    {
        if (parentJoint != NoJoint && parent->Kind == EntityKindModel)
        {
            // Bringing the pose up to date may update this child first.
            const Matrix local = WorldMatrix;
            // This call can re-enter UpdateTransform and leave WorldMatrix already multiplied by
            // the joint. Multiplying the saved local matrix keeps the joint from being applied
            // twice.
            const Matrix joint = static_cast<Model*>(parent)->GetJointTransform(parentJoint);
            WorldMatrix = local * joint;
        }
        else
            WorldMatrix = WorldMatrix * parent->WorldMatrix;
    }
    // A default box has its minimum at FLT_MAX and its maximum at -FLT_MAX. Such numbers could
    // overflow in the transform, so only a box with ordered corners goes through it.
    if (LocalBox.min.x <= LocalBox.max.x && LocalBox.min.y <= LocalBox.max.y && LocalBox.min.z <= LocalBox.max.z)
        WorldBox = TransformBox(LocalBox, WorldMatrix);
    else
        WorldBox = LocalBox; // an empty box stays empty
    if (shadowHandle)
        shadowHandle->UpdatePosition();
    if (notifyWorld && world)
        world->UpdateEntity(this);
    // Children come last because they multiply by the matrix just finished. They notify the world
    // even if this call was told not to.
    for (int i = 0; i < children.count; ++i)
        if (children.data[i]->followParent)
            children.data[i]->UpdateTransform(true);
}

float Entity::GetWorldScale() const
{
    // Scales multiply up the chain while each link follows: 2 under a parent of 3 gives 6.
    // Particle effects are included, although their world matrix leaves the parent out.
    if (parent && followParent)
        return Scale * parent->GetWorldScale();
    return Scale;
}

Vector Entity::GetCenter() const
{
    return Vector((WorldBox.min.x + WorldBox.max.x) * 0.5f, (WorldBox.min.y + WorldBox.max.y) * 0.5f,
                  (WorldBox.min.z + WorldBox.max.z) * 0.5f);
}

float Entity::GetOrientation() const
{
    const Matrix r = Rotation.ToMatrix();
    // Rows 2 and 3 added together are the image of the point (0, 0, 1). The angle is measured from
    // +Z towards +X in radians, and uses the local rotation without the parent's.
    return std::atan2(r.m[2][0] + r.m[3][0], r.m[2][2] + r.m[3][2]);
}

void Entity::SetIdentity()
{
    Scale = 1.0f;
    Rotation = Quaternion(1, 0, 0, 0);
    Position = Vector(0, 0, 0);
    // The matrix is set outright, without the parent's transform, and neither the boxes nor the
    // children are recomputed here.
    WorldMatrix = GIdentityMatrix;
    if (world)
        world->UpdateEntity(this);
}

Quaternion Entity::GetWorldRotation() const
{
    Matrix r = WorldMatrix;
    r.m[3][0] = r.m[3][1] = r.m[3][2] = 0.0f;
    // The rows still carry the scale of the entity and its parents, which has to go before a
    // quaternion can be taken from them.
    r.Orthonormalize();
    return Quaternion::FromMatrix(r);
}

namespace
{
View* ActiveView() { return GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr; }
} // namespace

float Entity::GetCamDistance() const
{
    View* view = ActiveView();
    return view ? (GetCenter() - view->camera.Position).Length() : 0.0f;
}

const Entity::ScreenRect& Entity::GetScreenRect(const Matrix& m, int frame)
{
    // The cache is keyed by frame number alone. The matrix is not compared, so callers within one
    // frame must pass the same one.
    if (frame != -1 && frame == screenRect.frame)
        return screenRect;
    screenRect = ScreenRect();
    screenRect.frame = frame == -1 ? 0 : frame;
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three bits of the corner number choose minimum or maximum per axis: corner 5 (binary
        // 101) takes maximum x, minimum y and maximum z.
        const float x = (corner & 1) ? WorldBox.max.x : WorldBox.min.x;
        const float y = (corner & 2) ? WorldBox.max.y : WorldBox.min.y;
        const float z = (corner & 4) ? WorldBox.max.z : WorldBox.min.z;
        const float w = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
        const float sx = (x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0]) / w;
        const float sy = (x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1]) / w;
        if (sx < screenRect.minX) screenRect.minX = sx;
        if (sy < screenRect.minY) screenRect.minY = sy;
        if (sx > screenRect.maxX) screenRect.maxX = sx;
        if (sy > screenRect.maxY) screenRect.maxY = sy;
    }
    // An off-screen rectangle is returned unclamped so that it stays recognisable: 1.2 to 1.5
    // would otherwise shrink to 1 to 1 at the edge. One from -1.4 to 0.3 overlaps the screen and
    // becomes -1 to 0.3.
    if (screenRect.minX > 1.0f || screenRect.maxX < -1.0f || screenRect.minY > 1.0f || screenRect.maxY < -1.0f)
        return screenRect;
    for (float* v : {&screenRect.minX, &screenRect.minY, &screenRect.maxX, &screenRect.maxY})
        *v = *v < -1.0f ? -1.0f : (*v > 1.0f ? 1.0f : *v);
    return screenRect;
}

void Entity::EnableShadow(bool cast, bool alphaTest)
{
    castShadow = cast;
    shadowAlphaTest = alphaTest;
    // Only switching off touches the handle, and the tree destroys it. Switching on just records
    // the settings.
    if (!cast && shadowHandle)
    {
        View* view = ActiveView();
        if (view && view->sphereTree)
            view->sphereTree->DestroyHandle(shadowHandle);
        shadowHandle = nullptr;
    }
}

void Entity::SetSynchroState(uint8_t state, uint8_t, uint16_t, uint8_t)
{
    if (state == synchroState)
        return;
    if (NetworkDevice2* net = GEngine ? GEngine->network : nullptr)
    {
        // On a client the request is dropped and the old state stays. Without a network device the
        // state is simply stored.
        if (!net->IsServer())
            return;
        net->SetSynchroState(this, state);
    }
    synchroState = state;
}

WorldMesh* Entity::AsMesh()
{
    // The cast relies on Kind alone, with no run-time type check, so Kind must match the object's
    // real class. The same holds for the casts below.
    return Kind == EntityKindWorldMesh ? static_cast<WorldMesh*>(this) : nullptr;
}

Light* Entity::AsLight() { return Kind == EntityKindLight ? static_cast<Light*>(this) : nullptr; }
Model* Entity::AsModel() { return Kind == EntityKindModel ? static_cast<Model*>(this) : nullptr; }
WorldRegion* Entity::AsRegion() { return Kind == EntityKindRegion ? static_cast<WorldRegion*>(this) : nullptr; }
Decal* Entity::AsDecal() { return Kind == EntityKindDecal ? static_cast<Decal*>(this) : nullptr; }
Sound* Entity::AsSound() { return Kind == EntityKindSound ? static_cast<Sound*>(this) : nullptr; }
Billboard* Entity::AsBillboard()
{
    return Kind == EntityKindBillboard ? static_cast<Billboard*>(this) : nullptr;
}
Trail* Entity::AsTrail() { return Kind == EntityKindTrail ? static_cast<Trail*>(this) : nullptr; }
ParticleEffect* Entity::AsParticleFx()
{
    return Kind == EntityKindParticleEffect ? static_cast<ParticleEffect*>(this) : nullptr;
}
Volume* Entity::AsVolume() { return Kind == EntityKindVolume ? static_cast<Volume*>(this) : nullptr; }
Environment* Entity::AsEnvironment()
{
    return Kind == EntityKindEnvironment ? static_cast<Environment*>(this) : nullptr;
}

bool Entity::SeesPoint(const Vector& point) const
{
    PhysicsObject* po = GetPO();
    // The physics world comes from the entity's own world, not the engine's, so an entity outside
    // a world sees nothing.
    PhysicsWorld* physics = world ? world->physicsWorld : nullptr;
    Vector p = point;
    return po && physics && physics->CalculatePawnToPointVisibility(po, p);
}

void Entity::RenderBoundingBox(int colour)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!g || !g->device)
        return;
    // The world box is already in world space, so the device must not transform it again.
    g->device->SetWorldMatrix(&GIdentityMatrix);
    g->lineRender.DrawBox(WorldBox, uint32_t(colour));
}

void Entity::RenderLocalBoundingBox(int colour)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!g || !g->device)
        return;
    g->device->SetWorldMatrix(&WorldMatrix);
    g->lineRender.DrawBox(LocalBox, uint32_t(colour));
    // The local box needed the entity's matrix; identity is put back so that later drawing does
    // not inherit it.
    g->device->SetWorldMatrix(&GIdentityMatrix);
}

bool Entity::SeesEntity(const Entity& other) const
{
    PhysicsObject* po = GetPO();
    PhysicsObject* target = other.GetPO();
    PhysicsWorld* physics = world ? world->physicsWorld : nullptr;
    return po && target && physics && physics->CalculatePawnToEntityVisibility(po, target);
}

// ---------------------------------------------------------------- children

void Entity::RegisterChild(Entity* child, bool follow, uint8_t joint)
{
    if (!child)
        return;
    // The walk starts at this entity and climbs to the root, refusing the entity itself and any of
    // its ancestors. If A is the parent of B, attaching A to B stops at A; a loop would make
    // UpdateTransform recurse without end.
    for (Entity* e = this; e; e = e->parent)
        if (e == child)
            return;
    // Leaving the old parent first keeps the child in one list only. This also happens when it is
    // attached again to the same parent.
    if (child->parent)
        child->parent->UnregisterChild(child);
    child->parent = this;
    child->followParent = follow;
    child->parentJoint = joint;
    children.Add(child);
}

void Entity::UnregisterChild(Entity* child)
{
    const int i = children.Find(child);
    if (i < 0)
        return;
    // The answer is ignored because nothing is deleted here.
    child->OnUnregister();
    child->parent = nullptr;
    children.Remove(i);
}

void Entity::UnregisterAllChildren(int kind)
{
    for (int i = 0; i < children.count;)
    {
        Entity* child = children.data[i];
        if (kind != -1 && child->Kind != kind)
        {
            ++i;
            continue;
        }
        child->OnUnregister();
        child->parent = nullptr;
        // The index does not advance after a removal, since another child may now occupy this
        // slot. A kind of -1 matches all children.
        children.FastRemove(i);
    }
}

void Entity::KillAllChildren(int kind)
{
    for (int i = 0; i < children.count;)
    {
        Entity* child = children.data[i];
        if (kind != -1 && child->Kind != kind)
        {
            ++i;
            continue;
        }
        const bool mayDelete = child->OnUnregister();
        // The link and the list entry go before the deletion, so the child's destructor does not
        // call back into this list.
        child->parent = nullptr;
        children.FastRemove(i);
        if (mayDelete && child->killByParent)
            DeleteChild(child);
    }
}

bool Entity::KillAllChildrenByName(char const* name)
{
    // A null name counts as empty and so matches children whose name or resource name is empty.
    const String wanted(name ? name : "");
    bool removed = false;
    for (int i = 0; i < children.count;)
    {
        Entity* child = children.data[i];
        // The name, failing that the resource name (an empty one matches "").
        auto matches = [&](const String& s) {
            return String(s.Len() ? s.AsChar() : "").EqualsNoCase(String(wanted.Len() ? wanted.AsChar() : ""));
        };
        if (!matches(child->GetName()) && !matches(child->ResourceName))
        {
            ++i;
            continue;
        }
        const bool mayDelete = child->OnUnregister();
        child->parent = nullptr;
        children.FastRemove(i);
        // Reports a match even if the child was only detached and not deleted.
        removed = true;
        if (mayDelete && child->killByParent)
            DeleteChild(child);
    }
    return removed;
}

Entity* Entity::GetChildByName(char const* name) const
{
    const String wanted(name);
    for (int i = 0; i < children.count; ++i)
        if (children.data[i]->GetName() == wanted || children.data[i]->ResourceName == wanted)
            return children.data[i];
    return nullptr;
}

// ---------------------------------------------------------------- physics

// The body is made by the current world's physics; without one nothing is
// made and the current body stays.
PhysicsObject* Entity::CreatePhysicsObject(int type, float scale, int group, bool outsideWorld)
{
    World* w = GEngine ? GEngine->world : nullptr;
    PhysicsWorld* physics = w ? w->physicsWorld : nullptr;
    if (!physics)
        return nullptr;
    // Only the current slot is replaced, and pointers to its old body are invalid from here on.
    // The new body starts at the local position and rotation, without the parent's transform.
    delete PO[CurrentPO];
    PO[CurrentPO] = physics->CreatePhysicsObject(Position, Rotation, (unsigned long)type, this, scale, group,
                                                 outsideWorld);
    return PO[CurrentPO];
}

void Entity::SwitchPO(int index)
{
    // Any index but 0 selects the second body, so 5 acts as 1. Only the position is carried
    // across, not the rotation.
    CurrentPO = index != 0 ? 1 : 0;
    PhysicsObject* current = PO[CurrentPO];
    PhysicsObject* other = PO[1 - CurrentPO];
    if (current && other)
        current->SetPosition(other->GetPosition(), false);
}

void Entity::RemovePhysicsObject()
{
    // Each body is made current before it is deleted. The last switch leaves slot 0 selected,
    // ready for a new body.
    SwitchPO(0);
    delete PO[0];
    PO[0] = nullptr;
    SwitchPO(1);
    delete PO[1];
    PO[1] = nullptr;
    SwitchPO(0);
}

void Entity::SetSynchroString(char const* text)
{
    delete[] synchroString;
    synchroString = nullptr;
    if (text)
    {
        // One byte more than the length keeps the terminator: a text of 4 characters takes 5
        // bytes. The entity holds its own copy, and null just clears the old one.
        const size_t n = std::strlen(text) + 1;
        synchroString = new char[n];
        std::memcpy(synchroString, text, n);
    }
}
