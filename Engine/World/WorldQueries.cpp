// What the world answers about places: zones, death zones, ladders, ice,
// picking entities on screen, and the volumes scripts switch by name.
#include <cmath>

#include "Entities/Environment.h"
#include "Physics/HitData.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
// Names compare byte for byte; an empty or missing name never matches, so
// unnamed portals, anti-portals and ladders cannot be reached by name.
bool Named(const Object* o, char const* name) { return name && *name && o->GetName() == String(name); }
} // namespace

// Takes, on each axis where the origin lies outside the box, the face the ray could enter through,
// keeps the entry reached last, and checks that point on the other two axes. The direction need
// not have unit length. From (0,0,0) with a box from (2,-1,-1) to (4,1,1), direction (1,0.25,0)
// reaches x = 2 at t = 2 with y = 0.5 and hits; direction (1,1,0) gets there with y = 2 and
// misses.
bool RayHitsBox(const Vector& o, const Vector& d, const Vector& min, const Vector& max)
{
    const float origin[3] = {o.x, o.y, o.z}, dir[3] = {d.x, d.y, d.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    float candidate[3] = {0, 0, 0};
    bool between[3] = {false, false, false};
    bool inside = true;
    for (int i = 0; i < 3; ++i)
    {
        if (origin[i] < lo[i])
            candidate[i] = lo[i], inside = false;
        else if (origin[i] > hi[i])
            candidate[i] = hi[i], inside = false;
        else
            between[i] = true;
    }
    if (inside)
        return true;
    float t[3];
    // -1 marks an axis that cannot give the entry face: the origin is already between its two
    // planes, or the ray runs parallel to them. The zero test also keeps the division defined.
    for (int i = 0; i < 3; ++i)
        t[i] = (!between[i] && dir[i] != 0.0f) ? (candidate[i] - origin[i]) / dir[i] : -1.0f;
    int axis = t[1] > t[0] ? 1 : 0;
    if (t[2] > t[axis])
        axis = 2;
    if (t[axis] < 0.0f)
        return false;
    for (int i = 0; i < 3; ++i)
    {
        if (i == axis)
            continue;
        const float hit = origin[i] + dir[i] * t[axis];
        if (hit < lo[i] || hit > hi[i])
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- points

int World::FindZone(const Vector& p) const
{
    // Where zones overlap, the first in list order wins.
    for (int i = 0; i < zones.count; ++i)
        if (zones.data[i]->PointTest(p))
            return i;
    return -1;
}

char const* World::InDeathZone(const Vector& p) const
{
    for (int i = 0; i < deathZones.count; ++i)
    {
        const Zone* z = deathZones.data[i];
        // An unnamed zone gives an empty string, because null already means that no enabled death
        // zone holds the point.
        if (z->IsEnabled() && z->PointTest(p))
            return z->GetName().Len() > 0 ? z->GetName().AsChar() : "";
    }
    return nullptr;
}

bool World::NearLadder(const Vector& p) const
{
    for (int i = 0; i < ladderZones.count; ++i)
        if (ladderZones.data[i]->IsEnabled() && ladderZones.data[i]->PointTest(p))
            return true;
    return false;
}

bool World::OnIce(const Vector& p) const
{
    // Unlike ladders and death zones, ice zones are not asked whether they are enabled.
    for (int i = 0; i < iceZones.count; ++i)
        if (iceZones.data[i]->PointTest(p))
            return true;
    return false;
}

// ---------------------------------------------------------------- picking

Entity* World::PickEntity(const Viewport& viewport, int x, int y, int mode, bool flag)
{
    const Matrix& P = viewport.ProjectionMatrix;
    const float w = static_cast<float>(viewport.Width > 0 ? viewport.Width : 1);
    const float h = static_cast<float>(viewport.Height > 0 ? viewport.Height : 1);
    // Turns the pixel into a view-space direction (sx, sy, 1). With a width of 800, x = 400 gives
    // 0 and x = 800 gives 1 / P.m[0][0]; y is negated because pixel rows count downwards, so y = 0
    // gives +1 / P.m[1][1].
    const float sx = (2.0f * static_cast<float>(x) / w - 1.0f) / P.m[0][0];
    const float sy = (2.0f * static_cast<float>(y) / h - 1.0f) * (-1.0f / P.m[1][1]);
    // Cleared before any test, so a miss, a flagged pick or a pick in mode 0 leaves nothing
    // selected; the old choice is kept for the toggle below.
    Entity* previous = selectedEntity;
    selectedEntity = nullptr;

    if (mode != 0)
    {
        const Matrix inv = viewport.ViewMatrix.Inverse();
        // The first three rows of the inverse view matrix are the camera's axes in world space.
        // Normalising makes the trace 1024 units long at the screen's edge as well as at its
        // centre.
        Vector dir = inv.GetRow(0) * sx + inv.GetRow(1) * sy + inv.GetRow(2);
        dir.Normalize();
        const Vector eye = viewport.EyePosition;
        HitData hit;
        if (!physicsWorld || !physicsWorld->LineTrace(eye, eye + dir * 1024.0f, hit))
            return nullptr;
        if (flag)
            return hit.entity;
        // Picking the selected entity again deselects it and returns null, so null here does not
        // have to mean that the trace missed.
        selectedEntity = hit.entity == previous ? nullptr : hit.entity;
        return selectedEntity;
    }

    // Mode 0 returns the first entity in list order whose box is hit, which need not be the
    // nearest one.
    for (Entity* e = firstEntity; e; e = e->Next)
    {
        bool takesPart = e->Kind == EntityKindPlain;
        if (e->Kind == EntityKindModel)
            takesPart = !(e->ResourceName == String("player_box"));
        if (e->Kind == EntityKindWorldMesh)
            takesPart = static_cast<WorldMesh*>(e)->meshNumber == 0xFFFF;
        if (!takesPart)
            continue;
        // The ray is moved into the entity's own space, where LocalBox is axis-aligned as
        // RayHitsBox needs. The translation row of this inverse is the eye's position there.
        const Matrix toObject = (e->WorldMatrix * viewport.ViewMatrix).Inverse();
        const Vector origin(toObject.m[3][0], toObject.m[3][1], toObject.m[3][2]);
        const Vector dir = toObject.GetRow(0) * sx + toObject.GetRow(1) * sy + toObject.GetRow(2);
        if (RayHitsBox(origin, dir, e->LocalBox.min, e->LocalBox.max))
            return e;
    }
    return nullptr;
}

// ---------------------------------------------------------------- by name

void World::UpdateLadder(char const* name, const BoundingBox& box)
{
    for (int i = 0; i < ladderZones.count; ++i)
        if (Named(ladderZones.data[i], name))
        {
            ladderZones.data[i]->Box = box;
            return;
        }
}

void World::DeleteLadder(char const* name)
{
    for (int i = 0; i < ladderZones.count; ++i)
        if (Named(ladderZones.data[i], name))
        {
            // Only the first ladder of this name goes, while EnableLadder switches all that share
            // it.
            delete ladderZones.data[i];
            ladderZones.FastRemove(i);
            return;
        }
}

void World::EnableLadder(char const* name, bool on)
{
    for (int i = 0; i < ladderZones.count; ++i)
        if (Named(ladderZones.data[i], name))
            ladderZones.data[i]->SetEnabled(on);
}

bool World::IsLadderEnabled(char const* name) const
{
    for (int i = 0; i < ladderZones.count; ++i)
        if (Named(ladderZones.data[i], name))
            return ladderZones.data[i]->IsEnabled();
    // A name that matches nothing reads as enabled, as it does for portals and anti-portals.
    return true;
}

void World::EnablePortal(char const* name, bool on)
{
    for (int i = 0; i < portals.count; ++i)
        if (Named(portals.data[i], name))
        {
            if (on)
                portals.data[i]->Flags &= static_cast<uint8_t>(~Portal::FlagDisabled);
            else
                portals.data[i]->Flags |= Portal::FlagDisabled;
        }
}

bool World::IsPortalEnabled(char const* name) const
{
    for (int i = 0; i < portals.count; ++i)
        if (Named(portals.data[i], name))
            return portals.data[i]->IsEnabled();
    return true;
}

void World::EnableAntiPortal(char const* name, bool on)
{
    for (int i = 0; i < antiPortals.count; ++i)
        if (Named(antiPortals.data[i], name))
            antiPortals.data[i]->Disabled = !on;
}

bool World::IsAntiPortalEnabled(char const* name) const
{
    for (int i = 0; i < antiPortals.count; ++i)
        if (Named(antiPortals.data[i], name))
            return antiPortals.data[i]->IsEnabled();
    return true;
}

void World::DeleteAntiPortal(char const* name)
{
    for (int i = 0; i < antiPortals.count; ++i)
    {
        AntiPortal* a = antiPortals.data[i];
        if (!Named(a, name))
            continue;
        // The zones hold plain pointers to the anti-portal, so it must leave their lists before
        // the delete or they would keep a dangling one.
        for (int z = 0; z < zones.count; ++z)
        {
            DynamicArray<AntiPortal*>& list = zones.data[z]->AntiPortals;
            const int at = list.Find(a);
            if (at >= 0)
                list.FastRemove(at);
        }
        delete a;
        antiPortals.FastRemove(i);
        return;
    }
}

AntiPortal* World::CreateAntiPortalFromMesh(const WorldMesh& mesh)
{
    AntiPortal* a = new AntiPortal(mesh);
    // Runs before anything is registered, so a failure leaves the world's and the zones' lists
    // untouched.
    if (!a->BuildTriangleAdjacencies())
    {
        delete a;
        return nullptr;
    }
    // The world's list owns the result; DeleteAntiPortal frees it, so the caller must not. One
    // anti-portal can sit in several zones' lists.
    antiPortals.Add(a);
    for (int z = 0; z < zones.count; ++z)
        if (zones.data[z]->BoxTest(a->Box))
            zones.data[z]->AntiPortals.Add(a);
    return a;
}

// ---------------------------------------------------------------- environments

void World::UpdateEntityEnv(Entity* e)
{
    if (!e || (e->Kind != EntityKindWorldMesh && e->Kind != EntityKindModel))
        return;
    const Vector centre = (e->WorldBox.min + e->WorldBox.max) * 0.5f;
    Environment* nearest = nullptr;
    float best = 0.0f;
    for (int i = 0; i < environments.count; ++i)
    {
        Environment* env = environments.data[i];
        if (!env)
            continue;
        const float d = (env->GetCenter() - centre).Length();
        // The strict comparison keeps the earlier environment when two are equally far.
        if (!nearest || d < best)
        {
            nearest = env;
            best = d;
        }
    }
    // With no environments, nearest stays null: the entity leaves its old one and joins none.
    if (nearest != e->environment)
    {
        Environment* old = e->environment;
        e->environment = nullptr;
        if (old)
            old->RemoveEntity(e);
        if (nearest)
            nearest->AddEntity(e);
    }
    // The ambient colour is seeded once; a later change of environment does not touch it here.
    if (e->ambientInitialised)
        return;
    e->ambientInitialised = true;
    e->ambientBlend = 1.0f;
    if (e->ownAmbient)
        return;
    // Read after the move above, so a flagged new environment supplies the colour; otherwise the
    // world's default does. Components go from 0-255 to 0-1: 51 becomes 0.2.
    const Environment* source = e->environment && (e->environment->envFlags & Environment::FlagOwnAmbient)
                                    ? e->environment
                                    : &defaultEnvironment;
    e->ambientColor[0] = source->ambient.R() / 255.0f;
    e->ambientColor[1] = source->ambient.G() / 255.0f;
    e->ambientColor[2] = source->ambient.B() / 255.0f;
}

void World::OnSettingsChanged()
{
    for (int i = 0; i < environments.count; ++i)
    {
        Environment* env = environments.data[i];
        // Skips an environment whose id no longer leads back to it in the entity table.
        if (env && GetEntityByIndex(env->Id) == env)
            env->RenderShadows();
    }
}
