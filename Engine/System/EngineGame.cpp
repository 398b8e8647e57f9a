/*
 * Drives the game from start to close: it sets up the view and sound, runs one frame at a time,
 * and opens and closes the screens that lie over the game. Tick picks the order of input, script
 * hooks, physics, sound, world and rendering by the engine state. The menu functions share the
 * paused flag and the view's scene-hidden flag with it; paused only stops the simulation in the
 * states that reach Tick's default branch. The remaining functions build a player entity and steer
 * the camera during demo playback.
 */
#include "System/EngineGame.h"

#include <cmath>
#include <cstring>

#include "Audio/MilesEngine.h"
#include "System/VyxSystem.h"
#include "Entities/Entity.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MagicBoard.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Net/DemoRecording2.h"
#include "Net/IWTVRelay.h"
#include "Net/NetworkDevice2.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "Platform/Window/MessageBox.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "World/World.h"

namespace
{
constexpr float kPhysicsClamp = float(1.0 / 29.0);
constexpr double kPi = 3.14159265358979323846;

// This and the lookups below give null while the engine or its graphics do not exist, so callers
// test the result.
View* ActiveView()
{
    return GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
}

KilnMenu* Menu() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }

MapSelectScreen* MapSelect() { return GEngine && GEngine->graphics ? GEngine->graphics->mapSelect : nullptr; }

HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }

bool MenuActive()
{
    KilnMenu* m = Menu();
    return m && m->Active;
}

bool MapSelectActive()
{
    MapSelectScreen* m = MapSelect();
    return m && m->Active;
}

// Game.Paused: the scripts' own pause, under which the menu switches do
// nothing.
bool ScriptPaused() { return GScript.Globals()["Game"]["Paused"].GetBool(); }

// No level is loaded while Lev._Name is "NoName".
bool NoLevel()
{
    // A missing Lev table or name gives a null string, which does not count as "no level".
    char const* name = GScript.Globals()["Lev"]["_Name"].GetString();
    return name && std::strcmp(name, "NoName") == 0;
}

bool DemoPlaying() { return gDemoRec && gDemoRec->Mode == DemoRecording2::ModePlaying; }

void ExecuteConsoleLine()
{
    if (HUD* hud = Hud())
        hud->console.ExecuteLine();
}

// Like the two helpers below, uses GEngine without a test; Tick, their caller, has already
// returned when it is null.
void TickMaterials(float dt)
{
    if (GEngine->graphics && GEngine->graphics->materials)
        GEngine->graphics->materials->Tick(dt);
}

void TickRelay()
{
    if (GEngine->relay)
        GEngine->relay->Tick();
}

void TickInputAndHandle(EngineGame* game)
{
    if (GEngine->input)
        GEngine->input->Tick();
    game->HandleInput();
}
} // namespace

// Does nothing until Initialize has finished, so the scripts get no tick before Game:Init has run.
void EngineGame::Hook(char const* function, float dt)
{
    if (initialised && scriptHooks)
        GScript.Call(function, 0, "%f", double(dt));
}

void EngineGame::Initialize()
{
    VyxSystem* engine = GEngine;
    if (engine && engine->graphics && OurView)
    {
        View* view = OurView();
        if (view)
        {
            view->Init();
            view->world = engine->world;
            engine->graphics->AddView(view);
            engine->graphics->SetViewAsActive(view);
            // Reads the viewport through the active view, so the view must have been added and
            // made active first.
            if (engine->world)
                engine->world->SetViewport(&engine->graphics->GetActiveView()->MainViewport);
            if (RenderDevice* device = engine->GetRenderDevice())
                device->SetOption(view->GetActiveWindow(), 0);
        }
    }

    if (engine && engine->sound)
    {
        const ScriptObject provider = GScript.Globals()["Cfg"]["SoundProvider3D"];
        // Without a configured provider the sound engine keeps its current choice. A value that is
        // not a string is tried as an empty name, and a refused name falls back to the most
        // suitable provider.
        if (!provider.IsNil())
        {
            char const* name = provider.GetString();
            if (!engine->sound->Set3DSoundProvider(String(name ? name : "")))
                engine->sound->SetMostSuitableProvider();
        }
        if (engine->sound->GetCurrentSoundProvider() == -1)
        {
            // Without a 3D provider the sound engine is of no use.
            delete engine->sound;
            // Cleared because Tick tests this pointer before it uses the sound engine.
            engine->sound = nullptr;
        }
        else
        {
            Vector forward(0, 0, 1), up(0, 1, 0);
            engine->sound->SetPlayerOrientation(forward, up);
        }
    }

    GScript.DoString("Game:Init()");
    // Set only after Game:Init returns, so a Hook reached from within it is dropped.
    initialised = true;
}

