// The mirror pass of the frame. Before the visibility walk the view picks
// the nearest reflective mesh the last walk saw and, when that mesh asks
// for it, draws the world mirrored in the mesh's plane into the reflection
// target, with an oblique near plane at the mirror so that nothing beneath
// the surface shows, and blurs it. The water draw samples the result at
// its own screen position.
#include "Render/Scene/View.h"

#include <cmath>
#include <memory>

#include "Core/System/LogBuffer.h"
#include "Entities/Environment.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/ViewReflection.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* Device()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

constexpr uint32_t kReflectionDraw = 0x8000000u;
constexpr uint32_t kReflectedTranslucentDraw = 0x48000000u;
constexpr uint32_t kNoSky = 0x8u;

// The state of the last mirror chosen; shared by every view.
ReflectionState gReflection;
} // namespace

ReflectionState const& CurrentReflection() { return gReflection; }

TWater const* ReflectionRecord(WorldMesh const* mesh)
{
    if (!mesh)
        return nullptr;
    if (mesh->ownWater && mesh->water)
        return mesh->water.get();
    return mesh->environment ? &mesh->environment->water : nullptr;
}

Matrix ReflectionMatrix(Plane const& p)
{
    // x -> x - 2 (n·x - d) n, for row vectors.
    const float a = p.a, b = p.b, c = p.c, d = p.d;
    Matrix r;
    r.SetIdentity();
    r.m[0][0] = 1 - 2 * a * a;
    r.m[0][1] = -2 * a * b;
    r.m[0][2] = -2 * a * c;
    r.m[1][0] = -2 * a * b;
    r.m[1][1] = 1 - 2 * b * b;
    r.m[1][2] = -2 * b * c;
    r.m[2][0] = -2 * a * c;
    r.m[2][1] = -2 * b * c;
    r.m[2][2] = 1 - 2 * c * c;
    r.m[3][0] = 2 * a * d;
    r.m[3][1] = 2 * b * d;
    r.m[3][2] = 2 * c * d;
    return r;
}

Matrix ObliqueClipMatrix(Plane const& plane, float clipOffset, Matrix const& viewProjection)
{
    Matrix out;
    out.SetIdentity();
    float d = plane.d;
    d = d < 0.0f ? d - clipOffset : d + clipOffset;
    const float len = plane.Normal().Length();
    if (!(len > 0.0f))
        return out;
    const float p[4] = {plane.a / len, plane.b / len, plane.c / len, -d / len};
    // A plane goes into clip space through the inverse transpose of the
    // matrix that takes points there.
    const Matrix inv = viewProjection.Inverse();
    float c[4];
    for (int j = 0; j < 4; ++j)
        c[j] = inv.m[j][0] * p[0] + inv.m[j][1] * p[1] + inv.m[j][2] * p[2] + inv.m[j][3] * p[3];
    if (c[3] > 0.0f)
        for (float& v : c)
            v = -v;
    const float n = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (n > 0.0f)
        for (float& v : c)
            v /= n;
    if (c[3] == 0.0f)
        return out;
    for (int i = 0; i < 4; ++i)
        out.m[i][2] = c[i];
    return out;
}

