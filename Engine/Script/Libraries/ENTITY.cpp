// ENTITY: creating, finding, placing, parenting and deleting the world's
// entities. An entity reaches scripts as its handle, its id in the world's
// entity table: ids are not reused while a level is loaded, so the handle of
// a deleted entity names nothing (every function then does nothing and
// returns its "nothing" values) and never another entity.

#include "Script/Libraries/Libraries.h"
#include "Entities/Models/Model.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cmath>

#include "Entities/Entity.h"
#include "Physics/PhysicsObject.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Null without an engine or before it has a world.
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }

// Turns a handle argument into its entity, or null. The type must be a real number, so the string
// "5" or a missing argument names nothing. A non-null result also proves that the world exists,
// which is why callers such as Release use TheWorld() without testing it.
Entity* Arg(Script& s, int position)
{
    World* world = TheWorld();
    if (!world || lua_type(s.GetState(), position) != LUA_TNUMBER)
        return nullptr;
    return world->GetEntityByIndex(s.GetInt(position, 0));
}

// Leaves three numbers on the stack, so a function that ends with this returns 3.
void PushVector(Script& s, const Vector& v)
{
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
}

// Reads three arguments in a row starting at `first`; a missing one counts as 0.
Vector GetVector(Script& s, int first)
{
    return Vector(s.GetFloat(first, 0), s.GetFloat(first + 1, 0), s.GetFloat(first + 2, 0));
}

// Angles are in radians; the result is the usual half-angle product for a turn about x, then y,
// then z. A quarter turn about x, (1.5708, 0, 0), gives about (0.7071, 0.7071, 0, 0) with w first.
// PlacedBy combines its angles in the order x, z, y, so the same three numbers can mean another
// orientation there.
Quaternion EulerToQuaternion(float ax, float ay, float az)
{
    const float cx = std::cos(ax * 0.5f), sx = std::sin(ax * 0.5f);
    const float cy = std::cos(ay * 0.5f), sy = std::sin(ay * 0.5f);
    const float cz = std::cos(az * 0.5f), sz = std::sin(az * 0.5f);
    return Quaternion(cx * cy * cz + sx * sy * sz, sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz,
                      cx * cy * sz - sx * sy * cz);
}

// The reverse of EulerToQuaternion, for a quaternion of unit length. The y angle comes back
// between -90 and 90 degrees, so a larger one that was set reads back as a different triple for
// the same rotation.
Vector QuaternionToEuler(const Quaternion& q)
{
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    // `t` is the sine of the y angle and `r` its cosine. The threshold keeps a `t` that rounding
    // has pushed just past 1 from reaching the square root as a negative number.
    const float t = 2.0f * (w * y - x * z);
    const float r = 1.0f - t * t > 1e-7f ? std::sqrt(1.0f - t * t) : 0.0f;
    if (r != 0.0f)
        return Vector(std::atan2(2.0f * (x * w + z * y), 1.0f - 2.0f * x * x - 2.0f * y * y), std::atan2(t, r),
                      std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * y * y - 2.0f * z * z));
    // With y at a quarter turn, x and z turn about the same axis and cannot be told apart, so z is
    // set to 0 and x takes the whole turn. For w = y = sqrt(0.5) and x = z = 0, t is 1 and the
    // answer is (0, pi/2, 0).
    return Vector(std::atan2(2.0f * (x * w - z * y), 1.0f - 2.0f * x * x - 2.0f * z * z), std::atan2(t, 0.0f), 0.0f);
}

// Scales to unit length: (2, 0, 0, 0) has s = 4 and k = 0.5 and becomes (1, 0, 0, 0).
Quaternion Normalised(Quaternion q)
{
    const float s = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    // A quaternion that is already exactly of unit length is returned bit for bit, without
    // rounding from another multiplication.
    if (s == 1.0f)
        return q;
    // All zeros has no direction to scale and would divide by zero, so it becomes the identity.
    if (s == 0.0f)
        return Quaternion(1, 0, 0, 0);
    const float k = 1.0f / std::sqrt(s);
    return Quaternion(q.w * k, q.x * k, q.y * k, q.z * k);
}

