#include "VyxSystemTestHost.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Core/Files/GFile.h"
#include "Net/DemoRecording2.h"
#include "Render/Device/RenderDevice.h"
#include "Support/NullRenderDevice.h"

namespace
{
using host::Log;
using Lines = std::vector<std::string>;

class VyxSystemStart : public host::EngineHost
{
protected:
    // tostring runs inside Lua, so a number 2 and a string "2" read back alike, and a Lua nil
    // comes back as the text "nil", not "<nil>".
    static std::string LuaText(char const* expression)
    {
        GScript.DoString("__probe = tostring(%s)", expression);
        char const* s = GScript.Globals()["__probe"].GetString();
        return s ? s : "<nil>";
    }
};

TEST_F(VyxSystemStart, EmptyCommandLineEntersTheLocalGame)
{
    EXPECT_EQ(1, GEngine->Initialize(nullptr, ""));
    EXPECT_EQ(2, GEngine->GetGameState());
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ("+meshcache 64", Log().front()) << "the cache comes before the first state";
    EXPECT_FALSE(GEngine->onlineServicesAvailable);
    EXPECT_FALSE(GEngine->registry.ExePath.Len() == 0) << "the program's path is stored";
}

// Each value tries to close a Lua string in its own way and then call Record. Were a value pasted
// into script text and run, "host", "name" or "pw" would stand in the log as an entry, so the zero
// counts show it stayed data.
TEST_F(VyxSystemStart, CommandLineValuesReachTheScriptsAsData)
{
    // Quotes stay balanced inside each token so that each stays one token.
    const char line[] = "+connect h]]..Record('host')--"
                        " +name x\\'..Record('name')..' +password p\"]]..Record('pw')--\""
                        " +speed 2 +port 70000 +dx10";
    ASSERT_EQ(1, GEngine->Initialize(nullptr, line));
    EXPECT_EQ("h]]..Record('host')--", LuaText("KilnMenu.host"));
    EXPECT_EQ("x\\'..Record('name')..'", LuaText("KilnMenu.playerName"));
    EXPECT_EQ("x\\'..Record('name')..'", LuaText("Cfg.PlayerName"));
    EXPECT_EQ("p\"]]..Record('pw')--\"", LuaText("KilnMenu.passwd"));
    EXPECT_EQ("2", LuaText("KilnMenu.speed"));
    // 70000 does not fit in 16 bits; the low 16 remain: 70000 - 65536 = 4464.
    EXPECT_EQ("4464", LuaText("KilnMenu.port"));
    EXPECT_EQ("2", LuaText("Cfg.RenderDevice"));
    for (char const* injected : {"host", "name", "pw"})
        EXPECT_EQ(0, host::Count(injected)) << injected;
    EXPECT_EQ(1, host::Count("SpeedPreset 3"));
    EXPECT_EQ(1, host::Count("graphics.Init 2"));
}

TEST_F(VyxSystemStart, ConnectFallsBackToTheLocalGameWhenItFails)
{
    ASSERT_EQ(1, GEngine->Initialize(nullptr, "+connect 10.1.2.3"));
    EXPECT_EQ(1, host::Count("network.Connect 10.1.2.3"));
    EXPECT_EQ(2, GEngine->GetGameState());
    EXPECT_EQ(nullptr, GEngine->network);
}

TEST_F(VyxSystemStart, ConnectTakesThePlayerNameFromCfgThenTheRegistry)
{
    Lua("Cfg.PlayerName = 'FromCfg'");
    ASSERT_EQ(1, GEngine->Initialize(nullptr, "+connect h"));
    EXPECT_STREQ("FromCfg", GEngine->playerName.AsChar());
    EXPECT_EQ(0, host::Count("SpeedPreset 256")) << "no speed given, no preset";

    // The Lua state outlives the engine, so Cfg.PlayerName has to be set to nil below, or the
    // second start would find FromCfg again.
    delete GEngine;
    GEngine = new VyxSystem;
    GEngine->SetPartFactory(host::StandInFactory());
    GEngine->registry.PlayerName = String("FromRegistry");
    GEngine->registry.LastHostName = String("last.host");
    Lua("Cfg.PlayerName = nil");
    ASSERT_EQ(1, GEngine->Initialize(nullptr, "+connect \"\""));
    EXPECT_STREQ("FromRegistry", GEngine->playerName.AsChar());
    EXPECT_EQ(1, host::Count("network.Connect \"\""));
}

TEST_F(VyxSystemStart, ConnectWithoutHostUsesTheLastHost)
{
    GEngine->registry.LastHostName = String("last.host");
    GEngine->host = String(""); // as though no host was given
    GEngine->connectRequested = true;
    ASSERT_EQ(1, GEngine->Initialize(nullptr, ""));
    EXPECT_EQ(1, host::Count("network.Connect last.host"));
}

TEST_F(VyxSystemStart, DedicatedServerStartsItsNetworkAndMap)
{
    struct
    {
        char const* settings;
        char const* line;
        bool publicListing;
        double minFrameTime;
    } const cases[] = {
        {"Cfg.ServerFPS = nil", "+dedicatedserver +map arena +port 3456 -game editorgame", true, 1.0 / 45},
        {"Cfg.ServerFPS = 200", "+dedicatedserver +private +map arena +port 3456", false, 1.0 / 120},
        {"Cfg.ServerFPS = 10", "+dedicatedserver +map arena +port 3456", true, 1.0 / 30},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        delete GEngine;
        GEngine = new VyxSystem;
        GEngine->SetPartFactory(host::StandInFactory());
        Log().clear();
        Lua(c.settings);
        ASSERT_EQ(1, GEngine->Initialize(nullptr, c.line));
        EXPECT_EQ(3, GEngine->GetGameState());
        // The dot in the prefix leaves out "+network", and comparing whole lists also checks that
        // the server starts before the map loads.
        EXPECT_EQ((Lines{"network.Server 3456", "network.LoadNewMap arena"}), host::Filter("network."));
        EXPECT_EQ(c.publicListing, GEngine->network->PublicListing);
        EXPECT_DOUBLE_EQ(c.minFrameTime, GEngine->minFrameTime);
    }
}

// A refused server start makes Initialize return 0, with state 0, no game object and no map load;
// unlike a failed connect, it does not fall back to the local game.
TEST_F(VyxSystemStart, DedicatedServerThatCannotStartEndsWithAClearMessage)
{
    host::Config().serverStarts = false;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, GEngine->Initialize(nullptr, "+dedicatedserver +map arena +port 3456"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("could not start the dedicated server on port 3456"));
    EXPECT_EQ(0, GEngine->GetGameState());
    EXPECT_EQ(nullptr, GEngine->game);
    EXPECT_EQ(0, host::Count("network.LoadNewMap arena"));
}

TEST_F(VyxSystemStart, DedicatedServerOnABusyPortWithTheRealNetworkDevice)
{
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(blocker, 0);
    // Port 0 in the zeroed address lets the system pick a free UDP port, which getsockname then
    // reports. The socket must stay open through the first start, or the port would not be busy.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(0, ::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    ASSERT_EQ(0, ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length));
    const unsigned busyPort = ntohs(address.sin_port);

    EnginePartFactory f = host::StandInFactory();
    f.network = [] { return new NetworkDevice2; };
    GEngine->SetPartFactory(f);
    const std::string line = "+dedicatedserver +map arena +port " + std::to_string(busyPort);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, GEngine->Initialize(nullptr, line.c_str()));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(0, GEngine->GetGameState());
    ::close(blocker);

