// The load-map message carries the server's movement tweaks and physics
// step rate; the client plays by them, within the bounds that keep a hostile
// server's values out.
#include "EntitySyncSupport.h"

#include "Physics/PhysicsEngine.h"
#include "System/EngineGame.h"

using entitysync::EntitySync;

namespace
{
// What the physics engine held when the scripts loaded the level.
float gSpeedAtLoad = 0;
int gRateAtLoad = 0;
bool gLoadSucceeds = true;

int RecordLoad(lua_State*)
{
    gSpeedAtLoad = GEngine->physics->MultiPlayerMove.PlayerSpeed;
    gRateAtLoad = GEngine->physics->stepsPerSecond;
    if (gLoadSucceeds)
        GEngine->world->MapFileName = String("../Data/Maps/DM_Sacred.miw");
    return 0;
}

class LoadMap : public EntitySync
{
protected:
    void SetUp() override
    {
        EntitySync::SetUp();
        GEngine->physics = new PhysicsEngine;
        lua_register(GScript.GetState(), "RecordLoad", RecordLoad);
        GScript.DoBuffer("Game = {}\n"
                         "function Game:LoadLevel(name) RecordLoad() return true end\n"
                         "Tweak = { MultiPlayerMove = { PlayerSpeed = 9 } }\n",
                         "load map test");
        gSpeedAtLoad = 0;
        gRateAtLoad = 0;
        gLoadSucceeds = true;
    }
    void TearDown() override
    {
        delete GEngine->physics;
        GEngine->physics = nullptr;
        EntitySync::TearDown();
    }

    // The server's load-map message for its physics engine's tweaks and
    // rate, as the client receives it.
    std::vector<char> ServerMessage(float speed, int rate)
    {
        PhysicsEngine& e = *GEngine->physics;
        const MovementTweaks own = e;
        const int ownRate = e.stepsPerSecond;
        e.MultiPlayerMove.PlayerSpeed = speed;
        e.stepsPerSecond = rate;
        serverPeer->ClearReliableQueue();
        server->SendLoadMap(serverPeer, String("DM_Sacred"));
        static_cast<MovementTweaks&>(e) = own;
        e.stepsPerSecond = ownRate;
        EXPECT_EQ(1u, serverPeer->reliableQueue.size());
        if (serverPeer->reliableQueue.empty())
            return {};
        const UdpMessage& m = *serverPeer->reliableQueue.front();
        return std::vector<char>(m.GetBuffer(), m.GetBuffer() + m.GetSize());
    }

    bool Receive(std::vector<char> bytes, PeerState state = EStateConnecting)
    {
        clientPeer->state = state;
        UdpMessage m(int(bytes.size()) + 8);
        m.WriteData(bytes.data(), int(bytes.size()));
        m.EndWriting(true);
        m.SeekToBegin();
        return client->DispatchMessage(clientPeer, &m);
    }

    std::string Reports()
    {
        lua_State* L = GScript.GetState();
        GScript.DoString("_r = table.concat(reports, '|')");
        lua_getglobal(L, "_r");
        std::string r = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return r;
    }
};
} // namespace

TEST_F(LoadMap, TheClientLoadsTheLevelUnderTheServersTweaksAndStepRate)
{
    // A failed load returns the client to its own scripts' tweaks.
    for (const bool loads : {true, false})
    {
        gLoadSucceeds = loads;
        GEngine->physics->MultiPlayerMove.PlayerSpeed = 9;
        GEngine->physics->stepsPerSecond = 45;
        GEngine->world->MapFileName = String("");
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Receive(ServerMessage(18, 60))) << loads;
        EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a sound message warns of nothing";
        EXPECT_EQ(18.0f, gSpeedAtLoad) << loads;
        EXPECT_EQ(60, gRateAtLoad) << loads;
        EXPECT_EQ(loads ? 18.0f : 9.0f, GEngine->physics->MultiPlayerMove.PlayerSpeed) << loads;
        EXPECT_EQ(loads ? EStateSynchronizing : EStateDisconnected, clientPeer->state) << loads;
    }
}