void View::PrepareReflectionMap()
{
    if (!scene || !world)
        return;
    // The nearest reflective mesh of the last walk that was seen, passed
    // its occlusion query and has a reflection record.
    WorldMesh* chosen = nullptr;
    TWater const* record = nullptr;
    float best = 0.0f;
    const int recorded = scene->reflectiveCount < SceneRender::MaxReflective ? scene->reflectiveCount
                                                                              : SceneRender::MaxReflective;
    bool wanted = false;
    for (int i = 0; i < recorded; ++i)
    {
        // Only a mesh still in its slot of the world's entity table is
        // read: entities may have gone since the walk.
        Entity* live = world->GetEntityByIndex(scene->reflectiveIds[i]);
        if (!live || static_cast<const void*>(live) != scene->reflectiveEntities[i] ||
            live->Kind != EntityKindWorldMesh)
            continue;
        WorldMesh* m = static_cast<WorldMesh*>(live);
        if (m->reflect & 1u)
            wanted = true;
        if (m->visibleFrame != scene->frameStamp || m->GetQueryResult() < 1)
            continue;
        TWater const* w = ReflectionRecord(m);
        if (!w)
            continue;
        const float distance = m->GetCamDistance();
        if (!chosen || distance < best)
        {
            chosen = m;
            record = w;
            best = distance;
        }
    }
    if (!chosen)
    {
        // No mirror this frame: nothing of a mesh that may since have gone
        // is kept.
        gReflection = ReflectionState{};
        return;
    }

    ReflectionState& r = gReflection;
    r.mesh = chosen;
    Plane plane = chosen->GetReflectionPlane();
    // The plane is kept in object space; the mesh's matrix takes it out.
    {
        const Vector n = TransformNormal(plane.Normal(), chosen->WorldMatrix);
        const Vector onPlane = plane.Normal() * plane.d * (1.0f / std::max(plane.Normal().LengthSquared(), 1e-20f));
        const Vector p = onPlane * chosen->WorldMatrix;
        plane = Plane(n, Dot(n, p));
        const float len = n.Length();
        if (len > 0.0f)
            plane = Plane(plane.a / len, plane.b / len, plane.c / len, plane.d / len);
        // The winding of the mesh's first triangle can leave the normal
        // facing away from the viewer (down for water seen from above); the
        // mirror does not care, the refraction volume below does.
        if (plane.Distance(MainViewport.EyePosition) < 0.0f)
            plane = Plane(-plane.a, -plane.b, -plane.c, -plane.d);
    }
    const float half = record->value[ReflectionSlots::BoxHalfSize];
    const Vector centre = (chosen->WorldBox.min + chosen->WorldBox.max) * 0.5f;
    r.box.min = centre - Vector(half, half, half);
    r.box.max = centre + Vector(half, half, half);
    r.boxHalfSize = half;
    r.clipOffset = record->value[ReflectionSlots::ClipOffset];
    Environment const* env = chosen->environment;
    r.fogEnd = env && (env->envFlags & Environment::FlagOwnFog) ? env->fog.End : world->FarClipDistance;
    if (!(r.fogEnd > 0.1f))
        r.fogEnd = world->FarClipDistance;
    // The refraction volume: the box grown against the normal by 4.
    {
        BoundingBox b = chosen->WorldBox;
        const Vector shift = plane.Normal() * -4.0f;
        b.min = Vector(std::min(b.min.x, b.min.x + shift.x), std::min(b.min.y, b.min.y + shift.y),
                       std::min(b.min.z, b.min.z + shift.z));
        b.max = Vector(std::max(b.max.x, b.max.x + shift.x), std::max(b.max.y, b.max.y + shift.y),
                       std::max(b.max.z, b.max.z + shift.z));
        r.refraction[0] = Plane(1, 0, 0, b.max.x);
        r.refraction[1] = Plane(-1, 0, 0, -b.min.x);
        r.refraction[2] = Plane(0, 1, 0, b.max.y);
        r.refraction[3] = Plane(0, -1, 0, -b.min.y);
        r.refraction[4] = Plane(0, 0, 1, b.max.z);
        r.refraction[5] = Plane(0, 0, -1, -b.min.z);
    }
    r.plane = plane;
    r.reflectList = &record->reflectList;
    ReflectionMark = best >= record->value[ReflectionSlots::DynamicDistance];

    if (wanted)
        RenderReflection(record->swtch ? 0u : kNoSky);

    // The frame's viewport again.
    MainViewport.ClearColor = world->fogEnabled ? world->defaultEnvironment.fog.Color : 0;
    MainViewport.NearPlane = 0.1f;
    MainViewport.FarPlane = world->FarClipDistance;
    MainViewport.Resize(GetActiveWindow());
    if (WindowWidth > 0 && WindowHeight > 0)
        MainViewport.Resize(WindowWidth, WindowHeight);
    MainViewport.Update(camera);
    MainViewport.SetCameraToScreen(1.0f, false);
    MainViewport.Update(camera);
}

