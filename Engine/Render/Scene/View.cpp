#include "Render/Scene/View.h"
#include "Render/Shadows/ShadowSystem.h"
#include "Render/Scene/OcclusionSystem.h"

#include <algorithm>
#include <cmath>

#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "Core/System/Window.h"
#include "Hud/HUD.h"
#include "Hud/Movies/Movie.h"
#include "Hud/Overlays/MagicBoard.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Net/NetworkDevice2.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/Sky.h"
#include "Render/Scene/SphereTree.h"
#include "Render/Scene/WorldMeshPass.h"
#include "Entities/Light.h"
#include "Entities/Models/Model.h"
#include "Entities/Volume.h"
#include "Render/Particles/ParticleSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "Script/Script.h"
#include "World/World.h"
#include "World/Water/WaterSurface.h"

bool View::MenuDrawScriptRun = false;

namespace
{
// The editor's highlighted part: a translucent yellow.
constexpr uint32_t kHighlightColour = 0x90FFE000u;

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* Device()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

// The render hooks wait for the end of the game's initialisation.
bool GameInitialised() { return GEngine && GEngine->game && GEngine->game->initialised; }
// ... and run only while the game's per-frame script hooks are on.
bool RenderHooksOn() { return GameInitialised() && GEngine->game->scriptHooks; }

// The hooks get the engine's clamped time step of this frame.
double HookTimeStep(float dt) { return GEngine ? double(GEngine->cappedFrameTime) : double(dt); }
} // namespace

View::View() { camera.FieldOfView = 90.0f; }

View::~View()
{
    if (window)
    {
        window->Destroy();
        delete window;
        window = nullptr;
    }
    delete sphereTree;
    sphereTree = nullptr;
    delete scene;
    scene = nullptr;
    delete postProcess;
    postProcess = nullptr;
    delete worldMeshes;
    worldMeshes = nullptr;
    if (GraphicsDevice* g = Graphics())
    {
        g->RemoveView(this);
        if (g->activeView == this)
            g->activeView = nullptr;
    }
}

WindowHandle View::GetActiveWindow()
{
    GraphicsDevice* g = Graphics();
    if (!g)
        return nullptr;
    if (!GEngine->IsEditorMode() || (g->RenderSwitches & 1u))
        return g->FullScreenHWND();
    return window ? window->GetHandle() : nullptr;
}

WindowHandle View::GetTopmostWindow() { return View::GetActiveWindow(); }

void View::Init()
{
    camera.FieldOfView = 90.0f;
    if (GEngine && GEngine->input)
        GEngine->input->SetWindow(GetActiveWindow());
    Flags = InitFlags;
    DisplayFlags = 0;
    if (!postProcess)
        postProcess = new FPostProcess;
    if (!sphereTree)
        sphereTree = new SphereTree(8192, 256.0f, 64.0f, 5.0f);
    if (!scene)
        scene = new SceneRender(&MainViewport);
    if (!worldMeshes)
        worldMeshes = new WorldMeshPass;
}

void View::RenderReflectionMap() {}

void View::RecalcWindowAspect()
{
    RenderDevice* device = Device();
    if (!device || device->HWClass < 2 || !world)
        return;
    GraphicsDevice* g = Graphics();
    Texture const* reflection = g && g->deferred ? g->deferred->reflectionTarget : nullptr;
    if (!reflection)
        return;
    ReflectionWidth = reflection->Width;
    ReflectionHeight = reflection->Height;
    AspectScale[0] = AspectScale[1] = 1.0f;
    // The window's client size: the frame is drawn into it.
    int w = 0, h = 0;
    GetPlatformWindowClientSize(GetActiveWindow(), w, h);
    WindowWidth = w;
    WindowHeight = h;
}

