#include "VyxSystemTestHost.h"

#include <cmath>

#include "Entities/Entity.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MagicBoard.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Menu/KilnMenu.h"
#include "Net/DemoRecording2.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"

namespace
{
using host::Log;
using Lines = std::vector<std::string>;

// A body that records the multiplayer move it is given.
struct MovedBody : PhysicsObject
{
    // Keeps yaw and pitch as received, in radians, and drops the third argument. The count shows
    // whether a tick moved the player exactly once.
    void MultiPlayerActionNonPhysic(float yaw, float pitch, float) override
    {
        lastYaw = yaw;
        lastPitch = pitch;
        ++moves;
    }
    float lastYaw = 0, lastPitch = 0;
    int moves = 0;
};

// A network device with a local player.
struct PlayerNetwork : host::StandInNetwork
{
    PlayerNetwork()
    {
        player.PO[0] = body = new MovedBody;
    }
    Entity* GetLocalPlayer() override { return &player; }
    Entity player;
    MovedBody* body;
};

class GameTick : public host::EngineHost
{
protected:
    // Only the game's own work in one tick, without the engine's frame.
    Lines TickOnly(bool inactive, float dt = 0.03125f)
    {
        // Cleared first, so lines left by SwitchToState or earlier ticks do not count. host::Count
        // and host::Filter read this same log, which is why some tests drop the returned copy.
        Log().clear();
        GEngine->game->Tick(inactive, dt);
        return Log();
    }
};

TEST_F(GameTick, OrderOfWorkInEachState)
{
    struct Case
    {
        char const* name;
        int state;
        bool inactive;
        bool paused;
        Lines expected;
    };
    // The step 0.03125 is 1/32, exact in binary, so the logged numbers need no tolerance. Being
    // inactive takes input and rendering from the network states 4 and 5 but not from the local
    // game. The client's physics line ends in skip, the server's does not. The local game and the
    // client tick sound before Game_Tick2, the listen server after it.
    const Case cases[] = {
        {"local game", 2, false, false,
         {"input.Tick", "game.HandleInput", "view.Reflection", "Game_Tick 0.031250000", "physics.Tick 0.031250",
          "sound.Tick", "Game_Tick2", "world.Tick", "view.Render"}},
        {"local game paused", 2, false, true,
         {"input.Tick", "game.HandleInput", "view.Reflection", "view.Render"}},
        {"local game inactive still handles input", 2, true, false,
         {"input.Tick", "game.HandleInput", "view.Reflection", "Game_Tick 0.031250000", "physics.Tick 0.031250",
          "sound.Tick", "Game_Tick2", "world.Tick", "view.Render"}},
        {"listen server", 4, false, false,
         {"input.Tick", "game.HandleInput", "Game_Tick 0.031250000", "physics.Tick 0.031250", "Game_Tick2",
          "sound.Tick", "world.Tick", "Game_Tick3", "view.Render"}},
        {"listen server inactive", 4, true, false,
         {"Game_Tick 0.031250000", "physics.Tick 0.031250", "Game_Tick2", "sound.Tick", "world.Tick",
          "Game_Tick3"}},
        {"client", 5, false, false,
         {"input.Tick", "game.HandleInput", "Game_Tick 0.031250000", "physics.Tick 0.031250 skip", "sound.Tick",
          "Game_Tick2", "world.Tick", "Game_Tick3", "view.Render"}},
        {"client inactive", 5, true, false,
         {"Game_Tick 0.031250000", "physics.Tick 0.031250 skip", "sound.Tick", "Game_Tick2", "world.Tick",
          "Game_Tick3"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GEngine->SwitchToState(c.state);
        GEngine->game->paused = c.paused;
        const int frames = GEngine->world->FrameCounter;
        EXPECT_EQ(c.expected, TickOnly(c.inactive));
        // The frame counter rises in the paused case too, although world.Tick does not run there.
        EXPECT_EQ(frames + 1, GEngine->world->FrameCounter);
        // Back to state 0, so that the next case enters its state anew even when the number
        // repeats, as 2 does in the first three rows.
        GEngine->SwitchToState(0);
    }
}

TEST_F(GameTick, DedicatedServerTicksTheSimulationAndTheRelay)
{
    Lua("Cfg.IWTV = true");
    GEngine->SwitchToState(3);
    // No input, sound or view lines are expected here, and the relay comes last, after the world
    // has moved on.
    EXPECT_EQ((Lines{"Game_Tick 0.031250000", "physics.Tick 0.031250", "Game_Tick2", "world.Tick", "relay.Tick"}),
              TickOnly(false));
}

TEST_F(GameTick, ListenServerWithoutNetworkRunsOnlyInputAndTheFirstHook)
{
    GEngine->SwitchToState(4);
    delete GEngine->network;
    // Cleared along with the delete, so the tick finds no network instead of following a pointer
    // to freed memory. It then stops after the first hook, before physics, world and rendering.
    GEngine->network = nullptr;
    EXPECT_EQ((Lines{"input.Tick", "game.HandleInput", "Game_Tick 0.031250000"}), TickOnly(false));
}

TEST_F(GameTick, PhysicsOfTheLocalGameIsLimitedAndSkippedDuringPlayback)
{
    GEngine->SwitchToState(2);
    // A quarter of a second is above the limit of 1/29 s, so physics gets 0.034483 instead of
    // 0.250000. The usual 1/32 s lies below the limit and passes unchanged.
    TickOnly(false, 0.25f);
    EXPECT_EQ(1, host::Count("physics.Tick " + std::to_string(float(1.0 / 29))));
    gDemoRec = new DemoRecording2;
    gDemoRec->Mode = DemoRecording2::ModePlaying;
    TickOnly(false);
    EXPECT_TRUE(host::Filter("physics.").empty());
}

TEST_F(GameTick, NoHooksBeforeTheGameIsInitialised)
{
    GEngine->SwitchToState(2);
    GEngine->game->initialised = false;
    const Lines log = TickOnly(false);
    EXPECT_TRUE(host::Filter("Game_Tick").empty());
    EXPECT_EQ(1, host::Count("world.Tick"));
}

TEST_F(GameTick, ScriptHookSwitchStopsOnlyTheHooksInEveryState)
{
    struct BareGame : EngineGame
    {
        void HandleInput() override {}
        void ApplyVideoSettings(bool) override {}
        bool QueryFlag() override { return false; }
    };
    // BareGame's overrides do nothing, so this reads the default of the base class itself; the
    // engine's own game has its hooks running in the tests above.
    EXPECT_FALSE(BareGame().scriptHooks) << "off after the base construction";
    for (int state : {2, 3, 4, 5})
    {
        SCOPED_TRACE(state);
        GEngine->SwitchToState(state);
        GEngine->game->scriptHooks = false;
        const Lines off = TickOnly(false);
        EXPECT_TRUE(host::Filter("Game_Tick").empty());
        EXPECT_EQ(1, host::Count("world.Tick")) << "the rest of the tick goes on";
        // Turned on within the same state, which shows that the flag is read at each tick and not
        // just on entering a state.
        GEngine->game->scriptHooks = true;
        TickOnly(false);
        EXPECT_EQ(1, host::Count("Game_Tick 0.031250000")) << "on again, the hooks run again";
        GEngine->SwitchToState(0);
    }
}

TEST_F(GameTick, LoadingScreenHoldsBackTheClientRender)
{
    GEngine->SwitchToState(5);
    GEngine->graphics->menu->loadingScreen.Active = true;
    TickOnly(false);
    EXPECT_EQ(0, host::Count("view.Render"));
}

TEST_F(GameTick, LocalPlayerMoveTurnsTheCameraAnglesIntoRadians)
{
    EnginePartFactory f = host::StandInFactory();
    PlayerNetwork* network = nullptr;
    // The factory has to be in place before SwitchToState(5), which makes the network through it.
    // The lambda also keeps the pointer with its derived type, so the test can reach body.
    f.network = [&network] { return network = new PlayerNetwork; };
    GEngine->SetPartFactory(f);
    GEngine->SwitchToState(5);
    ASSERT_NE(nullptr, network);
    const double pi = 3.14159265358979323846;
    // Yaw is the sum of rotation and displacement: 60 + 30 = 90 degrees gives pi / 2. Pitch
    // changes its sign, so 45 degrees become -pi / 4. A yaw of 0 comes out as pi and not as 0, a
    // special case that any change to the conversion has to keep.
    struct
    {
        float yawDegrees, yawDisplacement, pitchDegrees;
        double yaw, pitch;
    } const cases[] = {
        {90, 0, 0, pi / 2, 0}, {-90, 0, 0, -pi / 2, 0}, {0, 0, 0, pi, 0}, {60, 30, 45, pi / 2, -pi / 4},
    };
    Camera& cam = GEngine->graphics->GetActiveView()->camera;
    for (const auto& c : cases)
    {
        cam.Rotation = Vector(c.yawDegrees, c.pitchDegrees, 0);
        cam.RotationDisplacement = Vector(c.yawDisplacement, 0, 0);
        TickOnly(false);
        EXPECT_NEAR(c.yaw, network->body->lastYaw, 1e-5) << c.yawDegrees;
        EXPECT_NEAR(c.pitch, network->body->lastPitch, 1e-5) << c.pitchDegrees;
    }
    EXPECT_EQ(4, network->body->moves);
}

class GameMenus : public host::EngineHost
{
protected:
    void SetUp() override
    {
        EngineHost::SetUp();
        // The switch comes before the pointers are read, so they name the parts in use in state 2.
        GEngine->SwitchToState(2);
        game = GEngine->game;
        view = GEngine->graphics->GetActiveView();
        menu = GEngine->graphics->menu;
    }
    bool SceneHidden() const { return (view->Flags & View::FlagSceneHidden) != 0; }

    EngineGame* game = nullptr;
    View* view = nullptr;
    KilnMenu* menu = nullptr;
};

TEST_F(GameMenus, ShowAndHideTheMenu)
{
    game->ShowMenu(false);
    EXPECT_TRUE(menu->Active);
    EXPECT_TRUE(SceneHidden());
    EXPECT_TRUE(game->paused);

    Lua("Game.Paused = true");
    game->HideMenu();
    EXPECT_TRUE(menu->Active) << "the scripts' pause holds the menu";

    Lua("Game.Paused = nil");
    game->HideMenu();
    EXPECT_FALSE(menu->Active);
    EXPECT_FALSE(SceneHidden());
    EXPECT_FALSE(game->paused);
    // Game.Paused was set to nil just before, so the false found here was written by HideMenu.
    const ScriptObject scriptPaused = GScript.Globals()["Game"]["Paused"];
    EXPECT_TRUE(scriptPaused.IsBool() && !scriptPaused.GetBool()) << "HideMenu runs Game.Paused = false";

    game->ShowMenu(true);
    EXPECT_TRUE(menu->Active);
    EXPECT_FALSE(SceneHidden()) << "an in-game menu keeps the scene";
    EXPECT_TRUE(game->inGameMenu);
}

TEST_F(GameMenus, SwitchMenuKeepsTheMenuOpenWithoutALevel)
{
    game->SwitchMenu(false);
    ASSERT_TRUE(menu->Active);
    // With no level there is no game to return to, so an unforced switch leaves the menu open;
    // passing true closes it regardless.
    game->SwitchMenu(false);
    EXPECT_TRUE(menu->Active) << "Lev._Name is NoName";
    game->SwitchMenu(true);
    EXPECT_FALSE(menu->Active);

    Lua("Lev._Name = 'arena'");
    game->SwitchMenu(false);
    game->SwitchMenu(false);
    EXPECT_FALSE(menu->Active);
}

TEST_F(GameMenus, MapSelectAndMenuGiveWayToEachOther)
{
    Lua("Lev._Name = 'arena'");
    game->SwitchMapSelect(false);
    EXPECT_TRUE(GEngine->graphics->mapSelect->Active);
    EXPECT_TRUE(game->paused);
    game->SwitchMenu(false);
    EXPECT_FALSE(menu->Active) << "without force the map-select screen stays";
    game->SwitchMenu(true);
    EXPECT_FALSE(GEngine->graphics->mapSelect->Active);
    EXPECT_TRUE(menu->Active);
}

// The card board opened from the map-select screen: Escape takes the board
// away and brings the map back; the menu opening over it closes it.
TEST_F(GameMenus, EscapeAndTheMenuCloseTheCardBoard)
{
    MagicBoard* board = GEngine->graphics->cardBoard;
    MapSelectScreen* map = GEngine->graphics->mapSelect;
    // This MagicBoard_SaveStatus copies the money into saved, which leaves a trace when the board
    // is closed.
    Lua("Lev._Name = 'arena' Game.PlayerMoney = 40 function MagicBoard_SaveStatus() saved = Game.PlayerMoney end");
    game->SwitchMapSelect(false);
    Lua("KMENU.SwitchToBoard()");
    ASSERT_TRUE(board->Active());
    EXPECT_FALSE(map->Active);

    ASSERT_NE(nullptr, GEngine->input);
    // Emptied first, so that what stands in LuaToDo after the release was put there by the board.
    // Event 1 is the press, 2 the release, and 27 is Escape. The board queues its closing as
    // script text instead of closing at once.
    GEngine->input->SetLuaToDo(String());
    EXPECT_TRUE(board->SendEvent(1, 27, nullptr)) << "the press is kept for the release";
    EXPECT_EQ(0u, GEngine->input->GetLuaToDoSize());
    EXPECT_TRUE(board->SendEvent(2, 27, nullptr));
    // No engine tick runs the queue here, so the test takes the text out and runs it by hand. The
    // copy has to come before the clearing.
    const String line = GEngine->input->LuaToDo;
    GEngine->input->SetLuaToDo(String());
    Lua(line.AsChar());
    EXPECT_FALSE(board->Active());
    EXPECT_TRUE(map->Active) << "back on the map it was opened from";

    // saved is reset because the first closing may have set it; the 40 found at the end then comes
    // from the closing done by ShowMenu.
    Lua("KMENU.SwitchToBoard() saved = nil");
    ASSERT_TRUE(board->Active());
    game->ShowMenu(false);
    EXPECT_FALSE(board->Active());
    EXPECT_TRUE(menu->Active);
    EXPECT_EQ(40, GScript.Globals()["saved"].GetInt()) << "closing saved the money";
}

// The scripts' menu switches (KMENU) reach the game object's.
TEST_F(GameMenus, ScriptsOpenAndCloseTheMenu)
{
    auto answer = [](char const* call) {
        GScript.DoString("Answer = %s", call);
        return GScript.Globals()["Answer"].GetBool();
    };
    EXPECT_TRUE(answer("KMENU.RunningInGame()"));
    Lua("KMENU.ShowMenu()");
    EXPECT_TRUE(menu->Active);
    EXPECT_TRUE(game->paused) << "the menu over the game pauses it";
    EXPECT_TRUE(answer("KMENU.Active()"));
    EXPECT_FALSE(answer("KMENU.RunningInGame()")) << "open with no level";
    Lua("Lev._Name = 'arena'");
    // The menu is still open; naming a level is enough to turn the answer to true.
    EXPECT_TRUE(answer("KMENU.RunningInGame()"));

    Lua("KMENU.ReturnToGame()");
    EXPECT_FALSE(menu->Active);
    EXPECT_FALSE(game->paused);
    EXPECT_FALSE(SceneHidden());
    EXPECT_FALSE(answer("KMENU.Active()"));

    Lua("KMENU.SwitchToMenu()");
    EXPECT_TRUE(menu->Active);
    Lua("KMENU.SwitchToMenu()");
    EXPECT_FALSE(menu->Active);
    Lua("KMENU.Activate(true)");
    EXPECT_TRUE(menu->Active);
    // Without an argument Activate closes the menu, so a missing value counts as false.
    Lua("KMENU.Activate()");
    EXPECT_FALSE(menu->Active);
}

TEST_F(GameMenus, MenuLibraryWithoutAGraphicsDeviceDoesNothing)
{
    GraphicsDevice* graphics = GEngine->graphics;
    // Just the engine's pointer is cleared; the device lives on, and so does the menu read in
    // SetUp. The pointer is put back right after the script, so that the host's TearDown finds the
    // device again.
    GEngine->graphics = nullptr;
    GScript.DoString("A = KMENU.Active(); KMENU.ShowMenu(); KMENU.Activate(true); KMENU.PauseSounds()");
    const bool active = GScript.Globals()["A"].GetBool();
    GEngine->graphics = graphics;
    EXPECT_FALSE(active);
    EXPECT_FALSE(menu->Active);
    EXPECT_FALSE(game->paused);
}

TEST_F(GameMenus, ConsoleAndScoreboard)
{
    HUD* hud = GEngine->graphics->hud;
    game->SwitchConsole();
    EXPECT_TRUE(hud->console.Active);
    Lua("Game.Paused = true");
    // This second switch would close the console, but the scripts' pause holds it open, as it
    // holds the menu in HideMenu.
    game->SwitchConsole();
    EXPECT_TRUE(hud->console.Active);
    game->ShowMPStats();
    EXPECT_TRUE(hud->mpStats.Active);
    game->HideMPStats();
    EXPECT_FALSE(hud->mpStats.Active);
}

TEST_F(GameMenus, CreatePlayerMakesAPawnWithTwoBodies)
{
    struct RagdollWorld : host::StandInWorld
    {
        Entity* CreateEntity(int kind, char const* r, char const* n, float s, bool c, int p) override
        {
            // The sample model builds its own ragdoll; a stand-in only
            // where it has none.
            Entity* e = World::CreateEntity(kind, r, n, s, c, p);
            if (e && !e->ragdoll)
                e->ragdoll = new Ragdoll;
            return e;
        }
    };
    view->camera.Position = Vector(1, 2, 3);
    view->camera.PositionDisplacement = Vector(0, 1, 0);
    // The worlds own their physics, which the engine's physics outlives.
    if (!GEngine->physics)
        GEngine->physics = new PhysicsEngine;
    PhysicsEngine& physics = *GEngine->physics;
    // keep decides whether the entity's ragdoll survives CreatePlayer. Each run gets a new world,
    // so the player is the first entity both times.
    for (bool keep : {false, true})
    {
        World* world = new RagdollWorld;
        delete GEngine->world;
        GEngine->world = world;
        world->physicsWorld = physics.MakePhysicsWorld(world, 5.0f, 0.3f);
        Entity* player = game->CreatePlayer("sample_chain", keep);
        ASSERT_NE(nullptr, player);
        EXPECT_EQ(keep, player->ragdoll != nullptr);
        // All three bits must be set, 0x200 + 0x40 + 0x20 = 0x260; other flags are masked out and
        // may have any value.
        EXPECT_EQ(0x260u, player->Flags & 0x260u);
        EXPECT_EQ(Vector(0, 100, 0), player->Position);
        EXPECT_EQ(0, player->CurrentPO);
        ASSERT_NE(nullptr, player->PO[0]);
        ASSERT_NE(nullptr, player->PO[1]);
        EXPECT_EQ(100, player->PO[0]->GetType());
        EXPECT_EQ(0.75f, player->PO[1]->size);
        EXPECT_EQ(player->PO[0]->GetMass(), player->PO[1]->GetMass());
        // The head starts at the camera's position plus its displacement, (1, 2, 3) + (0, 1, 0) =
        // (1, 3, 3), while the entity itself is placed at (0, 100, 0) regardless of the camera.
        EXPECT_EQ(Vector(1, 3, 3), player->PO[0]->GetPawnHeadPos());
        EXPECT_EQ(player, world->firstEntity);
        EXPECT_EQ(player, world->GetEntityByIndex(player->Id));
    }
}

TEST_F(GameMenus, CreatePlayerWithoutAWorldShowsTheBox)
{
    delete GEngine->world;
    GEngine->world = nullptr;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(nullptr, game->CreatePlayer("player", false));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("Cannot create player entity!!!"));
}

TEST_F(GameMenus, RecordingViewFollowsThePlayerOnlyDuringPlayback)
{
    // A pawn of size 1 outside its world (it does not fall): its head is
    // 0.9 above its body.
    if (!GEngine->physics)
        GEngine->physics = new PhysicsEngine;
    PhysicsWorld* physics = GEngine->physics->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    Entity player;
    player.PO[0] = physics->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 100, &player, 1.0f, -1, true);
    ASSERT_NE(nullptr, player.PO[0]);
    player.PO[0]->SetPawnHeadPos(Vector(5, 6, 7));
    Camera& cam = view->camera;
    cam.RotationDisplacement = Vector(33, 0, 0);

    game->RecordingUpdateViewFromPlayer(&player, 10, 0);
    EXPECT_EQ(Vector(0, 0, 0), cam.Position) << "no playback, no change";

    gDemoRec = new DemoRecording2;
    gDemoRec->Mode = DemoRecording2::ModePlaying;
    // A pitch of 95 is cut to 80, and a yaw of 1000 leaves the 33 set above in place.
    game->RecordingUpdateViewFromPlayer(&player, 95, 1000.0f);
    EXPECT_EQ(Vector(5, 6, 7), cam.Position);
    EXPECT_EQ(Vector(33, 80, 0), cam.RotationDisplacement) << "yaw kept, pitch clamped";

    // An ordinary yaw arrives in radians and is stored in degrees, pi / 2 as 90. The pitch limit
    // holds at the lower end too, -95 becoming -80.
    game->RecordingUpdateViewFromPlayer(&player, -95, float(3.14159265358979323846 / 2));
    EXPECT_NEAR(90.0f, cam.RotationDisplacement.x, 1e-4);
    EXPECT_EQ(-80.0f, cam.RotationDisplacement.y);

    cam.Interpolation = true;
    player.PO[0]->SetPawnHeadPos(Vector(5, 6, 8));
    // With Interpolation on, one call covers 0.33 of the way: the head moved from z 7 to z 8, so
    // the camera reaches 7 + 0.33 * 1 = 7.33.
    game->RecordingUpdateViewFromPlayer(&player, 0, 1000.0f);
    EXPECT_NEAR(7.33f, cam.Position.z, 1e-5) << "a short step is smoothed";
}

TEST_F(GameMenus, CloseReleasesTheLevel)
{
    // Drops the lines of SetUp, so the comparison holds just what Close logs: the game's hook
    // first, then the release of the world.
    Log().clear();
    game->Close();
    EXPECT_EQ((Lines{"game.OnClose", "world.Release"}), Log());
}
} // namespace
