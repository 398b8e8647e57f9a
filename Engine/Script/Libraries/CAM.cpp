// CAM: the camera of the active view for the scripts: position and angles
// with their displacements, view matrices from look-at points or
// quaternions, the extra rotation, the viewport update and the camera pin of
// the world. Without a graphics device or an active view (the dedicated
// server) the setters do nothing and the getters answer zeros.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/Script.h"

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/Camera.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/World.h"

using Arg::Quat;
using Arg::Vec;

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.29578f;

// Null without an engine, a graphics device or an active view, so callers test the result before
// use.
View* ActiveView()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->GetActiveView() : nullptr;
}

// Gives the address of the view's own camera, not a copy, so a setter's change reaches the view
// directly.
Camera* ActiveCamera()
{
    View* v = ActiveView();
    return v ? &v->camera : nullptr;
}

// Getters answer zeros without a camera.
template <Vector (Camera::*Get)() const>
int CameraVector(lua_State* L)
{
    Camera* c = ActiveCamera();
    return PushArgs(L, c ? (c->*Get)() : Vector(0, 0, 0));
}

// Setters that rebuild the view matrix at once.
template <void (Camera::*Set)(const Vector&)>
int CameraSetAndRebuild(lua_State* L)
{
    auto [v] = ReadArgs<Vec<>>(L);
    if (Camera* c = ActiveCamera())
    {
        (c->*Set)(v);
        c->InverseTransform();
    }
    return 0;
}

// Setters that take effect at the next rebuild.
template <void (Camera::*Set)(const Vector&)>
int CameraSet(lua_State* L)
{
    auto [v] = ReadArgs<Vec<>>(L);
    if (Camera* c = ActiveCamera())
        (c->*Set)(v);
    return 0;
}

// The camera keeps its angles in degrees and this converts on the way out: 90 is answered as about
// 1.5708.
int GetAngRad(lua_State* L)
{
    Camera* c = ActiveCamera();
    return PushArgs(L, c ? c->GetRotation() * kDegreesToRadians : Vector(0, 0, 0));
}

// Radians come in and degrees are stored, so 1.5708 becomes about 90. Like SetAng it rebuilds the
// view matrix at once.
int SetAngRad(lua_State* L)
{
    auto [v] = ReadArgs<Vec<>>(L);
    if (Camera* c = ActiveCamera())
    {
        c->SetRotation(v * kRadiansToDegrees);
        c->InverseTransform();
    }
    return 0;
}

// The offset is handed to the view, not to the camera, which is why this asks for the view itself.
int SetPositionOffset(lua_State* L)
{
    auto [v] = ReadArgs<Vec<>>(L);
    if (View* view = ActiveView())
        view->SetCameraOffset(v);
    return 0;
}

// Without a camera the answer is four zeros, which is no rotation at all and differs from the
// identity (1, 0, 0, 0).
int GetQuaternion(lua_State* L)
{
    Camera* c = ActiveCamera();
    if (!c)
        return PushArgs(L, Quaternion(0, 0, 0, 0));
    // The camera-to-world turn.
    return PushArgs(L, Quaternion::FromMatrix(c->ViewMatrix.Inverse()));
}

// The quaternion is stored as Euler angles in degrees. Unlike SetAngRad, this does not call
// InverseTransform, so a script that needs the new view matrix at once calls CAM.InverseTransform
// afterwards.
int SetQuaternion(lua_State* L)
{
    auto [q] = ReadArgs<Quat<0>>(L);
    if (Camera* c = ActiveCamera())
        c->SetRotation(q.ToEuler() * kRadiansToDegrees);
    return 0;
}

// The up vector: (0, 1, 0) unless the argument after it is given.
Vector UpArgument(lua_State* L, int first, int present)
{
    // `present` is the position of the up vector's last component, so the vector counts as given
    // when all three parts are there. LookAt passes 4 and 6: five arguments still give (0, 1, 0),
    // six give the script's vector.
    if (lua_gettop(L) < present)
        return Vector(0, 1, 0);
    return std::get<0>(ReadArgs<Vec<>>(L, first));
}

int LookAt(lua_State* L)
{
    auto [target] = ReadArgs<Vec<>>(L);
    const Vector up = UpArgument(L, 4, 6);
    if (Camera* c = ActiveCamera())
        c->LookAt(target, up);
    return 0;
}

// Returns a quaternion, not angles, taken from a look-at matrix with the eye in arguments 1 to 3,
// the target in 4 to 6 and the up vector in 7 to 9. The camera is not changed; without one the
// script gets no value, where the plain getters answer zeros.
int GetAnglesFromMatrix(lua_State* L)
{
    auto [eye, target] = ReadArgs<Vec<>, Vec<>>(L);
    const Vector up = UpArgument(L, 7, 9);
    if (!ActiveCamera())
        return 0;
    Matrix m;
    m.LookAt(eye, target, up);
    return PushArgs(L, Quaternion::FromMatrix(m));
}