void View::RenderReflection(uint32_t flags)
{
    RenderDevice* device = Device();
    GraphicsDevice* g = Graphics();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    ReflectionState const& r = gReflection;
    if (!device || !deferred || !world || !r.reflectList)
        return;
    Texture* target = deferred->reflectionTarget;
    Texture* depth = deferred->reflectionDepthTarget;
    if (!target || !depth)
    {
        static bool told = false;
        if (!told)
            GLog.Print("WARNING: the device made no reflection target: mirrors show nothing\n");
        told = true;
        return;
    }

    Camera const saved = camera;
    MainViewport.ClearFlags = 7;
    MainViewport.ClearColor = 0;
    MainViewport.NearPlane = 0.1f;
    MainViewport.FarPlane = r.fogEnd;
    MainViewport.Resize(target->Width, target->Height);

    auto local = std::make_unique<SceneRender>(&MainViewport);
    local->world = world;

    // The mirrored camera: the reflection, the camera, then y flipped so
    // that the mirrored triangles keep their winding.
    const Matrix reflection = ReflectionMatrix(r.plane);
    Matrix flip;
    flip.SetIdentity();
    flip.m[1][1] = -1.0f;
    camera.ViewMatrix = reflection * saved.ViewMatrix * flip;
    const Vector eye = saved.GetPosition();
    const Vector mirroredEye = eye - r.plane.Normal() * (2.0f * r.plane.Distance(eye));
    camera.Position = mirroredEye - saved.PositionDisplacement;

    device->SetRenderTarget(0, target, 0);
    device->SetDepthTarget(depth);
    device->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
    MainViewport.Update(camera);
    MainViewport.SetCameraToScreen(1.0f, false);
    MainViewport.Update(camera);

    // Nothing on the far side of the mirror is drawn.
    MainViewport.PostProjection = ObliqueClipMatrix(r.plane, r.clipOffset, MainViewport.WorldToScreen);
    MainViewport.SetCameraToScreen(1.0f, false);
    MainViewport.Update(camera);

    device->SetWorldMatrix(&GIdentityMatrix);
    device->SetViewMatrix(&MainViewport.ViewMatrix);
    device->SetProjectionMatrix(&MainViewport.ProjectionMatrix);
    world->TestSwitchZones(mirroredEye);
    device->Clear(MainViewport.ClearColor, 1.0f, true);

    local->OccludeReflection(*r.reflectList, r.plane, r.box, ReflectionMark);
    RenderReflectedWorld(local.get(), flags | WorldReflectionPass);
    device->EnableFog(false);
    if (postProcess && deferred->reflectionWorkTarget)
        postProcess->SeparableBlur(target, deferred->reflectionWorkTarget, 1.0f, 1.0f);
    device->RestoreDefaultTargets();

    camera = saved;
    MainViewport.PostProjection.SetIdentity();
}

void View::RenderReflectedWorld(SceneRender* sc, uint32_t flags)
{
    RenderDevice* device = Device();
    if (!(flags & WorldReflectionPass) || !device)
        return;
    BuildEntityGroups(sc, flags);
    device->EnableFog(false);
    const Vector eye = MainViewport.EyePosition;
    const float c22[4] = {eye.x, eye.y, eye.z, 0.0f};
    device->SetVertexShaderConstantF(22, c22, 1);
    for (int i = 0; i < groups[1].count; ++i)
        groups[1][i]->Draw(device, int(Flags | kReflectionDraw));
    if ((Flags & FlagSkyDrawn) && !(flags & kNoSky) && world)
        world->sky.Draw(world->fogEnabled ? world->defaultEnvironment.fog.Mode : 0);
    for (int i = groups[4].count - 1; i >= 0; --i)
        groups[4][i]->Draw(device, int(Flags | kReflectedTranslucentDraw));
}

void View::RenderRefraction()
{
    RenderDevice* device = Device();
    GraphicsDevice* g = Graphics();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    ReflectionState const& r = gReflection;
    if (!device || !deferred || !world || !scene || !r.mesh || !world->PrepareRefractionTargets() ||
        !world->refractionTexture || !deferred->reflectionDepthTarget)
        return;
    Texture* target = world->refractionTexture;

    MainViewport.ClearFlags = 7;
    MainViewport.ClearColor = 0;
    MainViewport.NearPlane = 0.1f;
    MainViewport.FarPlane = 90.0f;
    if (ReflectionWidth > 0 && ReflectionHeight > 0)
        MainViewport.Resize(ReflectionWidth, ReflectionHeight);
    auto local = std::make_unique<SceneRender>(&MainViewport);
    local->world = world;

    device->SetRenderTargetAndDepth(target, deferred->reflectionDepthTarget, 0);
    device->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
    device->ClearColor(0);
    MainViewport.Update(camera);
    MainViewport.SetCameraToScreen(1.0f, false);
    MainViewport.Update(camera);
    // The plane moved towards the origin by the clip offset, negated: the
    // oblique near plane keeps what lies beneath the surface.
    MainViewport.PostProjection = ObliqueClipMatrix(Plane(-r.plane.a, -r.plane.b, -r.plane.c, -r.plane.d),
                                                    -r.clipOffset, MainViewport.WorldToScreen);
    MainViewport.SetCameraToScreen(1.0f, false);
    MainViewport.Update(camera);

    // The walk's volume is the refraction box: the stored planes face out
    // of it, as the walk's planes do.
    Frustum volume = MainViewport.ViewFrustum;
    for (int i = 0; i < 6; ++i)
    {
        Plane const& p = r.refraction[i];
        volume.planes[i] = p;
        volume.signFlags[i] = (p.a > 0.0f ? 1 : 0) | (p.b > 0.0f ? 2 : 0) | (p.c > 0.0f ? 4 : 0);
    }
    local->walkVolume = &volume;
    local->Occlude(false, false);
    // What the refraction walk found counts as visible to the view's walk.
    for (int i = 0; i < local->visibleCount; ++i)
        if (Entity* e = local->visible[i].entity)
            e->visibleFrame = scene->frameStamp;
    if (device->Lock(&MainViewport))
        device->Unlock();
    device->RestoreDefaultTargets();
    MainViewport.PostProjection.SetIdentity();
}