void EngineGame::Close()
{
    // Runs before the world is released, so it still finds the world in place.
    OnClose();
    if (GEngine && GEngine->world)
        GEngine->world->Release(nullptr);
}

// Needs GEngine->network, which both callers test beforehand. Without a player, a view or a
// physics object nothing moves.
void EngineGame::LocalPlayerMove(float dt)
{
    Entity* player = GEngine->network->GetLocalPlayer();
    View* view = ActiveView();
    if (!player || !view)
        return;
    PhysicsObject* po = player->GetPO();
    if (!po)
        return;
    const Camera& cam = view->camera;
    const double a = double(cam.Rotation.x) + double(cam.RotationDisplacement.x);
    const double b = double(cam.Rotation.y) + double(cam.RotationDisplacement.y);
    // Converts the camera's degrees to radians, half a turn round and with the sign reversed, then
    // wraps into -pi to pi. An angle of 90 gives -pi/2 + pi = pi/2; -90 gives 3pi/2, which the
    // next step turns into -pi/2.
    double yaw = std::fmod(std::fmod(-a * kPi / 180.0, 2 * kPi) + kPi, 2 * kPi);
    if (yaw > kPi)
        yaw -= 2 * kPi;
    const double pitch = -b * kPi / 180.0;
    po->MultiPlayerActionNonPhysic(float(yaw), float(pitch), dt);
}

// In the listen server and client states an inactive window skips input, materials and rendering,
// while hooks, physics, sound and world go on so the networked game does not stall. The default
// branch does not look at inactive.
void EngineGame::Tick(bool inactive, float dt)
{
    VyxSystem* engine = GEngine;
    if (!engine)
        return;
    View* view = ActiveView();

    switch (engine->state)
    {
    case EngineStateDedicatedServer:
        Hook("Game_Tick", dt);
        if (engine->physics)
            engine->physics->Tick(dt, false);
        Hook("Game_Tick2", dt);
        if (engine->world)
            engine->world->Tick(dt);
        TickRelay();
        break;

    case EngineStateListenServer:
        if (!inactive)
            TickInputAndHandle(this);
        Hook("Game_Tick", dt);
        // Leaves only the switch: the rest of the listen server frame is skipped, but the frame
        // counter below still advances.
        if (!engine->network)
            break;
        LocalPlayerMove(dt);
        if (engine->physics)
            engine->physics->Tick(dt, false);
        Hook("Game_Tick2", dt);
        if (engine->sound)
            engine->sound->Tick(dt);
        if (!inactive)
            TickMaterials(dt);
        if (engine->world)
            engine->world->Tick(dt);
        Hook("Game_Tick3", dt);
        if (!inactive && view)
            view->Render(dt);
        ExecuteConsoleLine();
        TickRelay();
        break;

    case EngineStateClient:
    {
        if (!inactive)
            TickInputAndHandle(this);
        Hook("Game_Tick", dt);
        if (engine->network)
            LocalPlayerMove(dt);
        if (engine->physics)
            engine->physics->Tick(dt, true);
        if (engine->sound)
            engine->sound->Tick(dt);
        if (!inactive)
            TickMaterials(dt);
        Hook("Game_Tick2", dt);
        if (engine->world)
        {
            engine->world->Tick(dt);
            // Comes after the world tick and before Game_Tick3 and rendering, so both see the
            // entities after this update.
            if (engine->world->physicsWorld)
                engine->world->physicsWorld->UpdateEntities(0);
        }
        Hook("Game_Tick3", dt);
        KilnMenu* menu = Menu();
        // The view is not drawn while the loading screen is active; the console and relay still
        // run.
        const bool loading = menu && menu->loadingScreen.Active;
        if (!inactive && !loading && view)
            view->Render(dt);
        ExecuteConsoleLine();
        TickRelay();
        break;
    }

    default: // states 0 to 2
        TickInputAndHandle(this);
        if (view)
            view->RenderReflectionMap();
        // Pausing stops hooks, physics, sound, materials and world. Input, rendering and the
        // console stay outside the test, so a menu can still be drawn and closed.
        if (!paused)
        {
            Hook("Game_Tick", dt);
            // During demo playback the physics step is left out, while the other parts of the
            // frame still run.
            if (!DemoPlaying() && engine->physics)
                engine->physics->Tick(dt < kPhysicsClamp ? dt : kPhysicsClamp, false);
            if (engine->sound)
                engine->sound->Tick(dt);
            TickMaterials(dt);
            Hook("Game_Tick2", dt);
            if (engine->world)
                engine->world->Tick(dt);
        }
        if (view)
            view->Render(dt);
        ExecuteConsoleLine();
        // The spectator's relay brings the frames it shows; a local game's
        // feeding source sends its frames.
        if (engine->state == EngineStateSpectator ||
            (engine->relay && engine->relay->Role == IWTVRelay::RoleSource))
            TickRelay();
        break;
    }

    if (engine->world)
        ++engine->world->FrameCounter;
}

