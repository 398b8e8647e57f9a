// MDL: scripts drive animated models through it: choosing, starting,
// blending and timing animations, reading joints and overriding them. A
// model is named by its handle, its index in the world's entity table; a
// handle that names no model makes every function do nothing and give its
// default answer.
//
// Animation names from scripts reach the model's loader, which keeps every
// file inside the models folder.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/MDLLooks.h"
#include "Script/Libraries/MDLRagdoll.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cmath>

#include "Core/Math/MathRoutines.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Physics/Ragdoll.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Lets scripts play animations on models and read or override their joints. ModelOf turns the
// script's handle into a Model or null, and each function here then forwards its arguments to the
// model or falls back to fixed values, so the number of results does not depend on whether the
// handle was good. FindAnimation and LoadAnimation give the animation ids that the timing and
// movement functions take back, with -1 standing for none. The table at the end joins these
// functions with those of the mdl namespace.
Model* ModelOf(Script& s, int position = 1)
{
    World* world = GEngine ? GEngine->world : nullptr;
    const int handle = s.GetInt(position, 0);
    // The table is indexed directly below, so the range is checked first. With a count of 10,
    // handles 1 to 9 pass; 0 is refused because it is also what a missing argument gives.
    if (!world || handle <= 0 || handle >= world->entities.count)
        return nullptr;
    Entity* e = world->entities.data[handle];
    // An entry of the table may be null, and the kind must match before the cast, which checks
    // nothing itself.
    if (!e || e->Kind != EntityKindModel)
        return nullptr;
    Model* m = static_cast<Model*>(e);
    // A model whose mesh is not set counts as no model, so callers can rely on the mesh being
    // there.
    return m->mesh ? m : nullptr;
}

// Finds the animation by name, loads it if the model does not have it yet, optionally sets up its
// movement curve, and then activates it. The arguments are handle, name, loop, time scale, blend
// time, curve flags, curve joint, hold and one more number.
int SetAnim(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    if (!m)
    {
        s.PushInt(-1);
        return 1;
    }
    const bool loop = s.GetBool(3, true);
    const float timeScale = s.GetFloat(4, 1.0f);
    const float blendTime = s.GetFloat(5, 0.2f);
    const bool hold = s.GetBool(8, false);
    char const* name = s.GetString(2, "???");
    const float extra = s.GetFloat(9, 0.0f);
    int id = m->FindAnimation(String(name));
    // Loading happens only on a miss, so a repeated call with the same name reuses the id. On
    // reuse, loop and extra go only to ActivateAnimation.
    if (id == -1)
        id = m->LoadAnimation(name, loop, extra, -1);
    const int flags = s.GetInt(6, 0);
    // The curve needs the id, so this comes after the lookup. Without positive flags the
    // animation's curve is left alone and argument 7 is not read.
    if (flags > 0)
        m->SetAnimationMovementCurve(id, String(s.GetString(7, "ROOOT")), static_cast<unsigned long>(flags));
    // The script gets the result of ActivateAnimation, not the local id.
    s.PushInt(m->ActivateAnimation(id, loop, timeScale, blendTime, extra, hold));
    return 1;
}

int LoadAnim(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    // Loads without starting the animation and without looking for it first. Loop defaults to
    // false here but to true in SetAnim.
    s.PushInt(m ? m->LoadAnimation(s.GetString(2, "???"), s.GetBool(3, false), s.GetFloat(4, 0.0f), -1) : -1);
    return 1;
}

int GetAnim(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    char const* name = s.GetString(2, "");
    // Only looks the name up; an animation that was not loaded before is not loaded by this call.
    s.PushInt(m ? m->FindAnimation(String(name)) : -1);
    return 1;
}

int ClearAnims(lua_State* L)
{
    Script s(L, 0);
    // Clearing is done by activating a null animation with every parameter 0 on the list of active
    // animations.
    if (Model* m = ModelOf(s))
        m->activeAnimations.Activate(nullptr, 0, 0, 0, 0, 0);
    return 0;
}