char const* Text(const String& s) { return s.Len() > 0 ? s.AsChar() : ""; }

// ---------------------------------------------------------------- creation

int Create(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    const int kind = s.GetInt(1, 0);
    char const* resource = s.GetString(2, nullptr);
    char const* name = s.GetString(3, nullptr);
    const float scale = s.GetFloat(4, 1.0f);
    const bool centre = s.GetBool(5, false);
    const int pass = s.GetInt(6, -1);
    Entity* e = world ? world->CreateEntity(kind, resource, name, scale, centre, pass) : nullptr;
    // 0 is the handle for "no entity", here when there is no world or the world could not create
    // one.
    s.PushInt(e ? e->Id : 0);
    return 1;
}

// The entity is passed to the world's delayed deletion and is not destroyed by this function
// itself.
int Release(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        TheWorld()->DeleteEntityDelayed(e);
    return 0;
}

int Exist(lua_State* L)
{
    Script s(L, 0);
    s.PushBool(Arg(s, 1) != nullptr);
    return 1;
}

// Handle and index are the same number, so a live entity's handle comes back unchanged and
// anything else gives 0.
int GetIndex(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    s.PushInt(e ? e->Id : 0);
    return 1;
}

// Like GetIndex but with nil for no entity. The difference matters in Lua, where 0 counts as true
// in a condition and nil as false.
int GetPtrByIndex(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        s.PushInt(e->Id);
    else
        s.PushNil();
    return 1;
}

int GetType(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    s.PushInt(e ? e->Kind : 0);
    return 1;
}

int GetName(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    s.PushString(e ? Text(e->GetName()) : "");
    return 1;
}

int GetFileName(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    s.PushString(e ? Text(e->ResourceName) : "");
    return 1;
}

int Pick(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    const int x = s.GetInt(1, 0), y = s.GetInt(2, 0);
    const bool trace = s.GetBool(3, false), repeat = s.GetBool(4, false);
    // The pick goes through the active view's viewport, so without a graphics device or a view the
    // answer is 0.
    View* view = GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
    Entity* e = world && view ? world->PickEntity(view->MainViewport, x, y, trace ? 1 : 0, repeat) : nullptr;
    s.PushInt(e ? e->Id : 0);
    return 1;
}

int Select(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        TheWorld()->SelectEntity(e);
    return 0;
}

// (entity, number): the world mesh's submesh or the model's shape of that
// number is highlighted; no entity or a number below 0 clears it.
int HighlightSubmesh(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (!world)
        return 0;
    Entity* e = Arg(s, 1);
    // A value that is not a real number counts as -1, which clears the highlight.
    const int submesh = lua_type(L, 2) == LUA_TNUMBER ? s.GetInt(2, -1) : -1;
    // An entity that is neither a world mesh nor a model is replaced by null, so it clears the
    // highlight too.
    world->HighlightSubmesh(e && (e->Kind == EntityKindWorldMesh || e->AsModel()) ? e : nullptr, submesh);
    return 0;
}

int SetTimeToDie(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        e->timeToDie = s.GetFloat(2, 0.0f);
    return 0;
}

int EnableDeathZoneTest(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        e->deathZoneTest = s.GetBool(2, true);
    return 0;
}

// ---------------------------------------------------------------- transforms

int SetPosition(lua_State* L)
{
    // The entity is moved first and its physics object after it. The script gets the physics
    // object's answer as a boolean, or no value when the entity has no physics object.
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    if (!e)
        return 0;
    const Vector p = GetVector(s, 2);
    e->SetPosition(p);
    if (PhysicsObject* po = e->GetPO())
    {
        s.PushBool(po->SetPosition(p, false));
        return 1;
    }
    return 0;
}

