/*
 * Runs the engine from start-up to close: the command line chooses a state, SwitchToState builds
 * and drops parts to suit it, and RunLoop pumps messages and ticks frames until told to stop. The
 * parts are raw pointers owned by the one engine object; the Ensure methods make a part when it is
 * absent, so it can outlive a state change, and the Release methods delete it and null the
 * pointer. Any part may therefore be null in some state, and the frame tests each before use.
 * Saving and loading build a container on demand from the parts that exist at that moment.
 */
#include "System/VyxSystem.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Audio/MilesEngine.h"
#include "System/CommandLine.h"
#include "System/EngineGame.h"
#include "Core/System/SaveGame.h"
#include "Core/System/StackTracer.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Net/DemoRecording2.h"
#include "Net/IWTVRelay.h"
#include "Core/System/LogBuffer.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Net/NetworkDevice2.h"
#include "Net/Listing/OnlineServices.h"
#include "Physics/HitData.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "Platform/Crash/PlatformCrash.h"
#include "Platform/Files/PlatformFiles.h"
#include "Platform/Sockets/PlatformSockets.h"
#include "Platform/Window/MessageBox.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Script/CfgValues.h"
#include "Script/Script.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/World.h"
#include "Core/System/Refusals.h"

// RunEngine stores the object here before Initialize, because free functions such as
// FixedGeometryBetween reach the engine through it.
VyxSystem* GEngine = nullptr;
// EnsureGame calls this, so a host must set it before the first state that needs a game; while it
// is null the states run without a game object.
EngineGame* (*OurGame)() = nullptr;
View* (*OurView)() = nullptr;

namespace
{
// The slowdown clamps of the frame's time step.
constexpr double kClampProtected = 1.0 / 29.0; // 0.034482758620689655
// With slowdown protection on, a local game steps by at most about 34 ms; with it off the limit is
// about 91 ms in any state. A 200 ms stall at normal speed thus moves a local game on by 34 or 91
// ms.
constexpr double kClampUnprotected = 1.0 / 11.0; // 0.09090909090909091

// Looks the key up afresh at each call, so a value changed by a script or by the command line
// counts from the next use on.
ScriptObject CfgValue(char const* key)
{
    return GScript.Globals()["Cfg"][key];
}

// A script number as an int, truncated towards zero; values beyond the
// 32-bit range are held at its ends instead of overflowing.
int NumberToInt(double value)
{
    // This test has to come first: every comparison with NaN is false, so NaN would pass both
    // range tests and reach the cast, whose result is then undefined.
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return int(value);
}

// The box's caption is "ERROR": a text that carries the prefix itself (a
// refusal passed on as it was reported) loses it, and its closing line
// break, so that the box and its standard-error line say it once.
void ErrorBox(char const* text)
{
    String body(text);
    // The prefix is seven characters long, counting the space, so "ERROR: no map" is shown as "no
    // map" under the ERROR caption.
    if (body.IsPrefix(String("ERROR: ")))
        body = body.SubStr(body.Len() - 7, 7);
    // The length test comes first, so a text made of nothing but line breaks ends as an empty
    // string instead of being indexed at -1.
    while (body.Len() > 0 && body.AsChar()[body.Len() - 1] == '\n')
        body = body.SubStr(body.Len() - 1, 0);
    ShowMessageBox(body.AsChar(), "ERROR", MessageBoxOk);
}
} // namespace

// A host that wants other parts must replace entries after construction and before Initialize,
// which already calls the mesh package cache entry.
VyxSystem::VyxSystem() : partFactory(DefaultEnginePartFactory()) {}

VyxSystem::~VyxSystem()
{
    // The recording goes while the game, world and network still exist; the state switch below
    // frees them.
    delete gDemoRec;
    gDemoRec = nullptr;
    SwitchToState(EngineStateClosed);
    // A start that entered no state still holds its mesh package cache.
    ReleaseMeshPackageCache();
    WebRequestsCleanup();
}

// ---------------------------------------------------------------- start-up

