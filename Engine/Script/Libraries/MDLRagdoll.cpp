// The MDL functions that switch a model between its animations and its
// ragdoll and steer the ragdoll: settings, impulses, explosions, per-joint
// velocities, poses, pins and constraints, and traces against its bodies.
// A handle that names no model, or a model without a ragdoll, makes the
// setters do nothing and the getters give their defaults. Joint numbers
// outside the model's skeleton and numbers that are not finite are
// ignored the same way.
#include "Script/Libraries/MDLRagdoll.h"

#include <cmath>

#include "Core/Math/MathRoutines.h"
#include "Entities/Models/Model.h"
#include "Physics/HitData.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Ragdoll.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Turns the first argument into a model, or null. The tests run from world to index to slot to
// kind, because each one relies on the one before, and the mesh is looked at last.
Model* ModelOf(Script& s)
{
    World* world = GEngine ? GEngine->world : nullptr;
    const int handle = s.GetInt(1, 0);
    if (!world || handle <= 0 || handle >= world->entities.count)
        return nullptr;
    Entity* e = world->entities.data[handle];
    if (!e || e->Kind != EntityKindModel)
        return nullptr;
    Model* m = static_cast<Model*>(e);
    return m->mesh ? m : nullptr;
}

// Gives the ragdoll and, when asked, the model it belongs to. The model is written even if it has
// no ragdoll, so a null result does not mean the model is null; joint functions need it for the
// range check in JointArg.
Ragdoll* RagdollOf(Script& s, Model** model = nullptr)
{
    Model* m = ModelOf(s);
    if (model)
        *model = m;
    return m ? m->GetRagdoll() : nullptr;
}

// The joint argument when it names a joint of the model's skeleton.
bool JointArg(Script& s, int position, int def, const Model* m, int& joint)
{
    // The number is stored before it is checked, so callers may use joint only after a true
    // result. With 20 joints, 0 to 19 pass. The default matters: 0 makes a left out argument mean
    // the first joint, -1 makes it fail.
    joint = s.GetInt(position, def);
    return m && joint >= 0 && joint < m->JointCount();
}

// Reads three numbers starting at position. On failure v is left as it was, and the callers then
// skip the whole operation.
bool VectorArg(Script& s, int position, Vector& v)
{
    float f[3];
    if (!PhysicsGlue::ReadVector(s, position, f))
        return false;
    v = Vector(f[0], f[1], f[2]);
    return true;
}

// The value is written to out even when it is not finite, so only the returned result says whether
// it may be used.
bool FiniteArg(Script& s, int position, float def, float& out)
{
    out = s.GetFloat(position, def);
    return std::isfinite(out);
}

// A setter of one number: the ragdoll operation with the argument.
template <void (Ragdoll::*Set)(float)>
int SetNumber(lua_State* L, float def)
{
    // Set is fixed at compile time, so each setter below is only an operation and its default. The
    // ragdoll is tested before the argument is read.
    Script s(L, 0);
    float v = 0;
    if (Ragdoll* r = RagdollOf(s); r && FiniteArg(s, 2, def, v))
        (r->*Set)(v);
    return 0;
}

// Three (or four) numbers pushed in a row.
int PushVector(Script& s, const Vector& v)
{
    // The returned 3 is the number of values pushed, which lets a getter hand it straight to Lua
    // as its result count.
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
    return 3;
}
} // namespace

