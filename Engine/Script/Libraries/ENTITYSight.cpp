// ENTITY functions of line traces and sight: whether traces may hit a body,
// pinning and collision groups, a trace against one entity, the sight tests
// monsters use, and two questions about world meshes (water, fixed).
// A bad handle or an entity without the body a function needs does nothing
// and gives the function's "else" results.
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Libraries/ScriptArgs.h"

#include <cmath>

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/HitData.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "World/Meshes/WorldMesh.h"

using Arg::Bool;
using Arg::Body;
using Arg::Handle;
using Arg::Int;
using Arg::Vec;
using PhysicsGlue::BodyValue;

namespace
{
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int EnableLineTraceCollisions(lua_State* L)
{
    auto [po, on] = ReadArgs<Body, Bool<false>>(L);
    if (po)
        po->EnableLineTraceCollision(on);
    return 0;
}

int CanLineTraceCollision(lua_State* L) { return BodyValue<&PhysicsObject::CanLineTraceCollision, false>(L); }

int PO_SetPinned(lua_State* L)
{
    auto [po, on] = ReadArgs<Body, Bool<false>>(L);
    if (po)
        po->SetPinned(on);
    return 0;
}

int PO_IsPinned(lua_State* L) { return BodyValue<&PhysicsObject::IsPinned, false>(L); }

// An entity without a body (or no entity) counts as fixed.
int PO_IsFixed(lua_State* L)
{
    auto [po] = ReadArgs<Body>(L);
    return PushArgs(L, !po || po->IsFixed());
}

int PO_GetCollisionGroup(lua_State* L) { return BodyValue<&PhysicsObject::GetCollisionGroup, 0>(L); }

// Group 0 (or none given) changes nothing.
int PO_SetCollisionGroup(lua_State* L)
{
    auto [po, group] = ReadArgs<Body, Int<0>>(L);
    if (po && group != 0)
        po->SetCollisionGroup(group);
    return 0;
}

// A fixed world mesh whose body is not in play is traced through the
// level's static collision; any other entity through its own body.
int PO_LineTrace(lua_State* L)
{
    auto [e, from, to] = ReadArgs<Handle, Vec<>, Vec<>>(L);
    HitData hit;
    int result = 0;
    if (e && Finite(from) && Finite(to))
    {
        PhysicsObject* po = e->GetPO();
        PhysicsWorld* physics = PhysicsGlue::LevelPhysics();
        const bool fixedMesh =
            e->Kind == EntityKindWorldMesh && physics && physics->HasStaticMesh(e);
        if (fixedMesh && (!po || !po->IsEnabled()))
            result = physics->LineTraceStaticMesh(e, from, to, hit) ? 1 : 0;
        else if (po)
            result = po->LineTrace(from, to, hit) ? 1 : 0;
    }
    return PhysicsGlue::PushTrace(L, result, hit);
}

int SeesPoint(lua_State* L)
{
    auto [e, point] = ReadArgs<Handle, Vec<>>(L);
    return PushArgs(L, e && Finite(point) && e->SeesPoint(point));
}

// The eye: the joint's place for a model given a joint, unless the
// model lies as a ragdoll and the joint is not one of the ragdoll's.
Vector EyeOf(Entity& viewer, int joint)
{
    Vector eye = viewer.Position;
    Model* m = viewer.AsModel();
    if (!m || joint < 0 || !m->mesh || joint >= m->JointCount())
        return eye;
    Ragdoll* r = m->GetRagdoll();
    if (r && m->ragdollEnabled && r->IsActive() && !r->Joint_InRagdoll(joint))
        return eye;
    const Matrix t = m->GetJointTransform(joint);
    return Vector(t.m[3][0], t.m[3][1], t.m[3][2]);
}

bool Sees(Entity& viewer, Entity& target, int joint)
{
    if (viewer.GetPO())
        return viewer.SeesEntity(target);
    PhysicsObject* aimed = target.GetPO();
    PhysicsWorld* physics = PhysicsGlue::LevelPhysics();
    if (!aimed || !physics)
        return false;
    const Vector eye = EyeOf(viewer, joint);
    Vector aim = target.Position;
    if (aimed->GetType() == 100)
        aim.y += 1.2f;
    if (!Finite(eye) || !Finite(aim))
        return false;
    HitData hit;
    return physics->LineTrace(eye, aim, hit) == 0;
}

// A viewer's own ragdoll is kept out of the traces while it looks, and is
// switched back on afterwards whatever the outcome.
int SeesEntity(lua_State* L)
{
    auto [viewer, target, joint] = ReadArgs<Handle, Handle, Int<-1>>(L);
    if (!viewer || !target)
        return PushArgs(L, false);
    Model* m = viewer->AsModel();
    Ragdoll* r = m ? m->GetRagdoll() : nullptr;
    if (r)
        r->EnableLineTraceCollision(false);
    const bool sees = Sees(*viewer, *target, joint);
    if (r)
        r->EnableLineTraceCollision(true);
    return PushArgs(L, sees);
}

int IsWater(lua_State* L)
{
    auto [e] = ReadArgs<Arg::Kind<EntityKindWorldMesh>>(L);
    return PushArgs(L, e && (e->Flags & (WorldMesh::FlagWater | WorldMesh::FlagVtfWater)) != 0);
}

// A world mesh that is part of the level's static collision.
int IsFixedMesh(lua_State* L)
{
    auto [e] = ReadArgs<Arg::Kind<EntityKindWorldMesh>>(L);
    PhysicsWorld* physics = PhysicsGlue::LevelPhysics();
    return PushArgs(L, e && physics && physics->HasStaticMesh(e));
}

luaL_Reg const kENTITYSight[] = {
    {"EnableLineTraceCollisions", EnableLineTraceCollisions},
    {"CanLineTraceCollision", CanLineTraceCollision},
    {"PO_SetPinned", PO_SetPinned},
    {"PO_IsPinned", PO_IsPinned},
    {"PO_IsFixed", PO_IsFixed},
    {"PO_GetCollisionGroup", PO_GetCollisionGroup},
    {"PO_SetCollisionGroup", PO_SetCollisionGroup},
    {"PO_LineTrace", PO_LineTrace},
    {"SeesPoint", SeesPoint},
    {"SeesEntity", SeesEntity},
    {"IsWater", IsWater},
    {"IsFixedMesh", IsFixedMesh},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENTITYSightLibrary() { return kENTITYSight; }