int GetPosition(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    // The physics object's position is preferred to the entity's own whenever there is one,
    // enabled or not.
    PushVector(s, !e ? Vector(0, 0, 0) : (e->GetPO() ? e->GetPO()->GetPosition() : e->Position));
    return 3;
}

int GetWorldPosition(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    // A centred entity answers with its own world position, others with the middle of their world
    // box: corners (0, 0, 0) and (2, 4, 6) give (1, 2, 3).
    Vector p(0, 0, 0);
    if (e)
        p = (e->Flags & EntityFlagCentred) ? e->GetWorldPosition() : (e->WorldBox.min + e->WorldBox.max) * 0.5f;
    PushVector(s, p);
    return 3;
}

int GetCenter(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    PushVector(s, e ? e->GetCenter() : Vector(0, 0, 0));
    return 3;
}

int SetLocalBBox(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
    {
        // Arguments 2 to 4 are the first corner and 5 to 7 the second, in the entity's local
        // space.
        e->LocalBox = BoundingBox(GetVector(s, 2), GetVector(s, 5));
        // The world box follows at once (and with it the entity's zones and
        // culling), not at the entity's next move.
        e->UpdateTransform(true);
    }
    return 0;
}

int GetDimensions(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    Vector d(0, 0, 0);
    if (e)
    {
        // Adds the distances of both faces from the local origin, which is the box's extent when
        // the origin lies inside: -1 to 2 gives 3. The entity's scale is applied afterwards.
        const BoundingBox& b = e->LocalBox;
        d = Vector(std::fabs(b.min.x) + std::fabs(b.max.x), std::fabs(b.min.y) + std::fabs(b.max.y),
                   std::fabs(b.min.z) + std::fabs(b.max.z)) *
            e->Scale;
    }
    PushVector(s, d);
    return 3;
}

// An entity placed by angles and offsets: S · Rx(ax) · Rz(az) · Ry(ay) ·
// T(x, y, z) in row-vector order, then carried by `tail`.
Matrix PlacedBy(Entity* e, Script& s, const Matrix& tail)
{
    // Reads arguments 2 to 4 as the position and 5 to 7 as angles in radians for both callers, so
    // these positions are fixed for the two script functions.
    const Vector p = GetVector(s, 2);
    const float ax = s.GetFloat(5, 0.0f), ay = s.GetFloat(6, 0.0f), az = s.GetFloat(7, 0.0f);
    Matrix scale, rx, ry, rz, t;
    scale.SetScale(e->GetScale());
    rx.SetRotationX(ax);
    ry.SetRotationY(ay);
    rz.SetRotationZ(az);
    t.SetTranslation(p);
    // The leftmost factor acts first. Scaling comes before the turns so that it follows the
    // entity's own axes, and the translation comes after them so that the offset is not turned.
    return scale * rx * rz * ry * t * tail;
}

// One NaN or infinity anywhere rejects the matrix. Both callers test before they store, so bad
// script numbers leave the entity where it was.
bool Finite(const Matrix& m)
{
    for (const auto& row : m.m)
        for (float f : row)
            if (!std::isfinite(f))
                return false;
    return true;
}

// Carried by the active view's camera (an entity held in front of the
// eye); without a graphics device nothing moves.
int SetPosAndRotRelativeToCamera(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    if (!e || !view)
        return 0;
    const Matrix m = PlacedBy(e, s, view->camera.WorldToCamera());
    if (!Finite(m))
        return 0;
    e->SetObjectTransform(m);
    // Row 3 holds the translation in this row-vector layout. The physics object receives position
    // and rotation, but no scale.
    if (PhysicsObject* po = e->GetPO())
        po->SetPositionAndRotation(m.GetRow(3), Quaternion::FromMatrix(m.GetRotation()));
    return 0;
}