namespace mdl
{
// ---------------------------------------------------------------- switching and state

int EnableRagdoll(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const bool on = s.GetBool(2, false);
    const int group = s.GetInt(3, 6);
    if (m)
        m->SetRagdoll(on, group);
    return 0;
}

// Asks the model's IsRagdoll method, while IsRagdollActive reads the ragdollEnabled flag; scripts
// should not treat the two as the same question.
int IsRagdoll(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    s.PushBool(m && m->IsRagdoll());
    return 1;
}

int IsRagdollActive(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    s.PushBool(m && m->ragdollEnabled);
    return 1;
}

// Gives 0 when there is no ragdoll, which a script cannot tell apart from a ragdoll in group 0.
int GetRagdollCollisionGroup(lua_State* L)
{
    Script s(L, 0);
    Ragdoll* r = RagdollOf(s);
    s.PushInt(r ? r->GetCollisionGroup() : 0);
    return 1;
}

int SetRagdollCollisionGroup(lua_State* L)
{
    Script s(L, 0);
    const int group = s.GetInt(2, 0);
    if (Ragdoll* r = RagdollOf(s))
        r->SetCollisionGroup(group);
    return 0;
}

int EternallyFreeze(lua_State* L)
{
    Script s(L, 0);
    if (Ragdoll* r = RagdollOf(s))
        r->EternalFreeze();
    return 0;
}

// ---------------------------------------------------------------- physical settings

int SetRagdollMovedByExplosions(lua_State* L)
{
    Script s(L, 0);
    const bool moved = s.GetBool(2, false);
    // Despite its name, IsMovedByExplosions is called here to set the state, and its result is not
    // used.
    if (Ragdoll* r = RagdollOf(s))
        r->IsMovedByExplosions(moved);
    return 0;
}

int SetRagdollHardDeactivator(lua_State* L)
{
    Script s(L, 0);
    if (Ragdoll* r = RagdollOf(s))
        r->SetHardDeactivator();
    return 0;
}

// In this group the second value is what the ragdoll gets when the script leaves the number out:
// calling SetRagdollFriction with just a handle sets 1.0, it does not keep the present friction.
int SetRagdollDeactivationHardness(lua_State* L) { return SetNumber<&Ragdoll::SetDeactivationHardness>(L, 0.0f); }
int SetRagdollBreakablesThreshold(lua_State* L) { return SetNumber<&Ragdoll::SetBreakablesThreshold>(L, 10000000.0f); }
int SetRagdollFriction(lua_State* L) { return SetNumber<&Ragdoll::SetFriction>(L, 1.0f); }
int SetRagdollRestitution(lua_State* L) { return SetNumber<&Ragdoll::SetRestitution>(L, 1.0f); }
int SetRagdollLinearDamping(lua_State* L) { return SetNumber<&Ragdoll::SetLinearDamping>(L, 0.05f); }
int SetRagdollAngularDamping(lua_State* L) { return SetNumber<&Ragdoll::SetAngularDamping>(L, 0.05f); }

int SetRagdollGravity(lua_State* L)
{
    Script s(L, 0);
    Vector g;
    if (Ragdoll* r = RagdollOf(s); r && VectorArg(s, 2, g))
        r->SetGravity(g);
    return 0;
}

// ---------------------------------------------------------------- whole-ragdoll motion

int ApplyPointImpulseToRagdoll(lua_State* L)
{
    Script s(L, 0);
    Vector point, impulse;
    if (Ragdoll* r = RagdollOf(s); r && VectorArg(s, 2, point) && VectorArg(s, 5, impulse))
        r->ApplyPointImpulse(point, impulse);
    return 0;
}

// Linear velocity is at 2 to 4 and angular at 5 to 7; if either is refused, neither is set.
int ApplyVelocitiesToAllJoints(lua_State* L)
{
    Script s(L, 0);
    Vector linear, angular;
    if (Ragdoll* r = RagdollOf(s); r && VectorArg(s, 2, linear) && VectorArg(s, 5, angular))
        r->SetVelocities(linear, angular);
    return 0;
}

int MoveAllJoints(lua_State* L)
{
    Script s(L, 0);
    Vector delta;
    if (Ragdoll* r = RagdollOf(s); r && VectorArg(s, 2, delta))
        r->Move(delta);
    return 0;
}

// Takes the centre at 2 to 4, strength at 5 and radius at 6. Strength and radius become 0 when
// left out, but one that is not finite cancels the call.
int RagdollSelfExplosion(lua_State* L)
{
    Script s(L, 0);
    Vector centre;
    float strength = 0, radius = 0;
    if (Ragdoll* r = RagdollOf(s);
        r && VectorArg(s, 2, centre) && FiniteArg(s, 5, 0.0f, strength) && FiniteArg(s, 6, 0.0f, radius))
        r->SelfExplosion(centre, strength, radius);
    return 0;
}

int LineTrace(lua_State* L)
{
    Script s(L, 0);
    Vector from, to;
    Ragdoll* r = RagdollOf(s);
    HitData hit;
    // The chain stops at the first failure, so the trace runs only with a ragdoll and two good
    // points.
    const bool ok = r && VectorArg(s, 2, from) && VectorArg(s, 5, to) && r->LineTrace(from, to, hit);
    // A miss and a failed argument are both reported as 0 through the same PushTrace call, so the
    // script reads its results in one way.
    return PhysicsGlue::PushTrace(L, ok ? 1 : 0, hit);
}

// ---------------------------------------------------------------- per joint

int GetRagdollJointPos(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    Vector p(0, 0, 0);
    if (r && JointArg(s, 2, 0, m, joint) && m->ragdollEnabled)
        r->Joint_GetPosition(joint, p);
    return PushVector(s, p);
}

// Returns w, x, y, z in that order. Unlike the position getter it does not ask for the ragdoll to
// be enabled, only for it to exist.
int GetRagdollJointRotation(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    Quaternion q(1, 0, 0, 0);
    if (r && JointArg(s, 2, 0, m, joint))
        r->Joint_GetRotation(joint, q);
    s.PushFloat(q.w);
    s.PushFloat(q.x);
    s.PushFloat(q.y);
    s.PushFloat(q.z);
    return 4;
}

// Returns eight values: linear x, y, z and its length, then the same for angular. A linear
// velocity of 3, 4, 0 starts the list with 3, 4, 0, 5.
int GetVelocitiesFromJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = -1;
    Vector linear(0, 0, 0), angular(0, 0, 0);
    // The default of -1 fails the range check, so a call without a joint gives zeros and not the
    // values of joint 0. An inactive ragdoll gives zeros as well.
    if (r && JointArg(s, 2, -1, m, joint) && r->IsActive())
    {
        linear = r->Joint_GetLinearVelocity(joint);
        angular = r->Joint_GetAngularVelocity(joint);
    }
    PushVector(s, linear);
    s.PushFloat(linear.Length());
    PushVector(s, angular);
    s.PushFloat(angular.Length());
    // Counts both vectors and both lengths, 3 + 1 + 3 + 1, since the counts returned by PushVector
    // are not used here.
    return 8;
}

int ApplyVelocitiesToJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    Vector linear, angular;
    if (r && JointArg(s, 2, 0, m, joint) && VectorArg(s, 3, linear) && VectorArg(s, 6, angular))
        r->Joint_SetVelocities(joint, linear, angular);
    return 0;
}

// Reads the same arguments as ApplyVelocitiesToJoint, linear at 3 to 5 and angular at 6 to 8; only
// the ragdoll operation differs.
int ApplyVelocitiesToJointLinked(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    Vector linear, angular;
    if (r && JointArg(s, 2, 0, m, joint) && VectorArg(s, 3, linear) && VectorArg(s, 6, angular))
        r->Joint_SetVelocitiesForLinked(joint, linear, angular);
    return 0;
}

int ApplyPositionToJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    Vector p;
    if (r && JointArg(s, 2, 0, m, joint) && VectorArg(s, 3, p))
        r->Joint_SetPosition(joint, p);
    return 0;
}

// Has the same arguments and checks as ApplyPositionToJoint but goes through Joint_SetPositionLL.
int SetJointPositionLowLevel(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    Vector p;
    if (r && JointArg(s, 2, 0, m, joint) && VectorArg(s, 3, p))
        r->Joint_SetPositionLL(joint, p);
    return 0;
}

namespace
{
// Reads four numbers in a row, taking 0 for one left out. q is assigned only after all four prove
// finite, so a failure leaves it unchanged.
bool QuaternionArg(Script& s, int position, Quaternion& q)
{
    float f[4];
    for (int i = 0; i < 4; ++i)
        if (!FiniteArg(s, position + i, 0.0f, f[i]))
            return false;
    q = Quaternion(f[0], f[1], f[2], f[3]);
    return true;
}
} // namespace