void VyxSystem::ParseCommandLine(char const* commandLine)
{
    EngineCommandLine parsed;
    // The parser starts from the current values, so an option it leaves alone comes back unchanged
    // when the results are copied below.
    parsed.connect = connectRequested;
    parsed.dedicated = dedicatedRequested;
    parsed.playback = playbackRequested;
    parsed.privateServer = privateServer;
    parsed.connectionSpeed = connectionSpeed;
    parsed.port = port;
    parsed.minFrameTime = minFrameTime;
    parsed.hardwareClass = hardwareClass;

    std::vector<ScriptFieldAssignment> assignments;
    ParseEngineCommandLine(commandLine, parsed, assignments);

    connectRequested = parsed.connect;
    dedicatedRequested = parsed.dedicated;
    playbackRequested = parsed.playback;
    privateServer = parsed.privateServer;
    // For the host, player name, password, interface address and map name an empty result means
    // "not given", so the earlier value stays.
    if (!parsed.host.empty())
        host = String(parsed.host.c_str());
    if (!parsed.playerName.empty())
        playerName = String(parsed.playerName.c_str());
    if (!parsed.password.empty())
        password = String(parsed.password.c_str());
    if (!parsed.interfaceAddress.empty())
        interfaceAddress = String(parsed.interfaceAddress.c_str());
    // The recording name has a flag of its own, so an empty name can be told from one that was not
    // given.
    if (parsed.recordingNameSet)
        recordingName = String(parsed.recordingName.c_str());
    if (!parsed.mapName.empty())
        mapName = String(parsed.mapName.c_str());
    connectionSpeed = parsed.connectionSpeed;
    port = parsed.port;
    minFrameTime = parsed.minFrameTime;
    hardwareClass = parsed.hardwareClass;

    // Text goes to the scripts as string values, numbers as numbers; the
    // table and field names are the parser's own.
    for (const ScriptFieldAssignment& a : assignments)
    {
        if (a.isText)
        {
            const std::string path = a.table + "." + a.field;
            GScript.SetGlobalString(path.c_str(), a.text.c_str());
        }
        else
        {
            GScript.DoString("%s.%s = %d", a.table.c_str(), a.field.c_str(), int(a.number));
        }
    }
}

// Returns 1 when the main loop should run and 0 when the program should end. A dedicated server is
// tried first, then a client, then playback, and a plain local game is the default. A server or
// recording that cannot start gives 0, whereas a client that cannot connect falls back to the
// local game and still gives 1.
int VyxSystem::Initialize(void* inst, char const* commandLine)
{
    CrashInstallExceptionFilter("Grimhold");
    instance = inst;
    if (!meshPackageCache && partFactory.meshPackageCache)
        meshPackageCache = partFactory.meshPackageCache(64);
    // Must come before any state switch: the request flags choose the state, and MakeRelay reads
    // interfaceAddress while the state is being entered.
    ParseCommandLine(commandLine);
    driver.Initialize(instance);
    onlineServicesAvailable = CheckGameSpyStatus();
    WebRequestsStartup();
    ZoneAlarmNetworkAccessPopUp();
    registry.ExePath = driver.GetExePath();

    if (dedicatedRequested)
    {
        SwitchToState(EngineStateDedicatedServer);
        bool started = false;
        if (network)
        {
            // Set before NetworkServer, so the choice is in place when the server starts.
            network->PublicListing = !privateServer;
            started = network->NetworkServer(mapName, password, interfaceAddress, port);
        }
        if (!started)
        {
            // Nothing to serve: say why and let the host end, rather than
            // tick a game that does not exist.
            const String text = String::Sprintf("ERROR: could not start the dedicated server on port %u\n",
                                                unsigned(port));
            ErrorBox(text.AsChar());
            SwitchToState(EngineStateClosed);
            return 0;
        }
        network->LoadNewMap(mapName);
        return 1;
    }

    if (connectRequested)
    {
        SwitchToState(EngineStateClient);
        if (network)
            network->PublicListing = registry.IsPublic;
        // A host named on the command line wins; the last one used only fills the gap.
        if (host.Len() == 0)
            host = registry.LastHostName;
        if (playerName.Len() == 0)
        {
            // A name in the script settings may have been stored as a number; "%.14g" turns 42
            // into "42" without decimals. The registry's name is the last resort.
            const ScriptObject cfgName = CfgValue("PlayerName");
            if (cfgName.IsString())
                playerName = String(cfgName.GetString());
            else if (cfgName.IsNumber())
                playerName = String::Sprintf("%.14g", double(cfgName.GetFloat()));
            else
                playerName = registry.PlayerName;
        }
        else
        {
            // A name from the command line is written back, so that scripts reading Cfg.PlayerName
            // see the same one.
            GScript.SetGlobalString("Cfg.PlayerName", playerName.AsChar());
        }
        // The value 255 leaves the preset alone; otherwise the script gets the speed plus one, so
        // speed 0 is passed as 1.
        if (connectionSpeed != 255)
            GScript.Call("KilnMenu_ConnectionSpeedPreset", 0, "%d", int(connectionSpeed + 1));
        // A missing network device and a failed connection take the same way out, and the local
        // game's state releases the device again.
        if (!network || !network->NetworkClientAndConnect(host.AsChar(), password, 0, false))
            SwitchToState(EngineStateLocalGame);
        return 1;
    }

    if (playbackRequested)
    {
        // The local game's state, then straight into the recording.
        SwitchToState(EngineStateLocalGame);
        if (!gDemoRec)
            gDemoRec = new DemoRecording2;
        String message;
        const char* name = recordingName.Len() ? recordingName.AsChar() : "";
        // A recording that is already playing is left to run; otherwise StartPlaying's own message
        // is shown on failure, with the general text standing in when it gives none.
        if (gDemoRec->Mode != DemoRecording2::ModePlaying && !gDemoRec->StartPlaying(name, &message, false, false))
        {
            String text = message.Len() ? message : String::Sprintf("ERROR: cannot play the recording \"%s\"\n", name);
            ErrorBox(text.AsChar());
            return 0;
        }
        return 1;
    }

    SwitchToState(EngineStateLocalGame);
    return 1;
}

