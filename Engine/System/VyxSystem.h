#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "System/EngineParts.h"
#include "Core/System/RegistryManager.h"
#include "Core/System/SystemDriver.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class EngineGame;
class GFile;
class GraphicsDevice;
class InputSystem;
class IWTVRelay;
class MeshPackageCache;
class MilesEngine;
class NetworkDevice2;
class PhysicsEngine;
class RenderDevice;
class View;
class World;

// Engine states.
enum EngineState : int
{
    EngineStateClosed = 0,
    EngineStateSpectator = 1,
    EngineStateLocalGame = 2,
    EngineStateDedicatedServer = 3,
    EngineStateListenServer = 4,
    EngineStateClient = 5,
};

// The engine object: exactly one, in GEngine. A host program sets OurGame
// (and OurView when it has a window), creates the engine into GEngine,
// calls Initialize with its command line, runs RunLoop or calls TickEngine
// once per pass of its own loop, and deletes GEngine.
//
// The engine owns every part: the clock and the registry settings, and,
// made and released only by SwitchToState, the physics engine, the sound
// engine, the input system, the game object with its World, the network
// device, the spectator relay and the graphics device, plus the cache of
// map mesh packages.
// Sound obstruction: whether the level's fixed geometry lies between the
// listener and a sound, traced through the level's physics world (nothing
// obstructs without one). The sound engine's trace hook.
bool FixedGeometryBetween(Vector const& from, Vector const& to);

class VyxSystem
{
public:
    VyxSystem();
    ~VyxSystem();

    VyxSystem(const VyxSystem&) = delete;
    VyxSystem& operator=(const VyxSystem&) = delete;

    // 1 when the engine is running. 0 when it cannot start: a dedicated
    // server whose network cannot start, or a "+playrecording" start with
    // no recording to play; the host then ends with a non-zero exit.
    int Initialize(void* instance, char const* commandLine);
    // The engine's own loop: one window message and one frame per pass,
    // until the quit message or the close request.
    void RunLoop();
    // One frame; inactive is true while the game window is in the
    // background.
    void TickEngine(bool inactive);
    void SwitchToState(int state);
    // Creates the graphics device when there is none; false when its render
    // window or device cannot be made.
    bool InitVideo();

    bool SaveGame(GFile* file);
    bool LoadGame(GFile* file);
    // The same through a file: a save is written to a temporary file and
    // moved over the path only when it is whole.
    bool SaveGameToFile(char const* path);
    bool LoadGameFromFile(char const* path);

    // Resolves this host's name once, so that a desktop firewall asks for
    // network access at start, and keeps its IPv4 addresses.
    bool ZoneAlarmNetworkAccessPopUp();
    // Adds each IPv4 address (network-order bytes) as dotted text to the
    // local-address list unless an equal text is there already.
    void AddLocalAddresses(const std::vector<std::array<uint8_t, 4>>& addresses);
    // Saves the frame under the first free "../Data/Screenshots/Shot%04d.bmp".
    void TakeScreenshot() const;

    int GetGameState() const { return state; }
    bool InServerMode() const { return state == EngineStateDedicatedServer || state == EngineStateListenServer; }
    bool IsEditorMode() const { return editorMode; }
    void SetEditorMode(bool on) { editorMode = on; }
    void Close() { flags |= FlagCloseRequested; }
    bool CloseRequested() const { return (flags & FlagCloseRequested) != 0; }
    void SetTimeMultiplier(double m) { timeMultiplier = m; }
    void SetSlowdownProtection(bool on) { slowdownProtection = on; }
    void ResetTimer() { driver.ResetTimer(); }
    void* GetInstance() const { return instance; }
    RenderDevice* GetRenderDevice() const;
    void ComputeLevelOfDetail() {}

    // The dedicated server's frame limit, set when its network server
    // starts: 1 / Cfg.ServerFPS (45 when nil, kept within 30 to 120) in the
    // dedicated server state, none in the others.
    void SetServerFrameLimit();

    // Replaces how the parts are made (see EnginePartFactory).
    void SetPartFactory(const EnginePartFactory& f) { partFactory = f; }

    enum : uint32_t
    {
        FlagCloseRequested = 1u << 0,
    };

    int32_t browseMode = 3;
    void* instance = nullptr;
    SystemDriver driver;
    RegistryManager registry;
    PhysicsEngine* physics = nullptr;
    MilesEngine* sound = nullptr;
    NetworkDevice2* network = nullptr;
    InputSystem* input = nullptr;
    EngineGame* game = nullptr;
    World* world = nullptr;
    MeshPackageCache* meshPackageCache = nullptr;
    IWTVRelay* relay = nullptr;
    GraphicsDevice* graphics = nullptr;
    int32_t state = EngineStateClosed;
    uint32_t flags = 0;
    double timeMultiplier = 1.0;
    int32_t framesPerSecond = 0;
    float frameTime = 0.0f;
    float cappedFrameTime = 0.0f;
    bool slowdownProtection = true;
    bool dedicatedServer = false;
    double minFrameTime = 0.0;
    bool connectRequested = false;
    bool dedicatedRequested = false;
    bool playbackRequested = false;
    String host;
    String playerName;
    String password;
    String interfaceAddress;
    String recordingName;
    int32_t connectionSpeed = 255;
    int32_t hardwareClass = 0;
    String mapName;
    bool privateServer = false;
    uint16_t port = 3455;
    int32_t browserSelection = 0;
    bool onlineServicesAvailable = false;
    DynamicArray<String> localAddresses;
    bool editorMode = false;

    // Values the frame keeps between passes.
    struct TickState
    {
        double accumulated = 0.0;
        bool previousPaused = true;
        bool previousInactive = true;
        int pausedSounds = -1;
        int frameCount = 0;
        bool secondStarted = false;
        uint32_t secondStart = 0;
    } tick;

private:
    void ParseCommandLine(char const* commandLine);

    void ReleaseGame();
    void ReleaseWorld();
    void ReleaseInput();
    void ReleaseRelay();
    void ReleaseNetwork();
    void ReleaseSound();
    void ReleasePhysics();
    void ReleaseGraphics();
    void ReleaseMeshPackageCache();
    void EnsureVideo();
    void EnsurePhysics();
    void EnsureSound(bool presetA);
    void EnsureInput();
    void EnsureGame();
    void EnsureNetwork();
    void MakeRelay(int role);
    // Cfg.IWTV is on and Cfg.IWTVUpstream names a relay node to feed.
    bool FeedsUpstream();

    EnginePartFactory partFactory;
};

// The engine object; null before the host creates it.
extern VyxSystem* GEngine;

// Made by the host: a new object of its EngineGame subclass, and for hosts
// with a window a new View.
extern EngineGame* (*OurGame)();
extern View* (*OurView)();

// Creates the engine, initialises it, runs its loop and deletes it.
int RunEngine(void* instance, char const* commandLine);
