// A client that refuses the server's load-map message, or cannot load the
// map, does not stay joined and idle: it shows the reason, leaves for the
// menu as from a lost connection, and the server frees the slot. A map
// change names its level on the loading screen.
#include "Net/NetFixture.h"

#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"

#include <algorithm>
#include <string>
#include <vector>

namespace
{
class JoinRefusal : public NetTest
{
protected:
    void SetUp() override
    {
        NetTest::SetUp();
        GScript.DoString("function Game:AfterClientDisconnected(id) table.insert(self.calls, 'left ' .. id) end");
    }

    void Join()
    {
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(RunUntil([&] {
            return client->ClientPeer() && client->ClientPeer()->state == EStatePlaying && server->ClientPeer() &&
                   server->ClientPeer()->state == EStatePlaying;
        }));
    }

    int Count(int code, const std::string& key) const
    {
        int n = 0;
        for (const auto& r : Reports())
            n += r.first == code && (r.second == key || r.second.rfind(key + " ", 0) == 0) ? 1 : 0;
        return n;
    }

    bool ServerCalled(const std::string& call) const
    {
        const ScriptObject calls = GScript.Globals()["Game"]["calls"];
        for (int i = 1; calls[i].IsString(); ++i)
            if (call == calls[i].GetString())
                return true;
        return false;
    }
};

// A load-map message: the name, the movement-tweak block as its length
// field and filler, the map size and the step rate.
std::vector<char> LoadMapMessage(const std::string& name, uint16_t blockLength, uint32_t mapSize)
{
    std::vector<char> b = {11};
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.push_back(char(blockLength & 0xFF));
    b.push_back(char(blockLength >> 8));
    for (int i = 0; i < 4; ++i)
        b.push_back(char(mapSize >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        b.push_back(char(i == 0 ? 45 : 0));
    return b;
}
} // namespace

TEST_F(JoinRefusal, AClientThatRefusesTheLoadMapMessageLeavesAndTheServerFreesTheSlot)
{
    struct Case
    {
        const char* what;
        std::vector<char> message; // empty: the server's own, for the first map after joining
        const char* reason;
    } cases[] = {
        {"a tweak block shorter than its length field", LoadMapMessage("DM_Test", 0, 0), "DamagedTweaks"},
        {"a tweak block reaching past the message", LoadMapMessage("DM_Test", 4000, 0), "DamagedTweaks"},
        {"a map name too long", LoadMapMessage("DM_" + std::string(300, 'x'), 2, 0), "DifferentMaps"},
        {"an unprintable map name", LoadMapMessage("DM_\x01Test", 2, 0), "DifferentMaps"},
        {"a map of another size", LoadMapMessage("DM_Test", 2, 12345), "DifferentMaps"},
        {"a first map of another size", {}, "DifferentMaps"},
    };
    for (const Case& c : cases)
    {
        if (c.message.empty())
        {
            // Each side asks the scripts for the map's size once: the
            // server as it sends the map, the client as it compares.
            GScript.DoString("sizes = 0 function Game_GetLevelMapSize(name) sizes = sizes + 1 return sizes end");
            Reports().clear();
            ASSERT_TRUE(StartServer()) << c.what;
            ASSERT_TRUE(Connect()) << c.what;
        }
        else
        {
            Join();
            Reports().clear();
            UdpMessage m(int(c.message.size()) + 8);
            m.WriteData(c.message.data(), int(c.message.size()));
            m.EndWriting(true);
            ASSERT_TRUE(server->ClientPeer()->SendMessage(true, &m)) << c.what;
        }
        // Within a second (100 frames of 10 ms): the client is back at the
        // menu with the reason shown, the server's slot is free.
        const uint32_t start = FakeNow();
        EXPECT_TRUE(RunUntil([&] { return client->SwitchToDefaultOnTick() && server->peers.empty(); }, 100))
            << c.what << ": " << (FakeNow() - start) << " ms";
        EXPECT_EQ(1, Count(1, c.reason)) << c.what;
        EXPECT_EQ(1u, Reports().size()) << c.what << ": the reason once, nothing else";
        EXPECT_FALSE(client->IsClient()) << c.what;
        EXPECT_TRUE(client->peers.empty()) << c.what;
        EXPECT_TRUE(ServerCalled("left 0")) << c.what << ": the server's scripts see the client leave";
        EXPECT_TRUE(server->CanConnectNewClient(false)) << c.what;
        client.reset();
        server.reset();
        GScript.DoString("Game.calls = {} Game_GetLevelMapSize = nil");
    }
}

// A client whose level does not load tells the server so (message 12 with
// the flag clear); the server drops it rather than keep it idle, and the
// client leaves for the menu.
TEST_F(JoinRefusal, AClientThatCannotLoadTheMapIsDropped)
{
    Join();
    Reports().clear();
    // The fixture's scripts load DM_Test only: the server sends the change
    // before it loads, and neither end can load DM_Other.
    testing::internal::CaptureStderr();
    server->LoadNewMap(String("DM_Other"));
    EXPECT_TRUE(RunUntil([&] { return client->SwitchToDefaultOnTick() && server->peers.empty(); }, 100));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, said.find("WARNING: client 0 was dropped: it could not load the map")) << said;
    EXPECT_EQ(1, Count(1, "ConnectionLost"));
    EXPECT_FALSE(client->IsClient());
}

// The loading screen of a map change names the level it loads, on the
// server (a listen server's own screen) and on the client that follows.
TEST_F(JoinRefusal, AMapChangeNamesItsLevelOnTheLoadingScreen)
{
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    static std::vector<std::string> shown;
    shown.clear();
    GScript.RegisterFunction("ShownLevelName", [](lua_State*) {
        LoadingScreen& screen = GEngine->graphics->menu->loadingScreen;
        shown.push_back(screen.Active ? screen.LevelName().AsChar() ? screen.LevelName().AsChar() : "" : "(off)");
        // The level is in: the screen goes, as the game's own loader does.
        screen.Activate(false, 0, String(""), false);
        return 0;
    });
    GScript.DoString("local load = Game.LoadLevel\n"
                     "function Game:LoadLevel(name) ShownLevelName() return load(self, name) end");
    Join();
    shown.clear();
    server->LoadNewMap(String("DM_Test"));
    EXPECT_TRUE(RunUntil([&] { return shown.size() == 2 && client->ClientPeer()->state == EStatePlaying; }));
    EXPECT_EQ((std::vector<std::string>{"DM_Test", "DM_Test"}), shown);
    client.reset();
    server.reset();
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}