void View::Render(float dt)
{
    RenderDevice* device = Device();
    if (!device)
        return;

    // Viewport and camera.
    WindowHandle target = GetActiveWindow();
    MainViewport.ClearFlags = 7;
    MainViewport.ClearColor = world && world->fogEnabled ? world->defaultEnvironment.fog.Color : 0;
    MainViewport.NearPlane = 0.1f;
    MainViewport.FarPlane = world ? world->FarClipDistance : 1024.0f;
    MainViewport.Resize(target);
    RecalcWindowAspect();
    MainViewport.Update(camera);
    MainViewport.SetCameraToScreen(1.0f, false);
    MainViewport.Update(camera);
    EyePosition = MainViewport.EyePosition;

    if (scene)
        scene->world = world;

    // A pending movie is played here, before anything is drawn; the name is
    // used up either way.
    if (PendingMovie.Len() > 0)
    {
        const String movie = PendingMovie;
        PendingMovie = String();
        Movie::PlayMovie(movie.AsChar(), -1);
    }

    device->SetDrawDebugMode((Flags & FlagBatchDebug) != 0);

    if (sphereTree && GameInitialised())
        sphereTree->Process();

    // Until RecalcWindowAspect has stored a window size, the window's
    // client size stays.
    MainViewport.ClearFlags = 1;
    MainViewport.ClearColor = 0;
    if (WindowWidth > 0 && WindowHeight > 0)
        MainViewport.Resize(WindowWidth, WindowHeight);

    // Without a world, or while the device cannot draw, nothing is shown.
    device->RestoreDefaultTargets();
    if (!world || !device->Lock(&MainViewport))
        return;

    if (Flags & FlagSceneHidden)
    {
        // A clear-only frame.
        device->RestoreDefaultTargets();
        device->Clear(0, 1.0f, true);
    }
    else
    {
        UpdatePP(dt);
        // The occlusion queries take their results; the water surfaces
        // tick here.
        ++FrameCounter;
        if (OcclusionSystem* occlusion = OcclusionSystem::GetInstance())
            occlusion->Tick();
        if (WaterSurfaceManager::Exists())
            WaterSurfaceManager::GetInstance()->UpdateSurfaces();
        if (!(Flags & FlagFreezeVisibility))
        {
            // The mirror of the nearest water the last walk found.
            if (scene && scene->reflectiveCount > 0)
                PrepareReflectionMap();
            world->TestSwitchZones(MainViewport.EyePosition);
            if (scene)
                scene->Occlude((Flags & FlagOcclusionCulling) != 0, (Flags & FlagAntiPortalOcclusionOff) != 0);
            device->EnableFog(false);
            // The sun's shadow map of this frame's casters.
            GraphicsDevice* g = Graphics();
            if (scene && g && g->shadowSystem && g->ShadowLevel > 0)
            {
                g->shadowSystem->Render(*scene);
                device->RestoreDefaultTargets();
                device->SetViewport(0, 0, MainViewport.Width, MainViewport.Height, 0.0f, 1.0f);
            }
        }
        device->SetWorldMatrix(&GIdentityMatrix);
        device->SetViewMatrix(&MainViewport.ViewMatrix);
        device->SetProjectionMatrix(&MainViewport.ProjectionMatrix);
        worldDrawn = false;
        RenderWorldPasses(scene);
        device->EnableFog(false);
        if (Flags & FlagDebugAndHooks)
        {
            // The selected mesh, the first script hook, then the overlays.
            Entity* selected = world->selectedEntity;
            GraphicsDevice* g = Graphics();
            if (g && selected && selected->Kind == EntityKindWorldMesh)
                g->lineRender.DrawMesh(static_cast<WorldMesh*>(selected), 0xffff0000u);
            // The editor's highlighted part, over what hides it.
            if (Entity* lit = g ? world->GetEntityByIndex(world->highlightEntityId) : nullptr)
            {
                if (lit->Kind == EntityKindWorldMesh)
                    g->lineRender.DrawSubmesh(static_cast<WorldMesh*>(lit), world->highlightSubmesh, kHighlightColour);
                else if (Model* model = lit->AsModel())
                    g->lineRender.DrawModelSubmesh(model, world->highlightSubmesh, kHighlightColour);
            }
            if (RenderHooksOn())
                GScript.Call("Game_Render", 0, "%f", HookTimeStep(dt));
            RenderPathfinder();
            if (Flags & FlagDrawBoxes)
                RenderBoxes(scene);
            if (Flags & FlagDrawZones)
                RenderZones(scene);
        }
        RenderPP(dt);
        // The entities' screen texts, group by group.
        for (int g = 0; g < GroupCount; ++g)
            for (int i = 0; i < groups[g].count; ++i)
                groups[g][i]->DrawScreenText(device);
    }

    if ((Flags & FlagDebugAndHooks) && RenderHooksOn())
        GScript.Call("Game_PostRender", 0, "%f", HookTimeStep(dt));

    GraphicsDevice* graphics = Graphics();
    HUD* hud = graphics ? graphics->hud : nullptr;
    // Visibility frozen: the walk of an earlier frame is what is drawn.
    if ((Flags & FlagFreezeVisibility) && hud)
    {
        hud->SetRenderState();
        hud->SetFont(0);
        hud->Print(680, 8, "Frozen Occlude", 0xff00ff00ul, false, 1.0f, 800, 600);
    }
    // The network statistics (NET.SetStatsShow): over the menu when it is
    // open, else over the game.
    bool netStatsShown = false;
    auto printNetStats = [&] {
        NetworkDevice2* net = GEngine ? GEngine->network : nullptr;
        if (netStatsShown || !(DisplayFlags & DisplayNetStats) || !net || !hud)
            return;
        netStatsShown = true;
        const String text = net->GetNetstat();
        hud->SetFont("timesbd", 21);
        hud->Print(30, 30, text.AsChar() ? text.AsChar() : "", 0xff00ff00ul, false, 1.0f, 800, 600);
    };
    // The menus.
    if (KilnMenu* menu = graphics ? graphics->menu : nullptr; menu && menu->Active)
    {
        menu->screen.UpdateMovie();
        if (!MenuDrawScriptRun)
        {
            MenuDrawScriptRun = true;
            GScript.DoString("KilnMenu:Draw()");
        }
        menu->Drawing = true;
        menu->Render();
        printNetStats();
        menu->Drawing = false;
        menu->DrawingOverlay = false;
    }

    printNetStats();
    if (hud)
    {
        // The full-screen map select and card board, drawn by the host.
        if (graphics->mapSelect && graphics->mapSelect->Active)
            graphics->mapSelect->Render();
        if (graphics->cardBoard && graphics->cardBoard->Active())
            graphics->cardBoard->DrawBoard();
        // The scoreboard.
        if (hud->mpStats.Active)
            GScript.DoString("Hud._mpStatsDrawFunc()");
        // The HUD's screens.
        if (!hud->console.Active)
        {
            if (hud->classSelector.Shown)
                hud->classSelector.Render();
            if (hud->voiceMessageMenu.Shown)
                hud->voiceMessageMenu.Render(dt);
        }
        hud->console.Render();
    }

    device->Unlock();
    device->Present(target);
}

