// CAM: the camera of the active view for the scripts: position and angles
// with their displacements, view matrices from look-at points or
// quaternions, the extra rotation, the viewport update and the camera pin of
// the world. Without a graphics device or an active view (the dedicated
// server) the setters do nothing and the getters answer zeros.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/Camera.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

View* ActiveView()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->GetActiveView() : nullptr;
}

Camera* ActiveCamera()
{
    View* v = ActiveView();
    return v ? &v->camera : nullptr;
}

Vector ReadVector(Script& s, int first)
{
    const float x = s.GetFloat(first, 0.0f);
    const float y = s.GetFloat(first + 1, 0.0f);
    const float z = s.GetFloat(first + 2, 0.0f);
    return Vector(x, y, z);
}

int PushVector(Script& s, Vector const& v)
{
    s.PushNumber(v.x);
    s.PushNumber(v.y);
    s.PushNumber(v.z);
    return 3;
}

int PushQuaternion(Script& s, Quaternion const& q)
{
    s.PushNumber(q.w);
    s.PushNumber(q.x);
    s.PushNumber(q.y);
    s.PushNumber(q.z);
    return 4;
}

int GetPos(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    return PushVector(s, c ? c->GetPosition() : Vector(0, 0, 0));
}

int SetPos(lua_State* L)
{
    Script s(L, 0);
    const Vector v = ReadVector(s, 1);
    if (Camera* c = ActiveCamera())
    {
        c->SetPosition(v);
        c->InverseTransform();
    }
    return 0;
}

int GetAng(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    return PushVector(s, c ? c->GetRotation() : Vector(0, 0, 0));
}

int GetAngRad(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    return PushVector(s, c ? c->GetRotation() * kDegreesToRadians : Vector(0, 0, 0));
}

int GetRawRotation(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    return PushVector(s, c ? c->GetRawRotation() : Vector(0, 0, 0));
}

int SetAng(lua_State* L)
{
    Script s(L, 0);
    const Vector v = ReadVector(s, 1);
    if (Camera* c = ActiveCamera())
    {
        c->SetRotation(v);
        c->InverseTransform();
    }
    return 0;
}

int SetAngRad(lua_State* L)
{
    Script s(L, 0);
    const Vector v = ReadVector(s, 1);
    if (Camera* c = ActiveCamera())
    {
        c->SetRotation(v * kRadiansToDegrees);
        c->InverseTransform();
    }
    return 0;
}

int SetPositionDisplacement(lua_State* L)
{
    Script s(L, 0);
    const Vector v = ReadVector(s, 1);
    if (Camera* c = ActiveCamera())
        c->SetDispPosition(v);
    return 0;
}

int SetRotationDisplacement(lua_State* L)
{
    Script s(L, 0);
    const Vector v = ReadVector(s, 1);
    if (Camera* c = ActiveCamera())
        c->SetDispRotation(v);
    return 0;
}

int SetPositionOffset(lua_State* L)
{
    Script s(L, 0);
    const Vector v = ReadVector(s, 1);
    if (View* view = ActiveView())
        view->SetCameraOffset(v);
    return 0;
}

int GetForwardVector(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    return PushVector(s, c ? c->GetForwardVector() : Vector(0, 0, 0));
}

int GetRightVector(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    return PushVector(s, c ? c->GetRightVector() : Vector(0, 0, 0));
}

int GetUpVector(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    return PushVector(s, c ? c->GetUpVector() : Vector(0, 0, 0));
}

int GetQuaternion(lua_State* L)
{
    Script s(L, 0);
    Camera* c = ActiveCamera();
    if (!c)
        return PushQuaternion(s, Quaternion(0, 0, 0, 0));
    // The camera-to-world turn.
    return PushQuaternion(s, Quaternion::FromMatrix(c->ViewMatrix.Inverse()));
}

int SetQuaternion(lua_State* L)
{
    Script s(L, 0);
    const Quaternion q(s.GetFloat(1, 0.0f), s.GetFloat(2, 0.0f), s.GetFloat(3, 0.0f), s.GetFloat(4, 0.0f));
    if (Camera* c = ActiveCamera())
        c->SetRotation(q.ToEuler() * kRadiansToDegrees);
    return 0;
}

// The up vector: (0, 1, 0) unless the argument after it is given.
Vector UpArgument(Script& s, int first, int present)
{
    if (s.GetTop() < present)
        return Vector(0, 1, 0);
    return ReadVector(s, first);
}

