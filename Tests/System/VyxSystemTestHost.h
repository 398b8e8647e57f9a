#pragma once

// A test host for the engine object: stand-in parts that record when they
// are made and released and what the engine asks of them, a recording Lua
// Game table, and a clock the test moves by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "Audio/MilesEngine.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "Input/InputSystem.h"
#include "Net/IWTVRelay.h"
#include "Net/NetworkDevice2.h"
#include "Physics/PhysicsEngine.h"
#include "Platform/Clock/PlatformClock.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/World.h"

extern "C" {
#include <lua.h>
}

namespace host
{
// One log for native parts and Lua hooks, in the order things happened.
inline std::vector<std::string>& Log()
{
    // A static in an inline function is one object for the whole program, so all source files
    // share this log.
    static std::vector<std::string> log;
    return log;
}

inline void Record(const std::string& s) { Log().push_back(s); }

// rfind from position 0 can match only at the start: "network." finds "network.Server 3456" but
// not "+network".
inline std::vector<std::string> Filter(const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& s : Log())
        if (s.rfind(prefix, 0) == 0)
            out.push_back(s);
    return out;
}

// Compares whole entries, so "SpeedPreset 3" does not count "SpeedPreset 30".
inline int Count(const std::string& entry)
{
    int n = 0;
    for (const std::string& s : Log())
        n += s == entry;
    return n;
}

// ---------------------------------------------------------------- clock

// 1024 ticks a second, so that every step the tests take is an exact
// binary fraction of a second and sums of steps carry no rounding.
struct ManualClock
{
    static constexpr std::int64_t kFrequency = 1024;

    // Begins at 4096 ticks, which is 4 seconds. SetUp resets Sleeps but not this, so compare
    // differences, not absolute times.
    static std::int64_t& Ticks()
    {
        static std::int64_t ticks = 4096;
        return ticks;
    }
    static int& Sleeps()
    {
        static int sleeps = 0;
        return sleeps;
    }
    // Advance cuts off any fraction of a tick: 0.25 seconds add 256 ticks, while 0.001 would be
    // 1.024 and adds 1.
    static void AdvanceTicks(std::int64_t n) { Ticks() += n; }
    // Seconds that must be a multiple of 1/1024.
    static void Advance(double seconds) { Ticks() += std::int64_t(seconds * kFrequency); }

    // Milliseconds are rounded down: 4096 ticks read as 4000, one tick as 0. A sleep is counted
    // but moves no time, so a loop that waits for the clock would not end by sleeping. The object
    // is static because SetClockSource is given its address.
    static ClockSource const& Source()
    {
        static const ClockSource source = {
            [](std::int64_t* v) { *v = Ticks(); return true; },
            [] { return kFrequency; },
            [] { return std::uint32_t(Ticks() * 1000 / kFrequency); },
            [](std::uint32_t) { ++Sleeps(); },
        };
        return source;
    }
};

// ---------------------------------------------------------------- parts

struct Settings
{
    bool graphicsInitOk = true;
    bool soundStarts = true;
    int soundProvider = 0;
    bool serverStarts = true;
    bool mouseLocked = false;
    bool switchToDefault = false;
};

// Most switches are read at the moment of the call and can change during a test. soundProvider is
// copied when the sound part is made, so set it before that.
inline Settings& Config()
{
    static Settings s;
    return s;
}

struct StandInPhysics : PhysicsEngine
{
    StandInPhysics() { Record("+physics"); }
    ~StandInPhysics() override { Record("-physics"); }
    bool Tick(float dt, bool skip) override
    {
        Record("physics.Tick " + std::to_string(dt) + (skip ? " skip" : ""));
        return true;
    }
};

