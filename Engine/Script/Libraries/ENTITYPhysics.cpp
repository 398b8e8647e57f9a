// ENTITY, physics part: an entity's rigid body (its current physics
// object), its motion, mass, material, gravity and built-in actions. A bad
// handle or an entity without a body does nothing and gives the else
// values; non-finite numbers are refused.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"

#include <cmath>

using namespace PhysicsGlue;

namespace
{
constexpr float kHalfPi = 1.5707964f;

// Works in double so that large floats do not overflow when squared: 1e30 squared is 1e60, beyond
// float but not double. Finite components therefore give a finite length, which
// PO_MaintainLinearMovement relies on.
double Length(const float v[3])
{
    return std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
}

Vector V(const float v[3]) { return Vector(v[0], v[1], v[2]); }

// Both creating functions end here, so a body from either starts with the same sight settings and
// active.
void Awake(PhysicsObject* po)
{
    po->SetMonsterVisionProperties(22.0f, kHalfPi, 6.0f, kHalfPi);
    po->Activate(true);
}

// False covers both a bad handle and an entity without a body; the script cannot tell which it
// was.
int PO_Exist(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(ObjectOf(s, 1) != nullptr);
    return 1;
}

int PO_Create(lua_State* L)
{
    Script s(L, 0);
    Entity* e = EntityOf(s, 1);
    const int type = s.GetInt(2, 0);
    const float mass = s.GetFloat(3, -1.0f);
    const int group = s.GetInt(4, -1);
    const bool outside = s.GetBool(5, false);
    // Refused before anything is made, so a bad mass leaves the entity's present body alone.
    if (!e || !std::isfinite(mass))
        return 0;
    e->CreatePhysicsObject(type, mass, group, outside);
    // The creating call's outcome is read back from the entity, which may still have no body;
    // Awake would dereference a null pointer without this test.
    if (PhysicsObject* po = e->GetPO())
        Awake(po);
    return 0;
}

int PO_SimpleShapeCreate(lua_State* L)
{
    Script s(L, 0);
    Entity* e = EntityOf(s, 1);
    const int shape = s.GetInt(2, 0);
    const int group = s.GetInt(3, -1);
    float size[3];
    if (!e || !ReadVector(s, 4, size, 1.0f))
        return 0;
    PhysicsWorld* w = LevelPhysics();
    // Only shape 20 makes a body, and only with a level physics world. With another shape number
    // nothing is created, yet the lines below still apply the group and Awake to a body the entity
    // already has.
    if (shape == 20 && w)
        w->CreateBoxPhysicsObject(e, V(size), group);
    if (PhysicsObject* po = e->GetPO())
    {
        po->SetCollisionGroup(group);
        Awake(po);
    }
    return 0;
}

int PO_Remove(lua_State* L)
{
    Script s(L, 0);
    // Works through the entity, not through ObjectOf, because the entity owns the choice of its
    // current body. PO_Switch does the same.
    if (Entity* e = EntityOf(s, 1))
        e->RemovePhysicsObject();
    return 0;
}

int PO_Switch(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = EntityOf(s, 1))
        e->SwitchPO(s.GetInt(2, 0));
    return 0;
}

int PO_Activate(lua_State* L)
{
    Script s(L, 0);
    // The default is false, so PO_Activate with the handle alone deactivates the body. PO_Enable,
    // by contrast, defaults to true.
    const bool on = s.GetBool(2, false);
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->Activate(on);
    return 0;
}

int PO_IsActive(lua_State* L) { return BodyValue<&PhysicsObject::IsActive, false>(L); }

int PO_Enable(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(2, true);
    // Enable is called only when the state really changes, so a script may repeat the call each
    // frame without running it again.
    if (PhysicsObject* po = ObjectOf(s, 1); po && po->IsEnabled() != on)
        po->Enable(on);
    return 0;
}

int PO_IsEnabled(lua_State* L) { return BodyValue<&PhysicsObject::IsEnabled, false>(L); }

// The second template argument is the value given without a body. Here it is -1, where the other
// numeric getters in this table use 0.
int PO_GetType(lua_State* L) { return BodyValue<&PhysicsObject::GetType, -1>(L); }

int PO_GetPhysicsBody(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    // One result is promised in either case, so PushBody has to leave one value on the stack for
    // null as well.
    PushBody(L, po ? po->GetHavokBody() : nullptr);
    return 1;
}

int PO_GetMaxSphereRay(lua_State* L) { return BodyValue<&PhysicsObject::GetMaxSphereRay, 0>(L); }

// Gives four results, the last being the speed: a velocity of (3, 0, 4) returns 3, 0, 4, 5.
// GetAngularVelocity returns the three components only.
int GetVelocity(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    const Vector v = po ? po->GetVel() : Vector(0, 0, 0);
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
    s.PushFloat(v.Length());
    return 4;
}