int LookAt(lua_State* L)
{
    Script s(L, 0);
    const Vector target = ReadVector(s, 1);
    const Vector up = UpArgument(s, 4, 6);
    if (Camera* c = ActiveCamera())
        c->LookAt(target, up);
    return 0;
}

int GetAnglesFromMatrix(lua_State* L)
{
    Script s(L, 0);
    const Vector eye = ReadVector(s, 1);
    const Vector target = ReadVector(s, 4);
    const Vector up = UpArgument(s, 7, 9);
    if (!ActiveCamera())
        return 0;
    Matrix m;
    m.LookAt(eye, target, up);
    return PushQuaternion(s, Quaternion::FromMatrix(m));
}

int SetTransform(lua_State* L)
{
    Script s(L, 0);
    const Vector position = ReadVector(s, 1);
    const Quaternion q(s.GetFloat(4, 1.0f), s.GetFloat(5, 0.0f), s.GetFloat(6, 0.0f), s.GetFloat(7, 0.0f));
    if (Camera* c = ActiveCamera())
    {
        Matrix translation, scale;
        translation.SetTranslation(-position);
        scale.SetScale(Vector(1, 1, -1));
        c->SetViewMatrix(translation * q.ToMatrix() * scale);
    }
    return 0;
}

int SetAdditionalRotation(lua_State* L)
{
    Script s(L, 0);
    const Quaternion q(s.GetFloat(1, 1.0f), s.GetFloat(2, 0.0f), s.GetFloat(3, 0.0f), s.GetFloat(4, 0.0f));
    const bool apply = s.GetBool(5, true);
    Camera* c = ActiveCamera();
    if (!c)
        return 0;
    const Matrix turn = q.ToMatrix();
    if (apply)
    {
        // This frame's matrix takes the turn transposed; later rebuilds the
        // turn itself.
        c->ExtraRotation = turn.Transpose();
        c->InverseTransform();
    }
    c->ExtraRotation = turn.GetRotation();
    return 0;
}

int InverseTransform(lua_State*)
{
    if (Camera* c = ActiveCamera())
        c->InverseTransform();
    return 0;
}

int UpdateViewport(lua_State*)
{
    if (View* view = ActiveView())
        view->MainViewport.Update(view->camera);
    return 0;
}

int EnableInterpolation(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, true);
    if (Camera* c = ActiveCamera())
        c->Interpolation = on;
    return 0;
}

int PinCamera2Model(lua_State* L)
{
    Script s(L, 0);
    const int handle = s.GetInt(1, 0);
    const int joint = s.GetInt(2, -1);
    const Vector offset = ReadVector(s, 3);
    World* world = GEngine ? GEngine->world : nullptr;
    if (!ActiveView() || !world)
        return 0;
    Entity* e = handle > 0 && handle < world->entities.Size() ? world->GetEntityByIndex(handle) : nullptr;
    if (e)
        world->PinCamera2Model(e, joint, offset.x, offset.y, offset.z);
    else
        world->PinCamera2Model(nullptr, -1, 0, 0, 0);
    return 0;
}

int IsCameraPinned(lua_State* L)
{
    Script s(L, 0);
    World* world = GEngine ? GEngine->world : nullptr;
    s.PushBool(world && world->IsCameraPinned());
    return 1;
}

luaL_Reg const kCAM[] = {
    {"GetPos", GetPos},
    {"SetPos", SetPos},
    {"GetAng", GetAng},
    {"GetRotation", GetAng},
    {"GetAngRad", GetAngRad},
    {"GetRawRotation", GetRawRotation},
    {"SetAng", SetAng},
    {"SetAngRad", SetAngRad},
    {"SetPositionDisplacement", SetPositionDisplacement},
    {"SetRotationDisplacement", SetRotationDisplacement},
    {"SetPositionOffset", SetPositionOffset},
    {"GetForwardVector", GetForwardVector},
    {"GetRightVector", GetRightVector},
    {"GetUpVector", GetUpVector},
    {"GetQuaternion", GetQuaternion},
    {"SetQuaternion", SetQuaternion},
    {"LookAt", LookAt},
    {"GetAnglesFromMatrix", GetAnglesFromMatrix},
    {"SetTransform", SetTransform},
    {"SetAdditionalRotation", SetAdditionalRotation},
    {"InverseTransform", InverseTransform},
    {"UpdateViewport", UpdateViewport},
    {"EnableInterpolation", EnableInterpolation},
    {"PinCamera2Model", PinCamera2Model},
    {"IsCameraPinned", IsCameraPinned},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetCAMLibrary() { return kCAM; }