// ---------------------------------------------------------------- menus

void EngineGame::ShowMenu(bool inGame)
{
    if (ScriptPaused() || MenuActive())
        return;
    if (HUD* hud = Hud())
        if (hud->classSelector.Shown)
            hud->classSelector.Activate(false);
    // The menu covers the card board: the board closes (and saves the
    // money) rather than staying open beneath it.
    if (MagicBoard* board = GEngine && GEngine->graphics ? GEngine->graphics->cardBoard : nullptr)
        if (board->Active())
            board->Activate(false);
    View* view = ActiveView();
    if (!view)
        return;
    inGameMenu = inGame;
    // An in-game menu lies over a running game; only the other kind hides the scene and pauses.
    if (!inGame)
    {
        view->Flags |= View::FlagSceneHidden;
        paused = true;
    }
    if (KilnMenu* menu = Menu())
        menu->Activate(true);
}

void EngineGame::HideMenu()
{
    View* view = ActiveView();
    if (ScriptPaused() || !MenuActive() || !view)
        return;
    view->Flags &= ~uint32_t(View::FlagSceneHidden);
    paused = false;
    // Menu() cannot be null here, since MenuActive() has just found it active.
    Menu()->Activate(false);
    GScript.DoString("Game.Paused = false");
}

void EngineGame::SwitchMenu(bool force)
{
    if (ScriptPaused())
        return;
    // Only a forced switch may replace an open map selection. SwitchMapSelect(true) closes it and
    // lifts the pause, then ShowMenu below pauses again. The two functions call each other in this
    // way, so they rely on at most one of the two screens being open.
    if (MapSelectActive())
    {
        if (!force)
            return;
        SwitchMapSelect(true);
    }
    // With no level loaded there is nothing to return to, so only force closes the menu.
    if (MenuActive() && NoLevel() && !force)
        return;
    if (!MenuActive())
        ShowMenu(false);
    else
        HideMenu();
}

void EngineGame::SwitchMapSelect(bool force)
{
    if (ScriptPaused())
        return;
    if (MenuActive())
    {
        if (!force)
            return;
        SwitchMenu(true);
    }
    if (MapSelectActive() && NoLevel() && !force)
        return;
    View* view = ActiveView();
    MapSelectScreen* screen = MapSelect();
    if (!view || !screen)
        return;
    if (!screen->Active)
    {
        view->Flags |= View::FlagSceneHidden;
        paused = true;
    }
    screen->Activate(!screen->Active);
    // Looks at the state after the toggle, so the scene and the pause are released only if the
    // screen really closed.
    if (!screen->Active)
    {
        view->Flags &= ~uint32_t(View::FlagSceneHidden);
        paused = false;
        GScript.DoString("Game.Paused = false");
    }
}

void EngineGame::SwitchMagicBoard(bool)
{
    if (ScriptPaused())
        return;
    MagicBoard* board = GEngine && GEngine->graphics ? GEngine->graphics->cardBoard : nullptr;
    View* view = ActiveView();
    if (!board || !view)
        return;
    if (board->Active())
    {
        board->Activate(false);
        return;
    }
    // Closed directly instead of through SwitchMapSelect; the hidden scene and the pause are set
    // again for the board just below.
    if (MapSelectScreen* screen = MapSelect(); screen && screen->Active)
        screen->Activate(false);
    view->Flags |= View::FlagSceneHidden;
    paused = true;
    board->Activate(true);
}