// Accepts a rotation in two forms and brings both to a quaternion before setting it. A joint or
// number that fails its check returns early and leaves the joint's rotation alone.
int ApplyRotationToJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    if (!r || !JointArg(s, 2, 0, m, joint))
        return 0;
    Quaternion q(1, 0, 0, 0);
    // The argument at 6 decides the form. Handle, joint, 0, 1.5, 0 leaves it nil and is read as
    // three angles; handle, joint, 1, 0, 0, 0 fills it and is read as a quaternion.
    if (!s.IsNil(6))
    {
        if (!QuaternionArg(s, 3, q))
            return 0;
    }
    else
    {
        Vector angles;
        if (!VectorArg(s, 3, angles))
            return 0;
        q = EulerToQuaternion(angles);
    }
    r->Joint_SetRotation(joint, q);
    return 0;
}

// Always reads a quaternion: a left out fourth number counts as 0 here, where ApplyRotationToJoint
// would switch to angles.
int ApplyRotationQuaternionToJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    Quaternion q;
    if (r && JointArg(s, 2, 0, m, joint) && QuaternionArg(s, 3, q))
        r->Joint_SetRotation(joint, q);
    return 0;
}

// Acts on the ragdoll as a whole; SetPinnedJoint does it for one joint. In both, a left out switch
// means unpinned.
int SetPinned(lua_State* L)
{
    Script s(L, 0);
    const bool pinned = s.GetBool(2, false);
    if (Ragdoll* r = RagdollOf(s))
        r->SetPinned(pinned);
    return 0;
}

int IsPinned(lua_State* L)
{
    Script s(L, 0);
    Ragdoll* r = RagdollOf(s);
    s.PushBool(r && r->IsPinned());
    return 1;
}

int SetPinnedJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    const bool pinned = s.GetBool(3, false);
    if (r && JointArg(s, 2, 0, m, joint))
        r->Joint_SetPinned(joint, pinned);
    return 0;
}

int IsPinnedJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    // The order of the tests keeps Joint_IsPinned from being asked about a joint outside the
    // skeleton.
    s.PushBool(r && JointArg(s, 2, 0, m, joint) && r->Joint_IsPinned(joint));
    return 1;
}

int EnableJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    // A left out switch counts as false, so the script has to pass true to enable the joint.
    const bool on = s.GetBool(3, false);
    if (r && JointArg(s, 2, 0, m, joint))
        r->Joint_Enable(joint, on);
    return 0;
}

int JointsLinked(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int a = 0, b = 0;
    // Both joints are checked before the ragdoll is tested. That works with a null model too,
    // because JointArg then returns false.
    const bool first = JointArg(s, 2, 0, m, a);
    const bool second = JointArg(s, 3, 0, m, b);
    s.PushBool(r && first && second && r->Joint_AreLinked(a, b));
    return 1;
}

int BreakConstraintsForJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = nullptr;
    Ragdoll* r = RagdollOf(s, &m);
    int joint = 0;
    if (r && JointArg(s, 2, 0, m, joint))
        r->Joint_BreakConstraints(joint);
    return 0;
}

// Finds which joint of this ragdoll a physics body belongs to. The script's light userdata goes
// through ResolveBodyHandle and is not cast to a body directly.
int GetJointFromHavokBody(lua_State* L)
{
    Script s(L, 0);
    Ragdoll* r = RagdollOf(s);
    kit::Body* body = ResolveBodyHandle(s.GetLightUD(2, nullptr));
    // No joint has a negative number, so -1 stands clearly for a missing ragdoll or a handle that
    // resolves to no body.
    s.PushInt(r && body ? r->GetJointFromHavokBody(body) : -1);
    return 1;
}
} // namespace mdl