int Animate(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->Animate();
    return 0;
}

int ResetFrame(lua_State* L)
{
    Script s(L, 0);
    // Only the stored frame number is overwritten; the matrices themselves are not touched here.
    if (Model* m = ModelOf(s))
        m->matricesFrame = -1;
    return 0;
}

int SetAnimModel(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->SetAnimFromModel(s.GetString(2, ""));
    return 0;
}

int GetAnimLength(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    s.PushFloat(m ? m->GetAnimationTotalTime(s.GetInt(2, -1)) : 0.0f);
    return 1;
}

int GetAnimTime(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    s.PushFloat(m ? m->GetAnimationFrameTime(s.GetInt(2, -1)) : 0.0f);
    return 1;
}

int SetAnimTime(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const int id = s.GetInt(2, -1);
    // Unlike the getters, which hand a missing id to the model as -1, this setter and
    // SetAnimTimeScale drop negative ids themselves.
    if (m && id >= 0)
        m->SetAnimationFrameTime(id, s.GetFloat(3, 0.0f));
    return 0;
}

int GetAnimTimeScale(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    // The fallback is 1, not 0, which is neutral for a script that multiplies by the scale.
    s.PushFloat(m ? m->GetAnimationTimeScale(s.GetInt(2, -1)) : 1.0f);
    return 1;
}

int SetAnimTimeScale(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const int id = s.GetInt(2, -1);
    // A missing third argument sets the scale to 0, whereas SetAnim takes 1 when its time scale is
    // missing.
    if (m && id >= 0)
        m->SetAnimationTimeScale(id, s.GetFloat(3, 0.0f));
    return 0;
}

int SetAnimMovementCurve(lua_State* L)
{
    Script s(L, 0);
    // The same model call as in SetAnim, but with the joint name and the flags fixed instead of
    // chosen by the script.
    if (Model* m = ModelOf(s))
        m->SetAnimationMovementCurve(s.GetInt(2, -1), String("ROOOT"), 4);
    return 0;
}

int GetAnimMovement(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const Vector v = m ? m->GetAnimationMovement(s.GetInt(2, -1), s.GetFloat(3, 0.0f)) : Vector(0, 0, 0);
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
    return 3;
}

// Turns the model's additional rotation about the y axis by the difference between a joint's
// heading plus an offset and the model's own orientation, then gives that angle back to the script
// in radians.
int SetAdditionalBlendRotation(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    if (!m)
    {
        s.PushFloat(0.0f);
        return 1;
    }
    const int joint = s.GetInt(2, 0);
    const float offset = s.GetFloat(4, 0.0f);
    const float h0 = m->GetOrientation();
    const Matrix r = Quaternion::FromMatrix(m->GetJointTransform(joint).GetRotation()).ToMatrix();
    // Row 2 of the matrix is the joint's z axis, and atan2 of its x and z parts is the heading
    // about y: an axis of (0, 0, 1) gives 0 and (1, 0, 0) gives pi/2. The height part is ignored.
    const float h = std::atan2(r.m[2][0], r.m[2][2]);
    // A heading of 1.0, an offset of 0.5 and an orientation of 1.2 give 0.3. The result is not
    // wrapped: a heading of 3 with an orientation of -3 gives 6.
    const float a = h + offset - h0;
    // The quaternion is stored in the model first, because the call below does not take it as an
    // argument.
    m->additionalRotation = Quaternion::FromEuler(0, a, 0);
    m->SetAdditionalBlendRotation(s.GetInt(3, -1), true);
    s.PushFloat(a);
    return 1;
}

// Stands behind SetHeadTrackCurve and SetHeadTrackRot in the table: scripts can call both, the
// arguments are ignored and nothing is returned.
int Nothing(lua_State*) { return 0; }

// ---------------------------------------------------------------- joints