// ------------------------------------------------------------ world pass

namespace
{
constexpr uint32_t kDecalDrawFlag = 0x40000000u;
constexpr uint32_t kWarpDrawFlag = 0x40000u;
constexpr uint32_t kVolumeDrawFlag = 0x20000000u;

// An entity's lights for this pass, by its lighting mode. In the mirror an
// opaque model or world mesh takes its environment's directional lights
// only; everything else there is lit as in the frame, so that what the
// mirror alone shows does not keep the lights of an earlier frame.
void LightEntity(Entity* e, World* world, bool reflection)
{
    if (reflection && e->RenderGroup == 1 && (e->Kind == EntityKindModel || e->Kind == EntityKindWorldMesh))
    {
        e->ResetLights();
        world->UpdateEntityEnv(e);
        for (int i = 0; i < 2; ++i)
            if (Light* l = e->GetEnvironmentDirLight(i))
                e->AddLight(l);
        return;
    }
    if (e->lightingMode == 1)
    {
        e->ResetLights();
        for (int i = 0; i < 2; ++i)
            if (Light* l = e->GetEnvironmentDirLight(i))
                e->AddLight(l);
        for (int i = 0; i < world->lights.count; ++i)
        {
            Light* l = world->lights[i];
            if (!l || l->GetType() == Light::TypeNone || !l->Intersect(e->WorldBox))
                continue;
            if (l->GetType() == Light::TypeSpot && e->Kind == EntityKindModel && e->RenderGroup == 7)
                continue;
            e->AddLight(l);
        }
    }
    else if (e->lightingMode == 2)
    {
        e->ResetLights();
        for (int i = 0; i < world->dynamicLights.count; ++i)
        {
            Light* l = world->dynamicLights[i];
            if (l && l->GetType() != Light::TypeNone && l->Intersect(e->WorldBox))
                e->AddLight(l);
        }
    }
}

DeferredLight ToDeferred(Light const& l)
{
    DeferredLight d;
    d.Type = l.GetType() == Light::TypeSpot ? DeferredLight::TypeSpot : DeferredLight::TypePoint;
    d.Position = l.GetWorldPosition();
    d.Direction = l.GetDirection();
    d.Red = l.color.R();
    d.Green = l.color.G();
    d.Blue = l.color.B();
    d.Intensity = l.intensity;
    d.Radius = l.GetRadius();
    d.ConeAngle = std::acos(std::clamp(l.GetConeAngleCos(), -1.0f, 1.0f));
    d.ConeAngle2 = std::acos(std::clamp(l.innerConeCos, -1.0f, 1.0f));
    d.Weights[0] = l.GetWeight(0);
    d.Weights[1] = l.GetWeight(1);
    d.CastShadows = l.GetCastShadow();
    d.Important = l.importantDynamic;
    d.Projector = l.projectorTexture;
    d.Source = const_cast<Light*>(&l);
    return d;
}

// The module-wide state of the fog noise's motion: shared by every view
// for the program's life.
struct FogMotion
{
    bool started = false;
    float angle1 = 0, angle2 = 0;
    Vector position{0, 0, 0};
    int ticks = 0;
    float a[5] = {0, 0, 0, 0, 0};
};
FogMotion gFogMotion;
} // namespace