void VyxSystem::AddLocalAddresses(const std::vector<std::array<uint8_t, 4>>& addresses)
{
    for (const auto& a : addresses)
        localAddresses.AddUnique(String::Sprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]));
}

// Collects the host's own addresses into localAddresses. Initialize does not look at the result,
// so a machine whose addresses cannot be found starts all the same.
bool VyxSystem::ZoneAlarmNetworkAccessPopUp()
{
    std::vector<Ipv4Bytes> addresses;
    if (!SocketsHostAddresses(addresses))
        return false;
    AddLocalAddresses(addresses);
    return true;
}

void VyxSystem::TakeScreenshot() const
{
    PlatformCreateDirectory("../Data/Screenshots");
    // Screenshots are written by the render device, past the file layer's
    // folder listings; look at the folder afresh.
    PlatformFlushListingCache();
    int n = 0;
    String name = String::Sprintf("../Data/Screenshots/Shot%04d.bmp", n);
    // Takes the first free number, so gaps are filled: with Shot0000 and Shot0002 present the next
    // is Shot0001. Four digits are a minimum width, so the count goes on to Shot10000.
    while (PlatformFileExists(name.AsChar()))
        name = String::Sprintf("../Data/Screenshots/Shot%04d.bmp", ++n);
    if (RenderDevice* device = GetRenderDevice())
        device->SaveScreenshot(name.AsChar());
}

// Null whenever there is no graphics device, as on a dedicated server, so callers must test the
// result.
RenderDevice* VyxSystem::GetRenderDevice() const
{
    return graphics ? graphics->device : nullptr;
}

// SwitchToState sets minFrameTime back to 0, so this has to be called after the switch to take
// effect. The rate is held between 30 and 120: the default 45 gives about 22 ms a frame, and 500
// becomes 120, about 8.3 ms. In any other state the call removes the limit, a client's included.
void VyxSystem::SetServerFrameLimit()
{
    if (state != EngineStateDedicatedServer)
    {
        minFrameTime = 0.0;
        return;
    }
    int n = CfgInt("ServerFPS", 45);
    if (n < 30)
        n = 30;
    if (n > 120)
        n = 120;
    minFrameTime = 1.0 / n;
}

int RunEngine(void* instance, char const* commandLine)
{
    try
    {
        GEngine = new VyxSystem;
        if (GEngine->Initialize(instance, commandLine))
            GEngine->RunLoop();
        // The pointer is nulled only after the delete, so code run by the destructor's state
        // switch can still find the engine through GEngine.
        delete GEngine;
        GEngine = nullptr;
    }
    catch (...)
    {
        StackTracer::ErrorMessageBox();
    }
    return 0;
}

// ---------------------------------------------------------------- states

void VyxSystem::ReleaseGame()
{
    if (!game)
        return;
    // Close runs while the object is whole and game still points to it, so the host's OnClose is
    // reached; from the base destructor an override would no longer be called.
    game->Close();
    delete game;
    game = nullptr;
}