struct StandInSound : MilesEngine
{
    StandInSound() : MilesEngine(false)
    {
        Record("+sound");
        currentProvider = Config().soundProvider;
    }
    ~StandInSound() override { Record("-sound"); }
    bool StartedOk() const override { return Config().soundStarts; }
    // Also calls the base, so that the MilesEngine side of the setting still takes effect.
    void SetDefaultObstruction(bool on) override
    {
        MilesEngine::SetDefaultObstruction(on);
        Record(on ? "sound.obstruction on" : "sound.obstruction off");
    }
    void Tick(float) override { Record("sound.Tick"); }
    void StopFinishedSounds() override { Record("sound.StopFinished"); }
    int PauseCurrentlyPlayingSounds() override
    {
        Record("sound.Pause");
        // A fixed handle: when the engine passes it back, the log shows "sound.Resume 7".
        return 7;
    }
    void ResumeSounds(int h) override { Record("sound.Resume " + std::to_string(h)); }
};

// LockMouse leaves no entry and does not affect IsMouseLocked, which follows Config().
// GetUseDInput stays true whatever SetUseDInput was given.
struct StandInInput : InputSystem
{
    StandInInput() { Record("+input"); }
    ~StandInInput() override { Record("-input"); }
    void Release() override { Record("input.Release"); }
    void Reset() override { Record("input.Reset"); }
    void Tick() override { Record("input.Tick"); }
    bool IsMouseLocked() override { return Config().mouseLocked; }
    void LockMouse(bool) override {}
    bool GetUseDInput() override { return true; }
    void SetUseDInput(bool on) override { Record(on ? "input.UseDInput on" : "input.UseDInput off"); }
};

// These overrides log without calling World's own versions. A test can derive from this class to
// replace further methods, such as entity saving.
struct StandInWorld : World
{
    StandInWorld() { Record("+world"); }
    ~StandInWorld() override { Record("-world"); }
    void Tick(float) override { Record("world.Tick"); }
    void DeleteDelayedEntities() override { Record("world.DeleteDelayed"); }
    void Release(char const*) override { Record("world.Release"); }
};

struct StandInNetwork : NetworkDevice2
{
    StandInNetwork() { Record("+network"); }
    ~StandInNetwork() override { Record("-network"); }
    // A refusal leaves the device state as it was. Success sets DeviceServer and applies the frame
    // limit through GEngine, which must therefore point to the engine under test before the server
    // starts.
    bool NetworkServer(String, String, String, uint16_t p) override
    {
        Record("network.Server " + std::to_string(p));
        if (!Config().serverStarts)
            return false;
        state = DeviceServer;
        GEngine->SetServerFrameLimit();
        return true;
    }
    // Fails whatever the host, so tests with this part follow the path after a failed connect. A
    // null host is logged as empty, since a std::string cannot be joined with a null pointer.
    bool NetworkClientAndConnect(char const* h, String, uint16_t, bool) override
    {
        Record(std::string("network.Connect ") + (h ? h : ""));
        return false;
    }
    void LoadNewMap(String map) override { Record(std::string("network.LoadNewMap ") + (map.AsChar() ? map.AsChar() : "")); }
    void PreTick(float) override { Record("network.PreTick"); }
    void PostTick() override { Record("network.PostTick"); }
    bool SwitchToDefaultOnTick() override { return Config().switchToDefault; }
};

struct StandInRelay : IWTVRelay
{
    StandInRelay(int role, int fps, int delay) : IWTVRelay(role, fps, delay)
    {
        Record("+relay " + std::to_string(role));
    }
    ~StandInRelay() override { Record("-relay " + std::to_string(Role)); }
    void Tick() override { Record("relay.Tick"); }
};

struct StandInGraphics : GraphicsDevice
{
    StandInGraphics() { Record("+graphics"); }
    ~StandInGraphics() override { Record("-graphics"); }
    int Init(int kind, int, int, unsigned long) override
    {
        Record("graphics.Init " + std::to_string(kind));
        return Config().graphicsInitOk ? 1 : 0;
    }
};

struct StandInMeshCache : MeshPackageCache
{
    explicit StandInMeshCache(int b) : MeshPackageCache(b) { Record("+meshcache " + std::to_string(b)); }
    ~StandInMeshCache() override { Record("-meshcache"); }
};

struct StandInView : View
{
    void Init() override { Record("view.Init"); }
    void RenderReflectionMap() override { Record("view.Reflection"); }
    void Render(float) override { Record("view.Render"); }
};