void View::BuildEntityGroups(SceneRender* sc, uint32_t flags)
{
    for (auto& g : groups)
        g.Clear(0);
    if (!sc)
        return;
    const bool reflection = (flags & WorldReflectionPass) != 0;
    for (int i = 0; i < sc->visibleCount; ++i)
    {
        Entity* e = sc->visible[i].entity;
        if (!e || (e->Flags & EntityFlagNoDraw) || (reflection && e->reflect))
            continue;
        int group = e->RenderGroup;
        if (group < 0 || group >= GroupCount)
            continue;
        if (!reflection && group == 8)
        {
            if (groups[4].count < MaxGroupEntities)
                groups[4].Add(e);
            continue;
        }
        e->UpdateVolEntity();
        // Outside the mirror the opaque group takes its light from the
        // deferred light pass; the mirror has none, so there every entity
        // is lit here, once.
        if (world && (group != 1 || reflection))
            LightEntity(e, world, reflection);
        // A volume lying wholly deeper than 1.15 x its depth parameter is
        // not drawn.
        if (Volume* v = Volume::Of(e); v && !reflection)
        {
            Matrix const& m = MainViewport.ViewMatrix;
            const float c = 1.15f * v->fogDistance;
            v->SetClipPlane(Plane(m.m[0][2], m.m[1][2], m.m[2][2], c - m.m[3][2]));
            if (v->BeyondClipPlane())
                continue;
        }
        if (groups[group].count < MaxGroupEntities)
            groups[group].Add(e);
    }
}