void VyxSystem::ReleaseWorld()
{
    // Deleting null does nothing, so this can be called in any state; the same holds for the
    // releases below that have no test.
    delete world;
    world = nullptr;
}

void VyxSystem::ReleaseInput()
{
    if (!input)
        return;
    input->Release();
    delete input;
    input = nullptr;
}

void VyxSystem::ReleaseRelay()
{
    delete relay;
    relay = nullptr;
}

void VyxSystem::ReleaseNetwork()
{
    delete network;
    network = nullptr;
}

void VyxSystem::ReleaseSound()
{
    delete sound;
    sound = nullptr;
}

void VyxSystem::ReleasePhysics()
{
    delete physics;
    physics = nullptr;
}

void VyxSystem::ReleaseGraphics()
{
    if (!graphics)
        return;
    // The world's viewport lives in a view of the device.
    if (world)
        world->SetViewport(nullptr);
    delete graphics;
    graphics = nullptr;
}

void VyxSystem::ReleaseMeshPackageCache()
{
    delete meshPackageCache;
    meshPackageCache = nullptr;
}

// A device that is already there is kept, so a changed RenderDevice setting has no effect until
// the graphics are released and made again.
bool VyxSystem::InitVideo()
{
    if (graphics)
        return true;
    const int kind = CfgInt("RenderDevice", 0);
    graphics = partFactory.graphics ? partFactory.graphics() : nullptr;
    if (graphics && graphics->Init(kind, 0, 0, 0))
        return true;
    // The message names DirectX 9 for kind 1 and DirectX 10 for any other value, the default 0
    // included.
    const String text = String::Sprintf("ERROR: could not Initialize DirectX %d Renderer\n", kind == 1 ? 9 : 10);
    ErrorBox(text.AsChar());
    return false;
}

void VyxSystem::EnsureVideo()
{
    if (!InitVideo())
    {
        // Without a render window the game cannot run; end at once.
        std::fflush(nullptr);
        // _Exit runs no destructors or atexit handlers and need not flush open streams, hence the
        // flush just before it.
        std::_Exit(1);
    }
}

void VyxSystem::EnsurePhysics()
{
    if (physics)
    {
        // A physics engine kept from the last state gets its rate set back to 45 steps a second,
        // about 22 ms each; a new one goes through Init instead.
        physics->stepsPerSecond = 45;
        return;
    }
    if (!partFactory.physics)
        return;
    physics = partFactory.physics();
    if (physics)
        physics->Init();
}

// True when fixed geometry lies on the line between the two points. The sound engine gets this as
// its line trace. The world is looked up at each call, so one replaced by EnsureGame is picked up,
// and without a physics world nothing counts as blocking.
bool FixedGeometryBetween(Vector const& from, Vector const& to)
{
    PhysicsWorld* physics = GEngine && GEngine->world ? GEngine->world->physicsWorld : nullptr;
    if (!physics)
        return false;
    HitData hit;
    return physics->LineTraceFixedGeom(from, to, hit) != 0;
}

void VyxSystem::EnsureSound(bool presetA)
{
    if (!sound && partFactory.sound)
    {
        sound = partFactory.sound();
        // A sound engine that did not start is dropped and the game runs silent; the next state
        // that wants sound tries again.
        if (sound && !sound->StartedOk())
            ReleaseSound();
        if (sound)
        {
            sound->corePauseId = [this] { return &tick.pausedSounds; };
            // The menu is looked up at each call, since the graphics device can be released and
            // remade while the sound engine lives on.
            sound->menuPauseId = [this] { return graphics && graphics->menu ? &graphics->menu->PauseId : nullptr; };
            sound->LineTrace = FixedGeometryBetween;
        }
    }
    if (!sound)
        return;
    // Applied at every call, also to a kept sound engine, because the states differ: the local
    // game uses the second set, while the spectator, listen server and client use the first.
    if (presetA)
    {
        sound->SetDefaultObstruction(true);
        sound->SetObstructionProperties(3.0f, 0.2f, 0.0f, 0.4f, 0.8f, 10.0f, 30.0f);
    }
    else
    {
        sound->SetDefaultObstruction(false);
        sound->SetObstructionProperties(4.0f, 0.2f, 0.0f, 1.0f, 1.0f, 1000.0f, 1000.0f);
    }
}

void VyxSystem::EnsureInput()
{
    if (!input && partFactory.input)
        input = partFactory.input();
}