void View::RenderCubemap()
{
    RenderDevice* device = Device();
    GraphicsDevice* g = Graphics();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (!device || !world || !world->cubeMapRequest || !world->renderedCubeMap || !(Flags & FlagModels))
        return;
    Texture* cube = world->renderedCubeMap;

    // Around the nearest environment within 1000 units, raised by its up
    // offset; else above the camera by the world's cube-map height.
    Environment const* nearest = nullptr;
    for (int i = 0; i < world->environments.count; ++i)
    {
        Environment const* env = world->environments[i];
        if (env && env->GetCamDistance() < 1000.0f && (!nearest || env->GetCamDistance() < nearest->GetCamDistance()))
            nearest = env;
    }
    const Vector centre = nearest ? nearest->GetCenter() + Vector(0, nearest->water.value[ReflectionSlots::UpOffset], 0)
                                  : camera.GetPosition() + Vector(0, world->cubeMapHeight, 0);

    Camera const saved = camera;
    camera.SetFOV(90.0f);
    MainViewport.ClearColor = world->fogEnabled ? world->defaultEnvironment.fog.Color : 0;
    MainViewport.NearPlane = 0.1f;
    MainViewport.FarPlane = 5.0f;
    MainViewport.Resize(cube->Width, cube->Width);
    Flags |= FlagCubeMapFaces;
    if (!(Flags & FlagSceneHidden))
    {
        static constexpr float kFaces[6][2] = {{0, 270}, {0, 90}, {90, 0}, {-90, 0}, {0, 0}, {0, 180}};
        constexpr float kDegree = 3.14159265358979f / 180.0f;
        Matrix mirror;
        mirror.SetIdentity();
        mirror.m[2][2] = -1.0f;
        Matrix toCentre;
        toCentre.SetTranslation(-centre);
        for (int face = 0; face < 6; ++face)
        {
            Matrix ry, rx;
            ry.SetRotationY(kFaces[face][1] * kDegree);
            rx.SetRotationX(kFaces[face][0] * kDegree);
            // World to the face's camera: to the centre, turned to the face,
            // z mirrored as the cube's faces are addressed.
            camera.ViewMatrix = toCentre * ry * rx * mirror;
            camera.Position = centre - saved.PositionDisplacement;
            device->SetRenderTarget(0, cube, face);
            device->SetDepthTarget(deferred ? deferred->depthStencilTarget : nullptr);
            device->ClearColor(0xff000000u);
            device->ClearDepthStencil(1.0f);
            device->SetViewport(0, 0, cube->Width, cube->Height, 0.0f, 1.0f);
            MainViewport.Update(camera);
            MainViewport.SetCameraToScreen(1.0f, false);
            MainViewport.Update(camera);
            device->SetViewMatrix(&MainViewport.ViewMatrix);
            device->SetProjectionMatrix(&MainViewport.ProjectionMatrix);
            if (!(Flags & (FlagSceneHidden | FlagFreezeVisibility)) && scene)
            {
                world->TestSwitchZones(centre);
                scene->Occlude((Flags & FlagOcclusionCulling) != 0, (Flags & FlagAntiPortalOcclusionOff) != 0);
            }
            // No face draws geometry.
            if (device->Lock(&MainViewport))
                device->Unlock();
        }
    }
    device->RestoreDefaultTargets();
    Flags &= ~uint32_t(FlagCubeMapFaces);
    camera = saved;
    world->cubeMapRequest = false;
}

void View::RenderFakeReflection()
{
    RenderDevice* device = Device();
    GraphicsDevice* g = Graphics();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (!device || !deferred || !deferred->reflectionTarget)
        return;
    Texture* target = deferred->reflectionTarget;
    device->SetRenderTargetAndDepth(target, deferred->reflectionDepthTarget, 0);
    device->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
    device->ClearColor(0xffffffffu);
}