void View::SetupFog(uint32_t)
{
    RenderDevice* device = Device();
    if (!device || !world)
        return;
    View const* active = Graphics() && Graphics()->activeView ? Graphics()->activeView : this;
    Camera const& cam = active->camera;
    constexpr float kRad = 0.017453292f;
    const Vector rot = cam.GetRotation();
    const Vector pos = cam.GetPosition();
    FogMotion& m = gFogMotion;
    if (!m.started)
    {
        m.started = true;
        m.angle1 = rot.x * kRad;
        m.angle2 = rot.y * kRad;
        m.position = pos;
    }
    world->blender.BlendFog();
    FogParams const& fog = world->blender.fog;
    const float span = fog.Start - fog.End;
    const float s = span != 0.0f ? 1.0f / span : 0.0f;
    const float o = -fog.End * s;
    // The device fog: the world's own fog values, in the mode blended from
    // the environments.
    device->EnableFog(world->fogEnabled && !(Flags & FlagWireframe));
    if (world->fogEnabled)
    {
        const FogParams withMode = world->defaultEnvironment.fog.WithMode(fog.Mode);
        device->SetFog(&withMode);
    }

    m.ticks += 10;
    const float t = float(m.ticks) * 0.001f;
    const float d1 = m.angle1 - rot.x * kRad, d2 = m.angle2 - rot.y * kRad;
    const Vector dp = m.position - pos;
    m.angle1 = rot.x * kRad;
    m.angle2 = rot.y * kRad;
    m.position = pos;
    m.a[0] += d1;
    const float inc = d2 * 0.1f + std::trunc(d1 * 1000.0f);
    m.a[1] += inc;
    if (m.a[1] > 9999.0f)
        m.a[1] = inc;
    m.a[2] += d2;
    m.a[3] += dp.y;
    Vector flat(dp.x, 0, dp.z), fwd(cam.ViewMatrix.m[0][0], 0, cam.ViewMatrix.m[2][0]);
    const float len = flat.Length();
    if (len > 1e-7f && fwd.Length() > 1e-7f)
    {
        flat.Normalize();
        fwd.Normalize();
        m.a[4] += len * Dot(flat, fwd);
    }

    float so = s, oo = o;
    if (fog.Mode == 1)
    {
        const float q = 1.0f / ((fog.Density + 0.001f) * 15.0f);
        const float range = fog.Further[1] - fog.Further[0];
        so = range != 0.0f ? q / range : 0.0f;
        oo = -fog.Further[0] * so;
    }
    // Word 6 of the fog record (a divisor) keeps its default of 50, as no
    // script writes it; a zero would give no fog term rather than a
    // division by zero.
    const float word6 = 50.0f;
    const float inv6 = word6 != 0.0f ? 1.0f / word6 : 0.0f;
    const Matrix vp = MainViewport.WorldToScreen.Transpose();
    device->SetVertexShaderConstantF(4, &vp.m[0][0], 4);
    const float c8[4] = {27.5f, 765.0f, 1.0f, 0.5f};
    device->SetVertexShaderConstantF(8, c8, 1);
    const float c9[4] = {oo, so, 0.0f, inv6};
    device->SetVertexShaderConstantF(9, c9, 1);
    if (fog.Mode == 3)
        device->SetPixelShaderConstantF(30, c9, 1);
    else
    {
        const float c30[4] = {t, m.a[1], fog.Density, fog.Start};
        device->SetPixelShaderConstantF(30, c30, 1);
        const float c13[4] = {fog.Further[2] * m.a[4] * 0.01f, fog.Further[3] * m.a[3] * -0.03f,
                              fog.Further[2] * m.a[0], fog.Further[3] * m.a[2]};
        device->SetPixelShaderConstantF(13, c13, 1);
    }
    const float c31[4] = {float((fog.Color >> 16) & 0xFF) / 255.0f, float((fog.Color >> 8) & 0xFF) / 255.0f,
                          float(fog.Color & 0xFF) / 255.0f, fog.End};
    device->SetPixelShaderConstantF(31, c31, 1);
}