// The second rotation's angles are degrees, turning about x, then z
// (argument 12), then y (argument 13); the physics object is left alone.
int SetPosAndRotRelativeTo(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    if (!e)
        return 0;
    constexpr float kDegrees = 0.017453292f;
    // Arguments 8 to 10 are the offset of the frame that the entity is placed in, and 11 to 13 its
    // angles. The entity's own angles in 5 to 7 remain radians.
    const Vector offset = GetVector(s, 8);
    Matrix rx, rz, ry, t;
    rx.SetRotationX(s.GetFloat(11, 0.0f) * kDegrees);
    rz.SetRotationZ(s.GetFloat(12, 0.0f) * kDegrees);
    ry.SetRotationY(s.GetFloat(13, 0.0f) * kDegrees);
    t.SetTranslation(offset);
    // The inner placement is turned by the frame and then moved by its offset. With no turns, an
    // own position of (1, 0, 0) and a frame offset of (10, 0, 0) end at (11, 0, 0).
    const Matrix m = PlacedBy(e, s, rx * rz * ry * t);
    if (Finite(m))
        e->SetObjectTransform(m);
    return 0;
}

// A missing scale reads as 0 here, while Create takes 1.
int SetScale(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        e->SetScale(s.GetFloat(2, 0.0f));
    return 0;
}

int SetOrientation(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    if (!e)
        return 0;
    const float a = s.GetFloat(2, 0.0f);
    e->SetOrientation(a);
    // The physics object gets the same angle, because GetOrientation reads from it while it is
    // enabled.
    if (PhysicsObject* po = e->GetPO())
        po->SetOrientation(a);
    return 0;
}

int GetOrientation(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    float a = 0.0f;
    // A disabled physics object is passed over in favour of the entity's own angle; GetPosition
    // and GetRotation use the physics object in either state.
    if (e)
        a = e->GetPO() && e->GetPO()->IsEnabled() ? e->GetPO()->GetOrientation() : e->GetOrientation();
    s.PushFloat(a);
    return 1;
}

// Writes both copies of the rotation. Setting the entity alone would not show in GetRotation,
// since CurrentRotation reads the physics object first.
void ApplyRotation(Entity* e, const Quaternion& q)
{
    e->SetRotation(q);
    if (PhysicsObject* po = e->GetPO())
        po->SetRotQuaternion(q);
}

Quaternion CurrentRotation(Entity* e) { return e->GetPO() ? e->GetPO()->GetRotQuaternion() : e->Rotation; }

// Takes radians about x, y and z in arguments 2 to 4.
int SetRotation(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        ApplyRotation(e, EulerToQuaternion(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0)));
    return 0;
}

int GetRotation(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    PushVector(s, e ? QuaternionToEuler(CurrentRotation(e)) : Vector(0, 0, 0));
    return 3;
}

// The order is w, x, y, z in arguments 2 to 5. The value is normalised before it is stored, so (0,
// 0, 0, 0), or leaving all four out, sets the identity.
int SetRotationQ(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        ApplyRotation(e, Normalised(Quaternion(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0), s.GetFloat(5, 0))));
    return 0;
}

int GetRotationQ(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    // Four zeros mean no entity. A live one cannot give them, because Normalised turns an all-zero
    // rotation into the identity.
    const Quaternion q = e ? Normalised(CurrentRotation(e)) : Quaternion(0, 0, 0, 0);
    s.PushFloat(q.w);
    s.PushFloat(q.x);
    s.PushFloat(q.y);
    s.PushFloat(q.z);
    return 4;
}

// Multiplies the point as a row vector, with the translation in row 3: (1, 2, 3) moved by a
// translation of (5, 0, 0) gives (6, 2, 3).
Vector TransformPoint(const Vector& p, const Matrix& m)
{
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const float z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    // For a plain placement matrix w is 1 and the division changes nothing; a w of 0 is taken as 1
    // to avoid dividing by zero.
    if (w == 0.0f)
        w = 1.0f;
    return Vector(x / w, y / w, z / w);
}