// An existing game is kept together with its world. Otherwise the game object is made, the old
// world is replaced, and only then does Initialize run, so it finds the new world in place.
// SwitchToState sets state before calling this, so the game's start-up can already see which state
// it is in.
void VyxSystem::EnsureGame()
{
    if (game)
        return;
    game = OurGame ? OurGame() : nullptr;
    ReleaseWorld();
    world = partFactory.world ? partFactory.world() : nullptr;
    if (game)
        game->Initialize();
}

void VyxSystem::EnsureNetwork()
{
    if (!network && partFactory.network)
        network = partFactory.network();
}

bool VyxSystem::FeedsUpstream()
{
    const ScriptObject up = CfgValue("IWTVUpstream");
    // IsString is tested before the first character is read, so a missing upstream gives false; an
    // empty string does too.
    return CfgValue("IWTV").GetBool() && up.IsString() && up.GetString()[0];
}

// Replaces whatever relay exists with a new one in the given role, set up from the Cfg table. The
// old one is deleted first, so the two never exist side by side. Serving relays get their password
// turned into a verifier, and relays that feed or serve may get an upstream.
void VyxSystem::MakeRelay(int role)
{
    const ScriptObject fps = CfgValue("IWTVFps");
    const double frameRate = fps.IsNumber() ? double(fps.GetFloat()) : 20.0;
    const int delay = CfgInt("IWTVDelay", 30000);
    const ScriptObject pw = CfgValue("IWTVPassword");
    const String relayPassword(pw.IsString() ? pw.GetString() : "");
    ReleaseRelay();
    if (!partFactory.relay)
        return;
    String stored = relayPassword;
    // The start that makes the verifier writes it to Cfg.IWTVPassword, so later starts read that
    // back. Hashing it again would turn the verifier's own text into the password, hence the tests
    // for both stored forms.
    if (role == IWTVRelay::RoleHostedGame && relayPassword.Len() > 0 && !IsVerifierText(relayPassword.AsChar()) &&
        !IsOldKeyText(relayPassword.AsChar()))
    {
        // A serving relay keeps its password only as the verifier, in
        // config.ini too, from its start on (as the server password).
        PasswordVerifier verifier;
        if (MakePasswordVerifier(relayPassword.AsChar(), GPasswordHashLimits(), verifier))
        {
            stored = VerifierText(verifier);
            GScript.SetGlobalString("Cfg.IWTVPassword", stored.AsChar());
            GScript.DoString("if Cfg and Cfg.Save then Cfg:Save() end");
        }
    }
    // NumberToInt keeps an absurd setting from overflowing: 1e12 becomes 2147483647, and 29.97
    // becomes 29.
    relay = partFactory.relay(role, NumberToInt(frameRate), delay);
    if (!relay)
        return;
    relay->SetPassword(stored);
    // The relay's sockets bind where the game's do.
    if (interfaceAddress.Len() > 0)
        relay->interfaceAddress = interfaceAddress;
    const ScriptObject up = CfgValue("IWTVUpstream");
    // A watcher relay is given no upstream here, even when one is configured.
    if ((role == IWTVRelay::RoleHostedGame || role == IWTVRelay::RoleSource) && up.IsString() && up.GetString()[0])
    {
        // The upstream's password is kept sealed in config.ini from the
        // node's first start on; the relay holds it in memory to answer
        // the upstream's challenges.
        const ScriptObject upPw = CfgValue("IWTVUpstreamPassword");
        String clear(upPw.IsString() ? upPw.GetString() : "");
        // Three cases: a sealed value is opened for use, a plain one is sealed and written back,
        // and an empty one is passed on as it is.
        if (IsSealedRelaySecret(clear.AsChar()))
        {
            String opened;
            // Said where the user sees it (standard error, the server's
            // console): the diagnostic log keeps nothing, and the node
            // then proves an empty password, which its upstream refuses.
            if (!UnsealRelaySecret(clear.AsChar(), opened))
                ReportRefusal("ERROR: IWTVUpstreamPassword in config.ini was sealed by another user's key or is "
                              "damaged; set it again (the relay node proves an empty password until then)");
            clear = opened;
        }
        else if (clear.Len() > 0)
        {
            // Only the stored setting is replaced; clear keeps the readable text, so the relay
            // answers the same way on this first start as on later ones.
            const String sealed = SealRelaySecret(clear.AsChar());
            if (sealed.Len() > 0)
            {
                GScript.SetGlobalString("Cfg.IWTVUpstreamPassword", sealed.AsChar());
                GScript.DoString("if Cfg and Cfg.Save then Cfg:Save() end");
            }
            else
                ReportRefusal("WARNING: IWTVUpstreamPassword cannot be sealed (no user key); it stays in "
                              "config.ini as it is");
        }
        relay->SetUpstream(up.GetString(), clear.AsChar());
    }
}