void EngineGame::SwitchConsole()
{
    if (ScriptPaused())
        return;
    if (HUD* hud = Hud())
        hud->console.Activate(!hud->console.Active, 0);
}

// Unlike the menu switches, the statistics can be shown and hidden while the scripts have paused
// the game.
void EngineGame::ShowMPStats()
{
    if (HUD* hud = Hud())
        hud->mpStats.Activate(true);
}

void EngineGame::HideMPStats()
{
    if (HUD* hud = Hud())
        hud->mpStats.Activate(false);
}

// ---------------------------------------------------------------- players

Entity* EngineGame::CreatePlayer(char const* modelName, bool keepRagdoll)
{
    // Without a world, or when the entity cannot be created, the user gets a message box and the
    // caller null.
    World* world = GEngine ? GEngine->world : nullptr;
    Entity* entity = world ? world->CreateEntity(EntityKindModel, modelName, "", 0.155f, false, -1) : nullptr;
    if (!entity)
    {
        ShowMessageBox("Cannot create player entity!!!", "Error", MessageBoxOk | MessageBoxTopmost);
        return nullptr;
    }
    if (!keepRagdoll && entity->ragdoll)
    {
        delete entity->ragdoll;
        // Cleared so that nothing later reaches the deleted ragdoll through the entity.
        entity->ragdoll = nullptr;
    }
    entity->SetPositionAndRotation(Vector(0, 100, 0), Quaternion(1, 0, 0, 0));
    world->AddEntity(entity);
    entity->Flags |= 0x260;

    PhysicsObject* body0 = entity->CreatePhysicsObject(100, 1.0f, -1, true);
    // Taken from the first body before the switch, to be copied to the second. The two are created
    // with 1.0 and 0.75, yet end up with the same mass and volume mass.
    const float mass = body0 ? body0->GetMass() : 0.0f;
    const float volumeMass = body0 ? body0->GetVolumeMass() : 0.0f;
    entity->SwitchPO(1);
    if (PhysicsObject* body1 = entity->CreatePhysicsObject(100, 0.75f, -1, true))
    {
        body1->SetMass(mass);
        body1->SetVolumeMass(volumeMass);
        body1->ZeroVelocity();
    }
    // Makes the first body current again, so GetPO below returns that one.
    entity->SwitchPO(0);
    if (PhysicsObject* po = entity->GetPO())
    {
        po->ZeroVelocity();
        if (View* view = ActiveView())
            po->SetPawnHeadPos(view->camera.Position + view->camera.PositionDisplacement);
    }
    return entity;
}

// Acts only while a demo plays. Without a player or physics object the position and heading stay,
// but the pitch is still applied.
void EngineGame::RecordingUpdateViewFromPlayer(Entity* player, float pitch, float yaw)
{
    View* view = ActiveView();
    if (!DemoPlaying() || !view)
        return;
    Camera& cam = view->camera;
    float x = cam.RotationDisplacement.x;
    if (player && player->GetPO())
    {
        // A yaw of exactly 1000 means "no heading" and keeps the current angle. Otherwise radians
        // become degrees, reversing LocalPlayerMove's formula: pi/2 gives 180 - 90 = 90. Only one
        // full turn is corrected.
        if (yaw != 1000.0f)
        {
            x = float(180.0 - double(yaw) * 180.0 / kPi);
            if (x < 0.0f)
                x += 360.0f;
            else if (x > 360.0f)
                x -= 360.0f;
        }
        Vector head = player->GetPO()->GetPawnHeadPos();
        // With interpolation on, a head less than 3 units from the last view position is followed
        // by a third of the way: 1 unit off moves the camera 0.33. Larger jumps are taken at once,
        // so a teleport does not become a slide.
        if (cam.Interpolation && (head - demoViewPosition).Length() < 3.0f)
            head = demoViewPosition + (head - demoViewPosition) * 0.33f;
        cam.Position = head;
        // Stores the smoothed position, from which the next call continues.
        demoViewPosition = head;
    }
    if (pitch < -80.0f)
        pitch = -80.0f;
    if (pitch > 80.0f)
        pitch = 80.0f;
    cam.RotationDisplacement = Vector(x, pitch, 0.0f);
    // Called last, once both position and rotation hold their new values.
    cam.InverseTransform();
}