void View::RenderVolumes(SceneRender* sc)
{
    RenderDevice* device = Device();
    if (!device)
        return;
    device->EnableFog(false);
    device->ClearStencil();
    // The world's own linear fog (not the environments' blend; guarded as
    // the fog set-up guards it) and its bloom parameters.
    float s = 0.0f, end = 0.0f, farDistance = 4096.0f;
    bool bloomScale = false;
    float bloomLast = 1.0f;
    if (world)
    {
        FogParams const& fog = world->defaultEnvironment.fog;
        s = fog.Start != fog.End ? 1.0f / (fog.Start - fog.End) : 0.0f;
        end = fog.End;
        farDistance = world->FarClipDistance;
        bloomScale = world->settings.bloom[1] > 0.0f;
        bloomLast = world->settings.bloomLast;
    }
    for (int i = groups[5].count - 1; i >= 0; --i)
    {
        Volume* v = Volume::Of(groups[5][i]);
        if (!v || (v->Flags & EntityFlagNoDraw))
            continue;
        // A depth parameter of 0 or less gives no fog rather than a
        // division by zero.
        const float depth = v->DepthParameter(farDistance);
        const float c9[4] = {-end * s, s, 0.0f, depth > 0.0f ? 1.0f / depth : 0.0f};
        device->SetVertexShaderConstantF(9, c9, 1);
        float c10[4] = {float(v->color.R()) / 255.0f, float(v->color.G()) / 255.0f, float(v->color.B()) / 255.0f,
                        float(v->color.A()) / 255.0f};
        if (bloomScale)
            for (int k = 0; k < 3; ++k)
                c10[k] *= bloomLast;
        device->SetVertexShaderConstantF(10, c10, 1);
        v->DrawBackPass(device);
        for (DynamicArray<Entity*>* list : {&v->frameMembers, &v->staticMembers})
            for (int k = 0; k < list->count; ++k)
                if (Entity* e = list->data[k]; e && sc && e->visibleFrame == sc->frameStamp)
                    e->Draw(device, int(Flags | kVolumeDrawFlag));
        v->DrawFrontPass(device);
    }
}