// With "ragdoll joints only", a joint without a body of the switched-on,
// simulating ragdoll does not count.
bool OutsideRagdoll(Model* m, int joint)
{
    Ragdoll* r = m->GetRagdoll();
    // Without a ragdoll, or with one that is switched off or inactive, the answer is false and
    // every joint is let through. The count is tested before Joint_InRagdoll so that an index past
    // the end is not passed on. Negative indices must be filtered by the caller, as GetJointIndex
    // and GetJointPos do.
    return r && m->ragdollEnabled && r->IsActive() && (joint >= m->JointCount() || !r->Joint_InRagdoll(joint));
}

int GetJointIndex(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    int joint = m ? m->GetJointIndex(s.GetString(2, "")) : -1;
    // The test for joint >= 0 also guards the pointer: without a model the joint is -1, so
    // OutsideRagdoll is not called with null.
    if (joint >= 0 && s.GetBool(3, false) && OutsideRagdoll(m, joint))
        joint = -1;
    s.PushInt(joint);
    return 1;
}

int GetJointName(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const String name = m ? m->GetJointName(s.GetInt(2, 0)) : String("???");
    s.PushString(name.Len() ? name.AsChar() : "");
    return 1;
}

int GetJointPos(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const int joint = s.GetInt(2, 0);
    const bool ragdollOnly = s.GetBool(3, false);
    Vector p(0, 0, 0);
    // Row 3 of the transform holds the position. Every refused case leaves (0, 0, 0), which a
    // script cannot tell from a joint that really lies at the origin.
    if (m && joint >= 0 && !(ragdollOnly && OutsideRagdoll(m, joint)))
        p = m->GetJointTransform(joint).GetRow(3);
    s.PushFloat(p.x);
    s.PushFloat(p.y);
    s.PushFloat(p.z);
    return 3;
}

int GetJointRotation(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    // The identity rotation, with w first; the script gets it when the handle names no model.
    Quaternion q(1, 0, 0, 0);
    if (m)
        q = Quaternion::FromMatrix(m->GetJointTransform(s.GetInt(2, 0)).GetRotation());
    s.PushFloat(q.w);
    s.PushFloat(q.x);
    s.PushFloat(q.y);
    s.PushFloat(q.z);
    return 4;
}

// Takes a point from the joint's space through the joint's transform and also returns the joint's
// rotation, optionally combined with three Euler angles. The seven results are the point, then the
// quaternion with w first.
int TransformPointByJoint(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    const int joint = s.GetInt(2, -1);
    const float x = s.GetFloat(3, 0), y = s.GetFloat(4, 0), z = s.GetFloat(5, 0);
    // Without a model or with a negative joint the point comes back unchanged with the identity
    // rotation: (1, 2, 3) gives 1, 2, 3, 1, 0, 0, 0.
    Vector out(x, y, z);
    Quaternion q(1, 0, 0, 0);
    if (m && joint >= 0)
    {
        const Matrix j = m->GetJointTransform(joint);
        out = TransformCoord(Vector(x, y, z), j);
        q = Quaternion::FromMatrix(j.GetRotation());
        // Only the last of the three angles is tested, so a call that gives arguments 6 and 7 but
        // not 8 gets the plain joint rotation.
        if (!s.IsNil(8))
        {
            const Quaternion e = EulerToQuaternion(s.GetFloat(6, 0), s.GetFloat(7, 0), s.GetFloat(8, 0));
            // This is the quaternion product e times q, written out. The order matters: q times e
            // would reverse the sign of the cross terms such as e.y * q.z - e.z * q.y. With all
            // angles 0, e is the identity and q stays as it was.
            q = Quaternion(e.w * q.w - (e.x * q.x + e.y * q.y + e.z * q.z), e.w * q.x + q.w * e.x + e.y * q.z - e.z * q.y,
                           e.w * q.y + q.w * e.y + e.z * q.x - e.x * q.z, e.w * q.z + q.w * e.z + e.x * q.y - e.y * q.x);
        }
    }
    s.PushFloat(out.x);
    s.PushFloat(out.y);
    s.PushFloat(out.z);
    s.PushFloat(q.w);
    s.PushFloat(q.x);
    s.PushFloat(q.y);
    s.PushFloat(q.z);
    return 7;
}