int GetAngularVelocity(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    const Vector v = po ? po->GetAngularVel() : Vector(0, 0, 0);
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
    return 3;
}

int SetVelocity(lua_State* L)
{
    Script s(L, 0);
    float v[3];
    // A velocity of 10000 or more is refused, not shortened: (6000, 8000, 0) has length 10000 and
    // leaves the old velocity in place. There is no lower limit, so a zero vector can stop the
    // body.
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, v) && Length(v) < 10000.0)
        po->SetVel(V(v));
    return 0;
}

int SetAngularVelocity(lua_State* L)
{
    Script s(L, 0);
    float v[3];
    // No length limit applies here, unlike in SetVelocity.
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, v))
        po->SetAngularVel(V(v));
    return 0;
}

// The force window of hits, impulses and accumulated rotation.
bool InWindow(const float f[3])
{
    const double l = Length(f);
    // Both ends are excluded: (0, 0.005, 0) is too weak, (0, 50, 0) passes, and (6000, 8000, 0)
    // with length 10000 is too strong. A vector outside is dropped, not scaled into the window.
    return l > 0.01 && l < 10000.0;
}

// The vector p comes from arguments 2 to 4 and f from 5 to 7. Only f is held to the window; p just
// has to be readable. PO_Impulse and PO_AccumulateRotation follow the same pattern and differ in
// the body's method they call.
int PO_Hit(lua_State* L)
{
    Script s(L, 0);
    float p[3], f[3];
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, p) && ReadVector(s, 5, f) && InWindow(f))
        po->Hit(V(p), V(f));
    return 0;
}

int PO_Impulse(lua_State* L)
{
    Script s(L, 0);
    float p[3], f[3];
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, p) && ReadVector(s, 5, f) && InWindow(f))
        po->Impulse(V(p), V(f));
    return 0;
}

int PO_AccumulateRotation(lua_State* L)
{
    Script s(L, 0);
    float p[3], f[3];
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, p) && ReadVector(s, 5, f) && InWindow(f))
        po->AddRotateActor(V(p), V(f));
    return 0;
}

// Takes a single vector and does not apply InWindow, so small rotations that PO_AccumulateRotation
// would drop get through.
int PO_Rotate(lua_State* L)
{
    Script s(L, 0);
    float v[3];
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, v))
        po->Rotate(V(v));
    return 0;
}

int PO_MoveCenterOfMass(lua_State* L)
{
    Script s(L, 0);
    float v[3];
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, v))
        po->MoveCenterOfMass(V(v));
    return 0;
}

// Numbers of one argument: refused when not finite.
template <void (PhysicsObject::*Set)(float)>
int SetOne(lua_State* L, float def)
{
    // The default comes from the small wrappers below. They are needed because this function's
    // second parameter keeps it from being registered with Lua directly.
    Script s(L, 0);
    const float v = s.GetFloat(2, def);
    if (PhysicsObject* po = ObjectOf(s, 1); po && std::isfinite(v))
        (po->*Set)(v);
    return 0;
}

// The mass and the inertia reach a model's ragdoll as well, also when the
// model has no physics object of its own.
template <void (PhysicsObject::*SetBody)(float), void (Ragdoll::*SetDoll)(float)>
int SetBodyAndRagdoll(lua_State* L)
{
    Script s(L, 0);
    const float v = s.GetFloat(2, 0.0f);
    // Tested once ahead of both targets, so the body and the ragdoll either both get the value or
    // neither does.
    if (!std::isfinite(v))
        return 0;
    if (PhysicsObject* po = ObjectOf(s, 1))
        (po->*SetBody)(v);
    // Looked up again as an entity, since ObjectOf yields only the body and gives nothing for a
    // model that has a ragdoll alone.
    Entity* e = EntityOf(s, 1);
    // The kind test guards the cast to Model; other entities stop at their own body.
    if (e && e->Kind == EntityKindModel)
        if (Ragdoll* r = static_cast<Model*>(e)->GetRagdoll())
            (r->*SetDoll)(v);
    return 0;
}

int PO_SetMass(lua_State* L) { return SetBodyAndRagdoll<&PhysicsObject::SetMass, &Ragdoll::SetMass>(L); }
int PO_ScaleInertiaTensor(lua_State* L)
{
    return SetBodyAndRagdoll<&PhysicsObject::ScaleInertiaTensor, &Ragdoll::ScaleInertiaTensor>(L);
}
int PO_SetRestitution(lua_State* L) { return SetOne<&PhysicsObject::SetRestitution>(L, 0.0f); }
int PO_SetFriction(lua_State* L) { return SetOne<&PhysicsObject::SetFriction>(L, 0.0f); }
// Left out, the damping is 0.001 for both linear and angular motion, while restitution and
// friction fall to 0.
int PO_SetLinearDamping(lua_State* L) { return SetOne<&PhysicsObject::SetLinearDamping>(L, 0.001f); }
int PO_SetAngularDamping(lua_State* L) { return SetOne<&PhysicsObject::SetAngularDamping>(L, 0.001f); }