int SetTransform(lua_State* L)
{
    auto [position, q] = ReadArgs<Vec<>, Quat<>>(L);
    if (Camera* c = ActiveCamera())
    {
        // A view matrix undoes the camera's placement, so the point is first moved by the negated
        // position, then turned, then mirrored in z. With a camera at (10, 0, 0) and no turn, the
        // point (10, 0, 5) becomes (0, 0, 5) and then (0, 0, -5). Another order of the factors
        // would turn or mirror the translation too.
        Matrix translation, scale;
        translation.SetTranslation(-position);
        scale.SetScale(Vector(1, 1, -1));
        c->SetViewMatrix(translation * q.ToMatrix() * scale);
    }
    return 0;
}

int SetAdditionalRotation(lua_State* L)
{
    auto [q, apply] = ReadArgs<Quat<>, Arg::Bool<true>>(L);
    Camera* c = ActiveCamera();
    if (!c)
        return 0;
    const Matrix turn = q.ToMatrix();
    if (apply)
    {
        // This frame's matrix takes the turn transposed; later rebuilds the
        // turn itself.
        c->ExtraRotation = turn.Transpose();
        // The rebuild has to run between the two assignments to ExtraRotation, because it must see
        // the transposed turn and not the one stored below.
        c->InverseTransform();
    }
    // Reached with or without `apply`; when it is false this is the sole change, and the view
    // matrix stays as it is until the next rebuild.
    c->ExtraRotation = turn.GetRotation();
    return 0;
}

// Rebuilds on request, for scripts that used setters which leave the matrix alone, such as the two
// displacements.
int InverseTransform(lua_State*)
{
    if (Camera* c = ActiveCamera())
        c->InverseTransform();
    return 0;
}

// The viewport is computed from the camera as it stands now, so a script changes the camera first
// and calls this after.
int UpdateViewport(lua_State*)
{
    if (View* view = ActiveView())
        view->MainViewport.Update(view->camera);
    return 0;
}

int EnableInterpolation(lua_State* L)
{
    auto [on] = ReadArgs<Arg::Bool<true>>(L);
    if (Camera* c = ActiveCamera())
        c->Interpolation = on;
    return 0;
}

int PinCamera2Model(lua_State* L)
{
    auto [e, joint, offset] = ReadArgs<Arg::Handle, Arg::Int<-1>, Vec<>>(L);
    World* world = GEngine ? GEngine->world : nullptr;
    if (!ActiveView() || !world)
        return 0;
    // A handle that names no entity passes null with joint -1 and a zero offset, whatever joint
    // and offset the script gave.
    if (e)
        world->PinCamera2Model(e, joint, offset.x, offset.y, offset.z);
    else
        world->PinCamera2Model(nullptr, -1, 0, 0, 0);
    return 0;
}

// Asks the world alone, so it needs no graphics device; without a world the answer is false.
int IsCameraPinned(lua_State* L)
{
    World* world = GEngine ? GEngine->world : nullptr;
    return PushArgs(L, world && world->IsCameraPinned());
}

// The world's focus tracker: whether it drives the camera after a model,
// and the camera position it last left.
int IsCameraTracing(lua_State* L)
{
    World* world = GEngine ? GEngine->world : nullptr;
    // Without a graphics device no value is returned, so the script reads nil; with a device but
    // no world it reads false.
    if (!GEngine || !GEngine->graphics)
        return 0;
    return PushArgs(L, world && world->focusTracker.model && world->focusTracker.followCamera);
}

int GetTracingCamPos(lua_State* L)
{
    World* world = GEngine ? GEngine->world : nullptr;
    // Returns nothing without a device, and three zeros with a device but no world.
    if (!GEngine || !GEngine->graphics)
        return 0;
    const Vector p = world ? world->focusTracker.cameraCopy : Vector(0, 0, 0);
    return PushArgs(L, p.x, p.y, p.z);
}

// The names scripts see, ended by the null pair. GetAng and GetRotation are two names for one
// getter. SetPos and SetAng rebuild the matrix at once, while the displacement setters wait for
// the next rebuild.
luaL_Reg const kCAM[] = {
    {"GetPos", CameraVector<&Camera::GetPosition>},
    {"SetPos", CameraSetAndRebuild<&Camera::SetPosition>},
    {"GetAng", CameraVector<&Camera::GetRotation>},
    {"GetRotation", CameraVector<&Camera::GetRotation>},
    {"GetAngRad", GetAngRad},
    {"GetRawRotation", CameraVector<&Camera::GetRawRotation>},
    {"SetAng", CameraSetAndRebuild<&Camera::SetRotation>},
    {"SetAngRad", SetAngRad},
    {"SetPositionDisplacement", CameraSet<&Camera::SetDispPosition>},
    {"SetRotationDisplacement", CameraSet<&Camera::SetDispRotation>},
    {"SetPositionOffset", SetPositionOffset},
    {"GetForwardVector", CameraVector<&Camera::GetForwardVector>},
    {"GetRightVector", CameraVector<&Camera::GetRightVector>},
    {"GetUpVector", CameraVector<&Camera::GetUpVector>},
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
    {"IsCameraTracing", IsCameraTracing},
    {"GetTracingCamPos", GetTracingCamPos},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetCAMLibrary() { return kCAM; }