int ApplyJointRotation(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->ApplyJointRotation(s.GetInt(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0));
    return 0;
}

int ApplyJointRotationQ(lua_State* L)
{
    Script s(L, 0);
    // Arguments 3 to 6 are w, x, y, z, the same order in which GetJointRotation returns them, so
    // its results can be passed on directly.
    if (Model* m = ModelOf(s))
        m->ApplyJointRotationQ(s.GetInt(2, 0),
                               Quaternion(s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0), s.GetFloat(6, 0)));
    return 0;
}

int ApplyJointPosition(lua_State* L)
{
    Script s(L, 0);
    if (Model* m = ModelOf(s))
        m->ApplyJointPosition(s.GetInt(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0));
    return 0;
}

// ---------------------------------------------------------------- shapes

int SetMeshVisibility(lua_State* L)
{
    Script s(L, 0);
    // The flag defaults to false, so a call without it hides the mesh.
    if (Model* m = ModelOf(s))
        m->SetMeshVisibility(s.GetString(2, ""), s.GetBool(3, false));
    return 0;
}

int GetMeshVisibility(lua_State* L)
{
    Script s(L, 0);
    Model* m = ModelOf(s);
    // False stands for a hidden mesh and for a handle without a model alike.
    s.PushBool(m ? m->GetMeshVisibility(s.GetString(2, "")) : false);
    return 1;
}