    // The same start on the now free port runs.
    delete GEngine;
    GEngine = new VyxSystem;
    GEngine->SetPartFactory(f);
    EXPECT_EQ(1, GEngine->Initialize(nullptr, line.c_str()));
    EXPECT_EQ(3, GEngine->GetGameState());
    EXPECT_TRUE(GEngine->network->IsServer());
}

TEST_F(VyxSystemStart, PlaybackStartsTheLocalGameAndPlaysOrFailsTheStart)
{
    // No such recording: the start fails (the host ends non-zero).
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, GEngine->Initialize(nullptr, "+playrecording demo1"));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("cannot play the recording \"demo1\""));
    ASSERT_NE(nullptr, gDemoRec);
    EXPECT_FALSE(gDemoRec->IsPlaying());

    // A recorder already playing carries the start, in the local game.
    delete GEngine;
    GEngine = new VyxSystem;
    GEngine->SetPartFactory(host::StandInFactory());
    // Deleting the engine above also deleted the recorder, so this assignment leaks nothing. Being
    // in playing mode already, the new recorder lets the command line that failed before succeed.
    gDemoRec = new DemoRecording2;
    gDemoRec->Mode = DemoRecording2::ModePlaying;
    EXPECT_EQ(1, GEngine->Initialize(nullptr, "+playrecording demo1"));
    EXPECT_EQ(2, GEngine->GetGameState());
    EXPECT_STREQ("demo1", GEngine->recordingName.AsChar());
    gDemoRec->Mode = DemoRecording2::ModeIdle;
}