TEST_F(LoadMap, AHostileStepRateIsBoundedWithAWarning)
{
    struct Case
    {
        int sent, taken;
    } cases[] = {{1000, 120}, {0, 30}, {-5, 30}, {2147483647, 120}};
    for (const Case& c : cases)
    {
        testing::internal::CaptureStderr();
        EXPECT_TRUE(Receive(ServerMessage(18, c.sent)));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.taken, GEngine->physics->stepsPerSecond) << c.sent;
        EXPECT_EQ(c.taken, gRateAtLoad) << c.sent;
        EXPECT_NE(std::string::npos, said.find("WARNING: the server's physics step rate " + std::to_string(c.sent)))
            << said;
    }
}

TEST_F(LoadMap, ADamagedTweakBlockRefusesTheMessageAndTheClientKeepsItsTweaks)
{
    const std::vector<char> good = ServerMessage(18, 60);
    // Type, "DM_Sacred" and its zero, then the block's length field.
    const size_t lengthAt = 1 + 10;
    ASSERT_GT(good.size(), lengthAt + 2);
    ASSERT_EQ(164, uint8_t(good[lengthAt]) | uint8_t(good[lengthAt + 1]) << 8);
    for (const int length : {0, 1, 165, 170, 4000})
    {
        std::vector<char> bad = good;
        bad[lengthAt] = char(length & 0xFF);
        bad[lengthAt + 1] = char(length >> 8);
        GEngine->physics->MultiPlayerMove.PlayerSpeed = 9;
        GEngine->physics->stepsPerSecond = 45;
        gSpeedAtLoad = 0;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Receive(bad)) << length;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(9.0f, GEngine->physics->MultiPlayerMove.PlayerSpeed) << length;
        EXPECT_EQ(45, GEngine->physics->stepsPerSecond) << length;
        EXPECT_EQ(0.0f, gSpeedAtLoad) << "no level is loaded for " << length;
        EXPECT_EQ(EStateDisconnected, clientPeer->state) << length;
        EXPECT_NE(std::string::npos, said.find("WARNING: a movement tweak block of length " + std::to_string(length)))
            << said;
    }
    EXPECT_NE(std::string::npos, Reports().find("DamagedTweaks"));
}

TEST_F(LoadMap, TheLevelLoadsUnderTheMenuShownFlagWhichIsAsBeforeAfterwards)
{
    GScript.DoBuffer("function Game:LoadLevel(name) RecordLoad() pausedAtLoad = WORLD.IsGamePaused() return true end\n",
                     "paused probe");
    struct Game : EngineGame
    {
        void HandleInput() override {}
        void ApplyVideoSettings(bool) override {}
        bool QueryFlag() override { return false; }
    } game;
    GEngine->game = &game;
    struct Unhook
    {
        ~Unhook() { GEngine->game = nullptr; }
    } unhook;
    struct Case
    {
        const char* path;
        PeerState state;
        bool before;
    } const cases[] = {
        {"the first map after joining", EStateConnecting, false},
        {"the first map after joining, paused", EStateConnecting, true},
        {"a map change", EStatePlaying, false},
        {"a map change, paused", EStatePlaying, true},
    };
    lua_State* L = GScript.GetState();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        game.paused = c.before;
        gSpeedAtLoad = 0;
        GScript.DoString("pausedAtLoad = nil");
        EXPECT_TRUE(Receive(ServerMessage(18, 60), c.state));
        EXPECT_EQ(18.0f, gSpeedAtLoad) << "the level was loaded";
        lua_getglobal(L, "pausedAtLoad");
        EXPECT_TRUE(lua_isboolean(L, -1) && lua_toboolean(L, -1));
        lua_pop(L, 1);
        EXPECT_EQ(c.before, game.paused);
        EXPECT_EQ(EStateSynchronizing, clientPeer->state);
    }
}