// Scripts hear OnSwitchToState for every request, but the Before and After calls come only when
// the state differs from the present one. Each case releases what the new state must not have,
// ensures what it needs, and sets state before the game object is made.
void VyxSystem::SwitchToState(int s)
{
    GScript.DoString("Game:OnSwitchToState( %d )", s);
    if (s == state)
        return;
    GScript.DoString("Game:BeforeChangeGameType( %d )", s);
    // Each state starts without a frame limit. The client sets its own below, and a server's comes
    // from SetServerFrameLimit.
    minFrameTime = 0.0;

    switch (s)
    {
    case EngineStateClosed:
        GScript.DoString("Cfg:Save()");
        dedicatedServer = false;
        // Set before the releases, so code run by the game's Close already sees the closed state.
        // The world goes before the graphics, which leaves ReleaseGraphics no viewport to detach.
        state = EngineStateClosed;
        ReleaseGame();
        ReleaseWorld();
        ReleaseInput();
        ReleaseRelay();
        ReleaseNetwork();
        ReleaseSound();
        ReleasePhysics();
        ReleaseGraphics();
        ReleaseMeshPackageCache();
        break;

    case EngineStateSpectator:
        ReleaseNetwork();
        EnsureVideo();
        ReleasePhysics();
        EnsureSound(true);
        EnsureInput();
        state = EngineStateSpectator;
        // The spectator watches through a watcher relay: the local game's
        // is kept, any other is replaced.
        if (!relay || relay->Role != IWTVRelay::RoleWatcher)
            MakeRelay(IWTVRelay::RoleWatcher);
        EnsureGame();
        minFrameTime = 0.0;
        driver.ResetTimer();
        break;

    case EngineStateLocalGame:
        dedicatedServer = false;
        // Network and relay go first, so a local game entered from a client or server session
        // starts without the old connection. The game object and its world are kept if they exist.
        ReleaseRelay();
        ReleaseNetwork();
        EnsureVideo();
        EnsurePhysics();
        EnsureSound(false);
        EnsureInput();
        state = EngineStateLocalGame;
        // With the relay on and an upstream named, the local game feeds
        // that relay node; otherwise its watcher relay waits for the
        // spectator menu.
        MakeRelay(FeedsUpstream() ? IWTVRelay::RoleSource : IWTVRelay::RoleWatcher);
        EnsureGame();
        driver.ResetTimer();
        break;

    case EngineStateDedicatedServer:
        dedicatedServer = true;
        // A server runs without graphics, sound and input, so code that uses these parts must cope
        // with null pointers.
        ReleaseGraphics();
        ReleaseSound();
        EnsurePhysics();
        EnsureNetwork();
        if (CfgValue("IWTV").GetBool())
            MakeRelay(IWTVRelay::RoleHostedGame);
        ReleaseInput();
        state = EngineStateDedicatedServer;
        EnsureGame();
        driver.ResetTimer();
        break;

    case EngineStateListenServer:
        dedicatedServer = false;
        EnsureVideo();
        EnsurePhysics();
        EnsureSound(true);
        EnsureInput();
        state = EngineStateListenServer;
        EnsureGame();
        // Here the network device comes after the game, while the dedicated server makes it
        // before; code in the game's Initialize cannot count on it being there.
        EnsureNetwork();
        // A listen game with an upstream named feeds that node; without,
        // it serves its own spectators.
        if (CfgValue("IWTV").GetBool())
            MakeRelay(FeedsUpstream() ? IWTVRelay::RoleSource : IWTVRelay::RoleHostedGame);
        driver.ResetTimer();
        break;

    case EngineStateClient:
    {
        dedicatedServer = false;
        EnsureVideo();
        EnsurePhysics();
        EnsureSound(true);
        EnsureInput();
        state = EngineStateClient;
        EnsureGame();
        ReleaseRelay();
        EnsureNetwork();
        // A setting of 0 means the default of 125 frames a second, 8 ms each, not "no limit"; 400
        // is cut to 250, which is 4 ms.
        int n = CfgInt("MaxFpsMP", 0);
        if (n > 250)
            n = 250;
        if (n == 0)
            n = 125;
        minFrameTime = 1.0 / n;
        driver.ResetTimer();
        break;
    }

    // The state keeps its old value and no part is touched, yet the closing script call below
    // still runs.
    default:
        dedicatedServer = false;
        ShowMessageBox("Vyx System Error: Tried to switch to a unknown system state!\n", "ERROR", MessageBoxOk);
        break;
    }

    GScript.DoString("Game:AfterChangeGameType()");
}