TEST_F(VyxSystemStart, DestructorDeletesTheRecorderAndClosesEverything)
{
    struct Recorder : DemoRecording2
    {
        ~Recorder() override { host::Record("-demo"); }
    };
    ASSERT_EQ(1, GEngine->Initialize(nullptr, ""));
    gDemoRec = new Recorder;
    // From here the log holds shutdown entries alone, and the recorder's must come before those of
    // the parts.
    Log().clear();
    delete GEngine;
    GEngine = nullptr;
    EXPECT_EQ(nullptr, gDemoRec);
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ("-demo", Log().front());
    EXPECT_EQ(1, host::Count("Cfg:Save"));
    EXPECT_EQ(1, host::Count("-meshcache"));
    EXPECT_EQ(1, host::Count("-graphics"));
}

TEST(VyxSystemAddresses, EqualAddressesGiveOneEntry)
{
    VyxSystem engine;
    engine.AddLocalAddresses({{192, 168, 1, 5}, {10, 0, 0, 1}, {192, 168, 1, 5}});
    ASSERT_EQ(2, engine.localAddresses.count);
    EXPECT_STREQ("192.168.1.5", engine.localAddresses.data[0].AsChar());
    EXPECT_STREQ("10.0.0.1", engine.localAddresses.data[1].AsChar());
}

// Keeps the requested names but writes no file, so a shot does not use up its number; the test
// creates the files that count as taken.
struct ScreenshotDevice : NullRenderDevice
{
    int32_t SaveScreenshot(char const* name) override
    {
        saved.push_back(name);
        return 0;
    }
    std::vector<std::string> saved;
};

TEST_F(VyxSystemStart, ScreenshotTakesTheFirstFreeNumber)
{
    const std::filesystem::path root = settingsDir / "tree";
    std::filesystem::create_directories(root / "Bin");
    std::filesystem::create_directories(root / "Data");
    const std::filesystem::path old = std::filesystem::current_path();
    // The engine's screenshot path, ../Data/Screenshots, is relative to the working directory, so
    // the test runs from Bin in a private tree that TearDown removes.
    std::filesystem::current_path(root / "Bin");

    ScreenshotDevice device;
    GEngine->TakeScreenshot(); // no graphics device: nothing saved
    EXPECT_TRUE(std::filesystem::is_directory(root / "Data/Screenshots"));

    GEngine->SwitchToState(2);
    GEngine->graphics->device = &device;
    GEngine->TakeScreenshot();
    std::ofstream(root / "Data/Screenshots/Shot0000.bmp") << "x";
    std::ofstream(root / "Data/Screenshots/Shot0001.bmp") << "x";
    GEngine->TakeScreenshot();
    // The device is a local of this test and is gone before TearDown deletes the engine, so the
    // engine must not keep a pointer to it.
    GEngine->graphics->device = nullptr;
    std::filesystem::current_path(old);
    EXPECT_EQ((std::vector<std::string>{"../Data/Screenshots/Shot0000.bmp", "../Data/Screenshots/Shot0002.bmp"}),
              device.saved);
}

TEST_F(VyxSystemStart, SaveGameRoundTripsThroughTheParts)
{
    // Writes one known 32-bit value as the entity block and records whether it comes back, which
    // shows that saving and loading meet at the same place in the file.
    struct Sections : host::StandInWorld
    {
        bool SaveEntities(GFile* f) override
        {
            const int32_t v = 0x11223344;
            return f->Write(&v, 4) > 0;
        }
        bool LoadEntities(GFile* f) override
        {
            int32_t v = 0;
            host::Record(f->Read(&v, 4) == 4 && v == 0x11223344 ? "entities read" : "entities bad");
            return true;
        }
    };
    EnginePartFactory f = host::StandInFactory();
    f.world = [] { return static_cast<World*>(new Sections); };
    GEngine->SetPartFactory(f);
    // The factory must be set before this switch, which is what makes the world.
    GEngine->SwitchToState(2);
    Lua("SaveGame = {} function SaveGame:AfterLoadEntities() Record('AfterLoadEntities') end");

    static unsigned char block[4096];
    GMemFile file;
    ASSERT_TRUE(file.OpenBlock(block, 0, sizeof block, false));
    ASSERT_TRUE(GEngine->SaveGame(&file));
    ASSERT_GE(file.GetSize(), 6);
    const unsigned char header[6] = {0x43, 0x5E, 3, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(header, block, 6));

    file.Seek(0, 0);
    Log().clear();
    ASSERT_TRUE(GEngine->LoadGame(&file));
    EXPECT_EQ((Lines{"entities read", "AfterLoadEntities"}), Log());
}
} // namespace
