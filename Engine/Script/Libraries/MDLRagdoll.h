// The MDL functions of a model's ragdoll (registered with the rest of MDL).
#pragma once

// Declares the script functions that act on a model's ragdoll, kept in the namespace mdl so that
// their plain names don't meet others at global scope. Each has the signature Lua asks of a C
// function: it takes its arguments from the stack of the state it is given and returns the number
// of results it leaves there. Since a pointer is enough for that, lua_State is just declared here
// and the Lua headers stay out.
struct lua_State;

namespace mdl
{
int EnableRagdoll(lua_State* L);
int IsRagdoll(lua_State* L);
int IsRagdollActive(lua_State* L);
int GetRagdollCollisionGroup(lua_State* L);
int SetRagdollCollisionGroup(lua_State* L);
int EternallyFreeze(lua_State* L);
int SetRagdollMovedByExplosions(lua_State* L);
int SetRagdollHardDeactivator(lua_State* L);
int SetRagdollDeactivationHardness(lua_State* L);
int SetRagdollBreakablesThreshold(lua_State* L);
int SetRagdollFriction(lua_State* L);
int SetRagdollRestitution(lua_State* L);
int SetRagdollLinearDamping(lua_State* L);
int SetRagdollAngularDamping(lua_State* L);
int SetRagdollGravity(lua_State* L);
int ApplyPointImpulseToRagdoll(lua_State* L);
int ApplyVelocitiesToAllJoints(lua_State* L);
int MoveAllJoints(lua_State* L);
int RagdollSelfExplosion(lua_State* L);
int LineTrace(lua_State* L);
int GetRagdollJointPos(lua_State* L);
int GetRagdollJointRotation(lua_State* L);
int GetVelocitiesFromJoint(lua_State* L);
int ApplyVelocitiesToJoint(lua_State* L);
int ApplyVelocitiesToJointLinked(lua_State* L);
int ApplyPositionToJoint(lua_State* L);
int SetJointPositionLowLevel(lua_State* L);
int ApplyRotationToJoint(lua_State* L);
int ApplyRotationQuaternionToJoint(lua_State* L);
int SetPinned(lua_State* L);
int IsPinned(lua_State* L);
int SetPinnedJoint(lua_State* L);
int IsPinnedJoint(lua_State* L);
int EnableJoint(lua_State* L);
int JointsLinked(lua_State* L);
int BreakConstraintsForJoint(lua_State* L);
int GetJointFromHavokBody(lua_State* L);
} // namespace mdl