int PO_GetMass(lua_State* L) { return BodyValue<&PhysicsObject::GetMass, 0>(L); }
int PO_GetLinearDamping(lua_State* L) { return BodyValue<&PhysicsObject::GetLinearDamping, 0>(L); }
int PO_GetAngularDamping(lua_State* L) { return BodyValue<&PhysicsObject::GetAngularDamping, 0>(L); }

int PO_SetFreedomOfRotation(lua_State* L)
{
    Script s(L, 0);
    const int mode = s.GetInt(2, 0);
    const float k = s.GetFloat(3, 1.0f);
    // The mode is passed on unchecked; only k is tested, and a non-finite k leaves the mode
    // unchanged too.
    if (PhysicsObject* po = ObjectOf(s, 1); po && std::isfinite(k))
        po->SetFreedomOfRotation(mode, k);
    return 0;
}

int PO_SetHardDeactivator(lua_State* L)
{
    Script s(L, 0);
    // Takes no flag, so this call can only switch the setting on.
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->SetHardDeactivator();
    return 0;
}

int PO_EnableGravity(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(2, true);
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->EnableGravity(on);
    return 0;
}

int PO_SetGravity(lua_State* L)
{
    Script s(L, 0);
    float g[3];
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, g))
        po->SetGravity(V(g));
    return 0;
}

int PO_EnableSpeedDamping(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(2, true);
    const float a = s.GetFloat(3, 70.0f), b = s.GetFloat(4, 50.0f), c = s.GetFloat(5, 0.01f);
    // The three numbers must be finite even when the call switches the damping off; otherwise the
    // whole call is dropped and the old state stays.
    if (PhysicsObject* po = ObjectOf(s, 1); po && std::isfinite(a) && std::isfinite(b) && std::isfinite(c))
        po->EnableSpeedDamping(on, a, b, c);
    return 0;
}

int PO_MaintainLinearMovement(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(2, true);
    // The default direction is (0, 1, 0), filled in per component: giving only x = 1 results in
    // (1, 1, 0), not (1, 0, 0).
    float d[3] = {s.GetFloat(3, 0.0f), s.GetFloat(4, 1.0f), s.GetFloat(5, 0.0f)};
    const bool impulses = s.GetBool(6, false);
    // A single test covers all three components, because a NaN or an infinity in one of them makes
    // the length non-finite, while finite floats cannot overflow it.
    if (PhysicsObject* po = ObjectOf(s, 1); po && std::isfinite(Length(d)))
        po->MaintainLinearMovement(on, V(d), impulses);
    return 0;
}

// The target actions: flag, vector, strength.
template <void (PhysicsObject::*Maintain)(bool, const Vector&, float)>
int Target(lua_State* L, float defStrength)
{
    Script s(L, 0);
    const bool on = s.GetBool(2, true);
    float v[3];
    // Read whatever the flag says, so a refused vector or strength also stops a call that means to
    // switch the action off.
    const bool ok = ReadVector(s, 3, v);
    const float k = s.GetFloat(6, defStrength);
    if (PhysicsObject* po = ObjectOf(s, 1); po && ok && std::isfinite(k))
        (po->*Maintain)(on, V(v), k);
    return 0;
}

// The wrappers fix the method and the default strength: 1 for the three that hold a value, 0.1 for
// the transporter.
int PO_MaintainPosition(lua_State* L) { return Target<&PhysicsObject::MaintainPosition>(L, 1.0f); }
int PO_MaintainVelocity(lua_State* L) { return Target<&PhysicsObject::MaintainVelocity>(L, 1.0f); }
int PO_MaintainAngularVelocity(lua_State* L) { return Target<&PhysicsObject::MaintainAngularVelocity>(L, 1.0f); }
int PO_SetAsTransporter(lua_State* L) { return Target<&PhysicsObject::SetAsTransporter>(L, 0.1f); }

int EnableCollisions(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(2, true);
    const float i = s.GetFloat(3, 0.4f), v = s.GetFloat(4, 0.6f), m = s.GetFloat(5, 0.0f);
    // Switch and settings go to the body in one call, so one bad number keeps the former callbacks
    // entirely.
    if (PhysicsObject* po = ObjectOf(s, 1); po && std::isfinite(i) && std::isfinite(v) && std::isfinite(m))
        po->SetCollisionCallbacks(on, i, v, m);
    return 0;
}