// Rows with the mdl prefix point to functions declared in the included MDLLooks.h and
// MDLRagdoll.h; the others are defined above. The names on the left are what scripts call, so
// changing one breaks the scripts that use it.
luaL_Reg const kMDL[] = {
    {"SetAnim", SetAnim},
    {"LoadAnim", LoadAnim},
    {"GetAnim", GetAnim},
    {"ClearAnims", ClearAnims},
    {"Animate", Animate},
    {"ResetFrame", ResetFrame},
    {"SetAnimModel", SetAnimModel},
    {"GetAnimLength", GetAnimLength},
    {"GetAnimTime", GetAnimTime},
    {"SetAnimTime", SetAnimTime},
    {"GetAnimTimeScale", GetAnimTimeScale},
    {"SetAnimTimeScale", SetAnimTimeScale},
    {"SetAnimMovementCurve", SetAnimMovementCurve},
    {"GetAnimMovement", GetAnimMovement},
    {"SetAdditionalBlendRotation", SetAdditionalBlendRotation},
    {"SetHeadTrackCurve", Nothing},
    {"SetHeadTrackRot", Nothing},
    {"GetJointIndex", GetJointIndex},
    {"GetJointName", GetJointName},
    {"GetJointPos", GetJointPos},
    {"GetJointRotation", GetJointRotation},
    {"TransformPointByJoint", TransformPointByJoint},
    {"ApplyJointRotation", ApplyJointRotation},
    {"ApplyJointRotationQ", ApplyJointRotationQ},
    {"ApplyJointPosition", ApplyJointPosition},
    {"SetMeshVisibility", SetMeshVisibility},
    {"GetMeshVisibility", GetMeshVisibility},
    {"GetClosestJoint", mdl::GetClosestJoint},
    {"CopyMatrixFromJointToJoint", mdl::CopyMatrixFromJointToJoint},
    {"DrawJointNames", mdl::DrawJointNames},
    {"SetMaterial", mdl::SetMaterial},
    {"GetMaterials", mdl::GetMaterials},
    {"SetMaterialSpecular", mdl::SetMaterialSpecular},
    {"ResetMaterialSpecular", mdl::ResetMaterialSpecular},
    {"SetMaterialSurface", mdl::SetMaterialSurface},
    {"SetMaterialRefractFresnel", mdl::SetMaterialRefractFresnel},
    {"SetTexture", mdl::SetTexture},
    {"SetCubeMap", mdl::SetCubeMap},
    {"SetTexturesPriority", mdl::SetTexturesPriority},
    {"EnableNormalMaps", mdl::EnableNormalMaps},
    {"SetBlendAlpha", mdl::SetBlendAlpha},
    {"GetSubmeshIDByName", mdl::GetSubmeshIDByName},
    {"GetSubmeshNameByID", mdl::GetSubmeshNameByID},
    {"GetMeshesNames", mdl::GetMeshesNames},
    {"SetMeshLighting", mdl::SetMeshLighting},
    {"SetWaterImpact", mdl::SetWaterImpact},
    {"UpdateWaterImpact", mdl::UpdateWaterImpact},
    {"CreateShadowMap", mdl::CreateShadowMap},
    {"CreateDecalMap", mdl::CreateDecalMap},
    {"SpawnDecal", mdl::SpawnDecal},
    {"SpawnBoneDecal", mdl::SpawnBoneDecal},
    {"MakeGib", mdl::MakeGib},
    {"EnableRagdoll", mdl::EnableRagdoll},
    {"IsRagdoll", mdl::IsRagdoll},
    {"IsRagdollActive", mdl::IsRagdollActive},
    {"GetRagdollCollisionGroup", mdl::GetRagdollCollisionGroup},
    {"SetRagdollCollisionGroup", mdl::SetRagdollCollisionGroup},
    {"EternallyFreeze", mdl::EternallyFreeze},
    {"SetRagdollMovedByExplosions", mdl::SetRagdollMovedByExplosions},
    {"SetRagdollHardDeactivator", mdl::SetRagdollHardDeactivator},
    {"SetRagdollDeactivationHardness", mdl::SetRagdollDeactivationHardness},
    {"SetRagdollBreakablesThreshold", mdl::SetRagdollBreakablesThreshold},
    {"SetRagdollFriction", mdl::SetRagdollFriction},
    {"SetRagdollRestitution", mdl::SetRagdollRestitution},
    {"SetRagdollLinearDamping", mdl::SetRagdollLinearDamping},
    {"SetRagdollAngularDamping", mdl::SetRagdollAngularDamping},
    {"SetRagdollGravity", mdl::SetRagdollGravity},
    {"ApplyPointImpulseToRagdoll", mdl::ApplyPointImpulseToRagdoll},
    {"ApplyVelocitiesToAllJoints", mdl::ApplyVelocitiesToAllJoints},
    {"MoveAllJoints", mdl::MoveAllJoints},
    {"RagdollSelfExplosion", mdl::RagdollSelfExplosion},
    {"LineTrace", mdl::LineTrace},
    {"GetRagdollJointPos", mdl::GetRagdollJointPos},
    {"GetRagdollJointRotation", mdl::GetRagdollJointRotation},
    {"GetVelocitiesFromJoint", mdl::GetVelocitiesFromJoint},
    {"ApplyVelocitiesToJoint", mdl::ApplyVelocitiesToJoint},
    {"ApplyVelocitiesToJointLinked", mdl::ApplyVelocitiesToJointLinked},
    {"ApplyPositionToJoint", mdl::ApplyPositionToJoint},
    {"SetJointPositionLowLevel", mdl::SetJointPositionLowLevel},
    {"ApplyRotationToJoint", mdl::ApplyRotationToJoint},
    {"ApplyRotationQuaternionToJoint", mdl::ApplyRotationQuaternionToJoint},
    {"SetPinned", mdl::SetPinned},
    {"IsPinned", mdl::IsPinned},
    {"SetPinnedJoint", mdl::SetPinnedJoint},
    {"IsPinnedJoint", mdl::IsPinnedJoint},
    {"EnableJoint", mdl::EnableJoint},
    {"JointsLinked", mdl::JointsLinked},
    {"BreakConstraintsForJoint", mdl::BreakConstraintsForJoint},
    {"GetJointFromHavokBody", mdl::GetJointFromHavokBody},
    {nullptr, nullptr},
};
} // namespace

// The array is static, so the pointer stays valid for the whole run and the caller must not free
// it.
luaL_Reg const* GetMDLLibrary() { return kMDL; }