// ---------------------------------------------------------------- frame

void VyxSystem::TickEngine(bool inactive)
{
    // The count of network refusals held back by their rate limit comes out
    // once their second is over, even when no further one arrives.
    FlushNetworkRefusals();
    // Only a local game pauses when the window is inactive; a networked session has to keep going.
    // The two flags below mark the single frame on which a pause begins or ends.
    const bool paused = state == EngineStateLocalGame && inactive;
    const bool pauseStarts = paused && !tick.previousPaused;
    const bool pauseEnds = !paused && tick.previousPaused;

    // The step is fetched during a pause too but not added, so the time spent paused does not
    // reach the game.
    const double step = driver.GetTimeStep();
    if (!paused)
        tick.accumulated += step;

    // Short passes add up until a frame is due: with an 8 ms limit and 3 ms passes, the ones at 3
    // and 6 ms return here and the third runs a 9 ms frame. The previous flags are not updated on
    // this way out, so a change of pause or focus is still noticed later.
    if (tick.accumulated < minFrameTime)
    {
        if (state == EngineStateDedicatedServer)
            driver.ExactSleep(1);
        return;
    }

    if (inactive != tick.previousInactive)
    {
        driver.ResetTimer();
        if (input)
            input->Reset();
    }

    if (pauseEnds && input && input->IsMouseLocked())
        input->SetUseDInput(true);

    if (sound)
    {
        if (pauseStarts)
            tick.pausedSounds = sound->PauseCurrentlyPlayingSounds();
        else if (pauseEnds && tick.pausedSounds != -1)
        {
            // The value -1 means that no paused set is held. It is put back after resuming, so the
            // same set is not resumed twice.
            sound->ResumeSounds(tick.pausedSounds);
            tick.pausedSounds = -1;
        }
    }

    if (!tick.secondStarted)
    {
        tick.secondStart = driver.GetCurrentTimeMS();
        tick.secondStarted = true;
    }
    ++tick.frameCount;
    const uint32_t now = driver.GetCurrentTimeMS();
    // Unsigned subtraction stays right when the millisecond counter wraps: from 4294967000 to 704
    // it still gives 1000.
    if (uint32_t(now - tick.secondStart) >= 1000)
    {
        framesPerSecond = tick.frameCount;
        tick.frameCount = 0;
        tick.secondStart = now;
    }

    if (paused)
    {
        driver.ExactSleep(1);
    }
    else if (tick.accumulated > minFrameTime)
    {
        if (gDemoRec)
            gDemoRec->Update();
        // The network gets real elapsed time; the time multiplier and the clamps below apply to
        // the game alone.
        if (network)
            network->PreTick(float(tick.accumulated));
        // The switch to the local game deletes the network device in mid-frame, which is why
        // network is tested again before PostTick.
        if (network && network->SwitchToDefaultOnTick())
            GEngine->SwitchToState(EngineStateLocalGame);

        double dt = timeMultiplier * tick.accumulated;
        // The whole sum is used up, with no remainder carried over. A multiplier of 0 makes dt
        // zero: the game is not ticked, but the network and the clean-up below still run.
        tick.accumulated = 0.0;
        frameTime = float(dt);
        if (dt > 0.0)
        {
            if (slowdownProtection && !dedicatedServer && dt > kClampProtected && state == EngineStateLocalGame)
            {
                dt = kClampProtected;
                frameTime = float(kClampProtected);
            }
            // Taken before the second clamp, so the two values can differ: without protection a
            // 0.5 s frame gives a cappedFrameTime of 0.5 but a frameTime of about 0.09, and a 3 s
            // frame gives 1.0.
            cappedFrameTime = dt > 1.0 ? 1.0f : float(dt);
            if (!slowdownProtection && dt > kClampUnprotected)
            {
                dt = kClampUnprotected;
                frameTime = float(kClampUnprotected);
            }
            if (game)
                game->Tick(inactive, float(dt));
        }
        if (sound)
            sound->StopFinishedSounds();
        if (network)
            network->PostTick();
        // Deferred deletions wait until game, sound and network have finished their work for this
        // frame, so none of them loses an entity halfway through.
        if (world)
            world->DeleteDelayedEntities();
    }

    // Runs on paused frames as well, but not on passes that returned early under the frame limit.
    GScript.Call("Game_GC", 0, "");
    tick.previousPaused = paused;
    tick.previousInactive = inactive;
    WebRequestsThink();
}