int EnableDeathZoneTest(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(2, true);
    // The flag belongs to the entity, not to its body, so this works on an entity that has no
    // physics object.
    if (Entity* e = EntityOf(s, 1))
        e->deathZoneTest = on;
    return 0;
}

// Not numbers (NaN, infinities) stand for the defaults.
float FiniteArg(Script& s, int position, float def)
{
    // Unlike the setters above, which drop the whole call, a bad number is replaced here: an
    // infinite argument 2 of EnableCollisionsToAll becomes 0.5 and the rest still applies.
    const float v = s.GetFloat(position, def);
    return std::isfinite(v) ? v : def;
}

// Acts on the level's physics world, not on one entity, so there is no handle and the arguments
// start at 1. The count returned is 0 without such a world.
int EnableCollisionsToAll(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    const int count =
        w ? w->SetCollisionToAll(s.GetBool(1, true), FiniteArg(s, 2, 0.5f), FiniteArg(s, 3, 1.0f), FiniteArg(s, 4, 0.1f),
                                 FiniteArg(s, 5, 10.0f), FiniteArg(s, 6, 10.0f), s.GetInt(7, -1))
          : 0;
    s.PushInt(count);
    return 1;
}

int EnableCollisionsToMesh(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    const bool enable = s.GetBool(1, true);
    // Without a name a null pointer is passed on, not an empty string, so EnableCollisionToMesh
    // has to be able to take null.
    char const* name = s.GetString(2, nullptr);
    // The && tests the world first, so a level without physics answers false and the call is never
    // made through a null pointer.
    s.PushBool(w && w->EnableCollisionToMesh(enable, name, FiniteArg(s, 3, 0.5f), FiniteArg(s, 4, 5.0f)));
    return 1;
}

// The names on the left are what scripts call, so renaming one breaks them, while the C++
// functions can be renamed freely. The null pair must stay last.
luaL_Reg const kENTITYPhysics[] = {
    {"PO_Exist", PO_Exist},
    {"PO_Create", PO_Create},
    {"PO_SimpleShapeCreate", PO_SimpleShapeCreate},
    {"PO_Remove", PO_Remove},
    {"PO_Switch", PO_Switch},
    {"PO_Activate", PO_Activate},
    {"PO_IsActive", PO_IsActive},
    {"PO_Enable", PO_Enable},
    {"PO_IsEnabled", PO_IsEnabled},
    {"PO_GetType", PO_GetType},
    {"PO_GetPhysicsBody", PO_GetPhysicsBody},
    {"PO_GetMaxSphereRay", PO_GetMaxSphereRay},
    {"GetVelocity", GetVelocity},
    {"GetAngularVelocity", GetAngularVelocity},
    {"SetVelocity", SetVelocity},
    {"SetAngularVelocity", SetAngularVelocity},
    {"PO_Hit", PO_Hit},
    {"PO_Impulse", PO_Impulse},
    {"PO_AccumulateRotation", PO_AccumulateRotation},
    {"PO_Rotate", PO_Rotate},
    {"PO_MoveCenterOfMass", PO_MoveCenterOfMass},
    {"PO_SetMass", PO_SetMass},
    {"PO_GetMass", PO_GetMass},
    {"PO_ScaleInertiaTensor", PO_ScaleInertiaTensor},
    {"PO_SetRestitution", PO_SetRestitution},
    {"PO_SetFriction", PO_SetFriction},
    {"PO_SetLinearDamping", PO_SetLinearDamping},
    {"PO_SetAngularDamping", PO_SetAngularDamping},
    {"PO_GetLinearDamping", PO_GetLinearDamping},
    {"PO_GetAngularDamping", PO_GetAngularDamping},
    {"PO_SetFreedomOfRotation", PO_SetFreedomOfRotation},
    {"PO_SetHardDeactivator", PO_SetHardDeactivator},
    {"PO_EnableGravity", PO_EnableGravity},
    {"PO_SetGravity", PO_SetGravity},
    {"PO_EnableSpeedDamping", PO_EnableSpeedDamping},
    {"PO_MaintainLinearMovement", PO_MaintainLinearMovement},
    {"PO_MaintainPosition", PO_MaintainPosition},
    {"PO_MaintainVelocity", PO_MaintainVelocity},
    {"PO_MaintainAngularVelocity", PO_MaintainAngularVelocity},
    {"PO_SetAsTransporter", PO_SetAsTransporter},
    {"EnableCollisions", EnableCollisions},
    {"EnableDeathZoneTest", EnableDeathZoneTest},
    {"EnableCollisionsToAll", EnableCollisionsToAll},
    {"EnableCollisionsToMesh", EnableCollisionsToMesh},
    {nullptr, nullptr},
};
} // namespace

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
luaL_Reg const* GetENTITYPhysicsLibrary() { return kENTITYPhysics; }
