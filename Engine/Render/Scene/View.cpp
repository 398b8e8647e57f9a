#include "Render/Scene/View.h"

#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "Core/System/Window.h"
#include "Hud/HUD.h"
#include "Hud/Movies/Movie.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/SphereTree.h"
#include "Script/Script.h"
#include "World/World.h"

bool View::MenuDrawScriptRun = false;

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* Device()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

// The render hooks wait for the end of the game's initialisation.
bool GameInitialised() { return GEngine && GEngine->game && GEngine->game->initialised; }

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
    // The post-process pipeline is made here once the renderer has it.
    if (!sphereTree)
        sphereTree = new SphereTree(8192, 256.0f, 64.0f, 5.0f);
}

void View::RenderReflectionMap() {}

void View::RecalcWindowAspect()
{
    RenderDevice* device = Device();
    if (!device || device->HWClass < 2 || !world)
        return;
    // The world keeps no reflection textures yet: without one the sizes
    // stay as they are.
}

void View::Render(float dt)
{
    RenderDevice* device = Device();
    if (!device)
        return;

    // Viewport and camera. The world keeps no fog or far distance yet:
    // the clear colour stays 0 and the far plane 1024.
    WindowHandle target = GetActiveWindow();
    MainViewport.ClearFlags = 7;
    MainViewport.ClearColor = 0;
    MainViewport.NearPlane = 0.1f;
    MainViewport.FarPlane = 1024.0f;
    MainViewport.Resize(target);
    RecalcWindowAspect();
    MainViewport.Update(camera);
    MainViewport.SetCameraToScreen(1.0f, false);
    MainViewport.Update(camera);
    EyePosition = MainViewport.EyePosition;

    // The scene's world is set here once the visibility walk exists.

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
        // The screen effects' envelopes advance here (UpdatePP).
        // The occlusion system and the water surfaces tick here.
        if (!(Flags & FlagFreezeVisibility))
        {
            // Reflection preparation, zone switching and the occlusion
            // walk go here; then the shadow pass when the shadow level is
            // above 0.
            device->EnableFog(false);
        }
        device->SetWorldMatrix(&GIdentityMatrix);
        device->SetViewMatrix(&MainViewport.ViewMatrix);
        device->SetProjectionMatrix(&MainViewport.ProjectionMatrix);
        // The world pass (ghost pass, render to texture with the post
        // process, or the deferred world) draws here.
        device->EnableFog(false);
        // Debug overlays (selected mesh, path finder, boxes, zones) join
        // here; the first script hook runs in their place.
        if ((Flags & FlagDebugAndHooks) && GameInitialised())
            GScript.Call("Game_Render", 0, "%f", HookTimeStep(dt));
        // The screen effects and the entities' screen texts go here.
    }

    if ((Flags & FlagDebugAndHooks) && GameInitialised())
        GScript.Call("Game_PostRender", 0, "%f", HookTimeStep(dt));

    // With the freeze flag, "Frozen Occlude" is printed at (680, 8) here
    // once the HUD draws text.

    GraphicsDevice* graphics = Graphics();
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
        // With display flag 0x4 the network statistics are printed here
        // once the HUD draws text.
        menu->Drawing = false;
        menu->DrawingOverlay = false;
    }

    HUD* hud = graphics ? graphics->hud : nullptr;
    if (hud)
    {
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