struct TestGame : EngineGame
{
    TestGame()
    {
        scriptHooks = true;
        Record("+game");
    }
    ~TestGame() override { Record("-game"); }
    void HandleInput() override { Record("game.HandleInput"); }
    void ApplyVideoSettings(bool) override {}
    void OnClose() override { Record("game.OnClose"); }
    bool QueryFlag() override { return false; }
};

// Each function returns a new object by plain pointer, and the engine releases it, as the "-"
// entries show. A test may replace single members of the returned copy, but must hand it to
// SetPartFactory before the engine makes that part.
inline EnginePartFactory StandInFactory()
{
    EnginePartFactory f;
    f.physics = [] { return new StandInPhysics; };
    f.sound = [] { return new StandInSound; };
    f.input = [] { return new StandInInput; };
    f.world = [] { return new StandInWorld; };
    f.network = [] { return new StandInNetwork; };
    f.relay = [](int role, int fps, int delay) { return new StandInRelay(role, fps, delay); };
    f.graphics = [] { return new StandInGraphics; };
    f.meshPackageCache = [](int b) { return new StandInMeshCache(b); };
    return f;
}

// lua_tostring gives null for values such as nil or a table, which are logged as an empty entry;
// numbers become text. The 0 tells Lua that nothing is returned.
inline int LuaRecord(lua_State* L)
{
    char const* s = lua_tostring(L, 1);
    Record(s ? s : "");
    return 0;
}

// The Game table and the hooks the engine calls, each recording itself.
constexpr char kGameScript[] = R"(
Game = {}
function Game:OnSwitchToState(s) Record("OnSwitchToState " .. s) end
function Game:BeforeChangeGameType(s) Record("BeforeChangeGameType " .. s) end
function Game:AfterChangeGameType() Record("AfterChangeGameType") end
function Game:Init() Record("Game:Init") end
Cfg = {}
function Cfg:Save() Record("Cfg:Save") end
KilnMenu = {}
function KilnMenu_ConnectionSpeedPreset(n) Record("SpeedPreset " .. n) end
function Game_GC() Record("Game_GC") end
function Game_Tick(dt) Record(string.format("Game_Tick %.9f", dt)) end
function Game_Tick2(dt) Record("Game_Tick2") end
function Game_Tick3(dt) Record("Game_Tick3") end
Lev = { _Name = "NoName" }
)";

// A fresh engine over stand-in parts, a script host with the recording
// Game table, the manual clock and a private settings folder.
class EngineHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Log().clear();
        Config() = Settings{};
        ManualClock::Sleeps() = 0;
        settingsDir = std::filesystem::temp_directory_path() /
                      ("engine-host-" + std::to_string(::getpid()) + "-" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(settingsDir);
        // Notes whether the variable existed at all, because TearDown must unset it again if it
        // did not, not leave it empty.
        if (char const* old = ::getenv("XDG_CONFIG_HOME"))
        {
            savedConfigHome = old;
            hadConfigHome = true;
        }
        ::setenv("XDG_CONFIG_HOME", settingsDir.c_str(), 1);
        SetClockSource(&ManualClock::Source());
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("Record", LuaRecord);
        // Goes through "%s" because the script has percent signs of its own, such as %.9f, which
        // would otherwise be taken as formats.
        GScript.DoString("%s", kGameScript);
        OurGame = [] { return static_cast<EngineGame*>(new TestGame); };
        OurView = [] { return static_cast<View*>(new StandInView); };
        GEngine = new VyxSystem;
        GEngine->SetPartFactory(StandInFactory());
    }

    void TearDown() override
    {
        // The engine must go before the script host, since its destructor still calls Cfg:Save in
        // Lua. A test may have deleted it already and set GEngine to null, which delete accepts.
        delete GEngine;
        GEngine = nullptr;
        GScript.Release();
        OurGame = nullptr;
        OurView = nullptr;
        SetClockSource(nullptr);
        if (hadConfigHome)
            ::setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        std::filesystem::remove_all(settingsDir, ec);
    }

    // Runs a Lua statement of the test itself.
    static void Lua(char const* text) { GScript.DoString("%s", text); }

    std::filesystem::path settingsDir;
    std::string savedConfigHome;
    bool hadConfigHome = false;
};
} // namespace host