void View::RenderWorld(SceneRender* sc, uint32_t flags)
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = Device();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (!deferred || !device || !deferred->colorTarget)
        return;

    // The world's values the passes read.
    if (world)
    {
        deferred->worldScale = world->WorldScale;
        deferred->farClipDistance = world->FarClipDistance;
        deferred->depthMaskRange = world->settings.lightDistance;
        deferred->sceneCubeMap = world->settings.sceneCubeMap;
        // WORLD.SetShadowParams' colour and WORLD.SetDepthBias' second value.
        deferred->shadowColor = uint32_t(world->settings.deferredSetting);
        deferred->depthBias2 = world->settings.slopeBias;
    }

    // 1. Groups, no device fog.
    BuildEntityGroups(sc, flags);
    device->EnableFog(false);

    // 2. Geometry: group 1 (the world) and group 7 (the first-person
    // weapons), each entity through its own drawing.
    deferred->clearColor = world && world->fogEnabled ? world->defaultEnvironment.fog.Color : 0;
    if (worldMeshes)
        worldMeshes->NoteDevice(device);
    deferred->RenderGPass(groups[1], groups[7], &MainViewport, Flags);
    worldDrawn = true;

    // 3. Super-fast mode stops after the geometry.
    if (g->RenderSwitches & GraphicsDevice::SwitchSuperFast)
        return;

    // 4. Ambient occlusion.
    if ((g->RenderSwitches & GraphicsDevice::SwitchSSAO) && groups[1].count > 0)
    {
        deferred->RenderHBSSAO(&MainViewport);
        if (deferred->showAO)
            return;
    }

    // 5. Decals (groups 2 and 3), far to near into the diffuse target,
    // between the decal library's batch set-up and flush.
    if (groups[2].count > 0 || groups[3].count > 0)
    {
        deferred->SetupDiffuseMap(false);
        MainViewport.SetCameraToScreen(1.01f, false);
        if (g->decals)
            g->decals->BeginBatches(MainViewport.WorldToScreen);
        for (int gr : {2, 3})
            for (int i = groups[gr].count - 1; i >= 0; --i)
                groups[gr][i]->Draw(device, int(Flags | kDecalDrawFlag));
        if (g->decals)
            g->decals->FlushBatches();
        MainViewport.SetCameraToScreen(1.0f, false);
        device->SetProjectionMatrix(&MainViewport.ProjectionMatrix);
    }

    // 6. The colour target, cleared; the sky.
    deferred->SetupColorMap(true);
    if ((Flags & FlagSkyDrawn) && world)
        world->sky.Draw(world->fogEnabled ? world->defaultEnvironment.fog.Mode : 0);

    // 7. Lights: the blended directional lights and ambient colour, then
    // the visible point and spot lights near to far.
    DeferredDirectionalLights dir;
    DynamicArray<DeferredLight> lights;
    if (world)
    {
        EnvironmentBlender& b = world->blender;
        b.BlendDirLights();
        const float k = world->ambientIntensity;
        dir.EnvColor[0] = b.ambient[0] * k;
        dir.EnvColor[1] = b.ambient[1] * k;
        dir.EnvColor[2] = b.ambient[2] * k;
        dir.EnvColor[3] = 1.0f;
        for (int i = 0; i < 2; ++i)
        {
            dir.Direction[i] = Vector(b.lightDirection[i].a, b.lightDirection[i].b, b.lightDirection[i].c);
            if (dir.Direction[i].Length() > 1e-7f)
                dir.Direction[i].Normalize();
            dir.Color[i][0] = b.lightColor[i].a;
            dir.Color[i][1] = b.lightColor[i].b;
            dir.Color[i][2] = b.lightColor[i].c;
            dir.Color[i][3] = b.lightColor[i].d;
            dir.Weights[i][0] = b.lightWeights[i].a;
            dir.Weights[i][1] = b.lightWeights[i].b;
        }
    }
    if (sc)
        for (int i = 0; i < sc->lightCount; ++i)
        {
            Light const* l = sc->lights[i].light;
            if (l && (l->GetType() == Light::TypePoint || l->GetType() == Light::TypeSpot))
                lights.Add(ToDeferred(*l));
        }
    deferred->RenderLightPass(dir, lights.data, lights.count, &MainViewport, nullptr, Flags);

    // 8. The colour target with its depth for what follows.
    device->SetRenderTarget(0, deferred->colorTarget, 0);
    device->SetDepthTarget(deferred->depthStencilTarget);
    device->SetViewport(0, 0, deferred->colorTarget->Width, deferred->colorTarget->Height, 0.0f, 1.0f);

    // 9. Fog and light volumes, far to near: the back faces, the entities
    // inside that are visible this frame, the front faces.
    if ((g->RenderSwitches & GraphicsDevice::SwitchFogVolumes) && groups[5].count > 0)
        RenderVolumes(sc);
    // Whatever joined a volume this frame is forgotten, drawn or not.
    if (world)
        for (int i = 0; i < world->volumes.count; ++i)
            if (Volume* v = Volume::Of(world->volumes.data[i]))
                v->frameMembers.Clear();

    // 10, 11. Fog: the first environment holding the active view's camera
    // decides, by its own fog mode when its fog is on, else the world's
    // mode stands; the sky picks its materials by the same rule. An
    // environment's own fog is drawn whether or not the world's fog is on.
    SetupFog(flags);
    DeferredFog fog;
    if (world)
    {
        FogParams const& f = world->blender.fog;
        View const* active = g->activeView ? g->activeView : this;
        fog.Mode = Sky::FogModeAt(world, active->camera.GetPosition() + active->CameraOffset,
                                  world->defaultEnvironment.fog.Mode);
        fog.Start = f.Start;
        fog.End = f.End;
        fog.Density = f.Density;
        fog.Color = f.Color;
    }
    Texture* noise = g->materials ? g->materials->FindTexture("special/perline_noise") : nullptr;
    deferred->RenderFogPass(deferred->colorTarget, deferred->scratchTarget, &MainViewport, noise, fog);
    device->EnableFog(false);

    // 12. The final pass: from here the specular target holds the frame.
    ApplyFinalPassSettings();
    deferred->RenderPostProcessPass(postProcess, deferred->scratchTarget, deferred->specularTarget);
    device->SetRenderTarget(0, deferred->specularTarget, 0);
    device->SetDepthTarget(deferred->depthStencilTarget);
    device->SetViewport(0, 0, deferred->specularTarget->Width, deferred->specularTarget->Height, 0.0f, 1.0f);
    PrepareRefraction();

    // 14, 15. The translucent entities, far to near, with the camera's
    // axes for their screen-space effects.
    const Vector eye = MainViewport.EyePosition;
    const float c22[4] = {eye.x, eye.y, eye.z, 0.0f};
    device->SetVertexShaderConstantF(22, c22, 1);
    Matrix const& cm = MainViewport.ViewMatrix;
    const float k = 1.0f / std::tan(MainViewport.FieldOfView * 0.008726646f);
    const float aspect = float(deferred->specularTarget->Width) / float(std::max(1, deferred->specularTarget->Height));
    const float c10[4] = {cm.m[0][0], cm.m[1][0], cm.m[2][0], k * aspect};
    const float c11[4] = {cm.m[0][1], cm.m[1][1], cm.m[2][1], k};
    device->SetVertexShaderConstantF(10, c10, 1);
    device->SetVertexShaderConstantF(11, c11, 1);
    device->EnableFog(true);
    // The particle batchers are open while the translucent entities draw
    // and are drawn, each once, straight after them.
    if (g->particles)
        g->particles->StartBatchers();
    if (Flags & FlagTranslucent)
        for (int i = groups[4].count - 1; i >= 0; --i)
        {
            Entity* e = groups[4][i];
            e->Draw(device, int(Flags | (e->RenderGroup == 8 ? kWarpDrawFlag : kDecalDrawFlag)));
            if (e->Kind != EntityKindParticleEffect)
            {
                device->SetVertexShaderConstantF(10, c10, 1);
                device->SetVertexShaderConstantF(11, c11, 1);
            }
        }
    if (g->particles)
        g->particles->FlushBatchers();
    // 16. The frame, a quarter of its size and blurred, in the ambient-
    // occlusion targets for the screen effects; then back to the frame.
    device->EnableFog(false);
    if (postProcess && deferred->aoTargets[0] && deferred->aoTargets[1])
    {
        postProcess->DownsampleToAO(deferred->specularTarget);
        postProcess->SeparableBlur(deferred->aoTargets[0], deferred->aoTargets[1], 1.0f, 0.85f);
        device->SetRenderTarget(0, deferred->specularTarget, 0);
        device->SetDepthTarget(deferred->depthStencilTarget);
        device->SetViewport(0, 0, deferred->specularTarget->Width, deferred->specularTarget->Height, 0.0f, 1.0f);
    }

    // 17. The warp particle emitters the translucent step collected; a pass
    // without warps (render to texture, the demon pass) only forgets them,
    // so that they are not drawn twice by the next pass.
    if (g->particles)
    {
        if (flags & 0x1)
            g->particles->ClearWarps();
        else
            g->particles->DrawWarps();
    }

    // 18. Coronas, far to near.
    for (int i = groups[6].count - 1; i >= 0; --i)
        groups[6][i]->Draw(device, int(Flags | kDecalDrawFlag));
}