// The reverse of TransformLocalPointToWorld. Both go by the entity's world matrix and do not ask
// the physics object, as GetPosition does.
int ComputeLocalPoint(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    PushVector(s, e ? TransformPoint(GetVector(s, 2), e->WorldMatrix.Inverse()) : Vector(0, 0, 0));
    return 3;
}

int TransformLocalPointToWorld(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    PushVector(s, e ? TransformPoint(GetVector(s, 2), e->WorldMatrix) : Vector(0, 0, 0));
    return 3;
}

// ---------------------------------------------------------------- hierarchy

int RegisterChild(lua_State* L)
{
    // A joint name that the parent model's skeleton does not have is the
    // script's error, raised once the wrapper below is gone (the name is
    // Lua's own string).
    char const* unknownJoint = nullptr;
    {
        Script s(L, 0);
        Entity* parent = Arg(s, 1);
        Entity* child = Arg(s, 2);
        if (!parent || !child)
            return 0;
        const bool follow = s.GetBool(3, true);
        int joint = -1;
        // The exact type decides, so the number 3 is a joint index while the string "3" is looked
        // up as a joint name. Any other type leaves -1, no joint.
        const int type = lua_type(L, 4);
        if (type == LUA_TNUMBER)
            joint = static_cast<int>(lua_tonumber(L, 4));
        else if (type == LUA_TSTRING)
        {
            // A parent without a skeleton takes the child on no joint.
            char const* name = lua_tostring(L, 4);
            if (parent->Kind == EntityKindModel)
                if ((joint = static_cast<Model*>(parent)->GetJointIndex(name)) < 0)
                    unknownJoint = name;
        }
        if (!unknownJoint)
        {
            const bool kill = s.GetBool(5, true);
            // The joint is stored in 8 bits: -1 becomes 255 and 256 would become 0, so usable
            // indices stay below 255.
            parent->RegisterChild(child, follow, static_cast<uint8_t>(joint));
            child->killByParent = kill;
            // The parent's transform is updated right after the child has been attached, not left
            // until the parent's next move.
            parent->UpdateTransform(true);
            return 0;
        }
    }
    // luaL_error does not return and may jump out without running destructors, so it stands
    // outside the block that owns the Script wrapper.
    return luaL_error(L, "ENTITY.RegisterChild: the parent has no joint named \"%s\"", unknownJoint);
}

int UnregisterChild(lua_State* L)
{
    Script s(L, 0);
    Entity* parent = Arg(s, 1);
    Entity* child = Arg(s, 2);
    if (parent && child)
        parent->UnregisterChild(child);
    return 0;
}

int UnregisterAllChildren(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        e->UnregisterAllChildren(s.GetInt(2, -1));
    return 0;
}

int KillAllChildren(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        e->KillAllChildren(s.GetInt(2, -1));
    return 0;
}

int KillAllChildrenByName(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    char const* name = s.GetString(2, nullptr);
    // A call without a name logs two levels of the script call stack, so that the calling script
    // can be found, and then answers false. With no entity nothing is logged.
    if (e && !name)
    {
        GScript.DoString("Log(GetCallStackInfo(2))");
        GScript.DoString("Log(GetCallStackInfo(3))");
    }
    s.PushBool(e && name ? e->KillAllChildrenByName(name) : false);
    return 1;
}

int GetChildByName(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    char const* name = s.GetString(2, nullptr);
    Entity* child = e && name ? e->GetChildByName(name) : nullptr;
    s.PushInt(child ? child->Id : 0);
    return 1;
}

// RegisterChild overwrites this flag with its fifth argument, so a script that wants its own value
// calls this after registering.
int SetKillByParent(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        e->killByParent = s.GetBool(2, true);
    return 0;
}