void VyxSystem::RunLoop()
{
    bool quit = false;
    while (!CloseRequested())
    {
        // All waiting messages, not one a pass (keys lagged behind queues).
        PumpPendingWindowMessages(&quit, 256);
        // Leaves before another tick, so no frame runs after the quit message.
        if (quit)
            break;
        // This loop always reports the window as active, so the inactive pause takes effect only
        // for a host that calls TickEngine itself with true.
        TickEngine(false);
    }
}

// ---------------------------------------------------------------- save games

namespace
{
// The container with the sections of the parts that exist now.
void RegisterSections(::SaveGame& c, World* world, MilesEngine* sound, PhysicsEngine* physics)
{
    typedef ::SaveGame S;
    // A part that does not exist registers nothing, so a save made without sound has no audio
    // section. The lambdas hold plain pointers to the parts, so the container must not outlive
    // them; the four callers below use it at once and drop it.
    if (world)
    {
        c.Register(S::Glasses, [world](GFile* f) { return world->SaveGlasses(f); },
                   [world](GFile* f) { return world->LoadGlasses(f); });
        c.Register(S::Pathfinding, [world](GFile* f) { return world->pathfinder2.SavePathfinding(f); },
                   [world](GFile* f) { return world->pathfinder2.LoadPathfinding(f); });
        c.Register(S::Entities, [world](GFile* f) { return world->SaveEntities(f); },
                   [world](GFile* f) { return world->LoadEntities(f); });
        c.Register(S::PortalState, [world](GFile* f) { return world->SavePortalState(f); },
                   [world](GFile* f) { return world->LoadPortalState(f); });
        c.Register(S::ZoneState, [world](GFile* f) { return world->SaveZoneState(f); },
                   [world](GFile* f) { return world->LoadZoneState(f); });
        c.deleteDelayedEntities = [world] { world->DeleteDelayedEntities(); };
    }
    if (sound)
    {
        c.Register(S::Audio, [sound](GFile* f) { return sound->SaveAudio(f); },
                   [sound](GFile* f) { return sound->LoadAudio(f); });
        c.pauseSounds = [sound] { sound->SaveGame_PauseSounds(); };
        c.resumeSounds = [sound] { sound->SaveGame_ResumeSounds(); };
        c.loadReset = [sound] { sound->LoadReset(); };
    }
    if (physics)
        c.Register(S::Physics, [physics](GFile* f) { return physics->SavePhysics(f); },
                   [physics](GFile* f) { return physics->LoadPhysics(f); });
    // Set whichever parts exist, since it needs only the script engine.
    c.afterLoadEntities = [] { GScript.DoString("SaveGame:AfterLoadEntities()"); };
}
} // namespace

// Inside the class the plain name SaveGame means this method, so the container type has to be
// written ::SaveGame.
bool VyxSystem::SaveGame(GFile* file)
{
    ::SaveGame container;
    RegisterSections(container, world, sound, physics);
    return container.Write(file);
}

// Only parts that exist now can take their sections back, so the wanted state must have been
// entered before loading.
bool VyxSystem::LoadGame(GFile* file)
{
    ::SaveGame container;
    RegisterSections(container, world, sound, physics);
    return container.Read(file);
}

// Registers the same sections as SaveGame, so the two ways of saving cover the same parts; only
// the target differs.
bool VyxSystem::SaveGameToFile(char const* path)
{
    ::SaveGame container;
    RegisterSections(container, world, sound, physics);
    return container.WriteToFile(path);
}

bool VyxSystem::LoadGameFromFile(char const* path)
{
    ::SaveGame container;
    RegisterSections(container, world, sound, physics);
    return container.ReadFromFile(path);
}