int ComputeChildMatrix(lua_State* L)
{
    Script s(L, 0);
    Entity* child = Arg(s, 1);
    Entity* parent = Arg(s, 2);
    if (!child || !parent)
        return 0;
    // Relative to the parent's joint when one is named and the parent is a
    // model, else to the parent itself.
    const int joint = s.GetInt(3, -1);
    // A joint of -1, or a parent that is not a model, falls back to the parent's world matrix.
    const Matrix P = joint > -1 && parent->Kind == EntityKindModel ? static_cast<Model*>(parent)->GetJointTransform(joint)
                                                                   : parent->WorldMatrix;
    // Multiplying by the inverse removes the parent's placement and leaves the child's relative
    // one: a child at x = 12 under an unturned parent at x = 10 gets x = 2.
    child->SetObjectTransform(child->WorldMatrix * P.Inverse());
    return 0;
}

int SetSynchroString(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Arg(s, 1))
        e->SetSynchroString(s.GetString(2, nullptr));
    return 0;
}

int EnableNetworkSynchronization(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    if (!e)
        return 0;
    const bool enable = s.GetBool(2, true);
    const bool flag = s.GetBool(3, false);
    if (!enable)
    {
        // Switching off ignores the remaining arguments and stores these fixed values.
        e->SetSynchroState(0, 0, 255, 0);
        return 0;
    }
    // Arguments 4 to 6 are read as floats, cut to whole numbers and then narrowed, the fourth and
    // sixth to 8 bits and the fifth to 16. So 2.9 becomes 2, and 300 as the fourth becomes 44.
    e->SetSynchroState(flag ? 9 : 1, uint8_t(int(s.GetFloat(4, 0))), uint16_t(int(s.GetFloat(5, 255))),
                       uint8_t(int(s.GetFloat(6, 0))));
    return 0;
}

int GetSynchroString(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    // An entity without a string and a handle without an entity both give "", so scripts can use
    // the result as a string without a nil test.
    s.PushString(e && e->GetSynchroString() ? e->GetSynchroString() : "");
    return 1;
}

// The names scripts see, each tied to its function above; the null pair ends the list and has to
// stay last.
luaL_Reg const kENTITY[] = {
    {"Create", Create},
    {"Release", Release},
    {"Exist", Exist},
    {"GetIndex", GetIndex},
    {"GetPtrByIndex", GetPtrByIndex},
    {"GetType", GetType},
    {"GetName", GetName},
    {"GetFileName", GetFileName},
    {"Pick", Pick},
    {"Select", Select},
    {"HighlightSubmesh", HighlightSubmesh},
    {"SetTimeToDie", SetTimeToDie},
    {"EnableDeathZoneTest", EnableDeathZoneTest},
    {"SetPosition", SetPosition},
    {"GetPosition", GetPosition},
    {"GetWorldPosition", GetWorldPosition},
    {"GetCenter", GetCenter},
    {"SetLocalBBox", SetLocalBBox},
    {"GetDimensions", GetDimensions},
    {"SetScale", SetScale},
    {"SetPosAndRotRelativeToCamera", SetPosAndRotRelativeToCamera},
    {"SetPosAndRotRelativeTo", SetPosAndRotRelativeTo},
    {"SetOrientation", SetOrientation},
    {"GetOrientation", GetOrientation},
    {"SetRotation", SetRotation},
    {"GetRotation", GetRotation},
    {"SetRotationQ", SetRotationQ},
    {"GetRotationQ", GetRotationQ},
    {"ComputeLocalPoint", ComputeLocalPoint},
    {"TransformLocalPointToWorld", TransformLocalPointToWorld},
    {"RegisterChild", RegisterChild},
    {"UnregisterChild", UnregisterChild},
    {"UnregisterAllChildren", UnregisterAllChildren},
    {"KillAllChildren", KillAllChildren},
    {"KillAllChildrenByName", KillAllChildrenByName},
    {"GetChildByName", GetChildByName},
    {"SetKillByParent", SetKillByParent},
    {"ComputeChildMatrix", ComputeChildMatrix},
    {"SetSynchroString", SetSynchroString},
    {"EnableNetworkSynchronization", EnableNetworkSynchronization},
    {"GetSynchroString", GetSynchroString},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENTITYLibrary() { return kENTITY; }
