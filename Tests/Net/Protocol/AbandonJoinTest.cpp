// Escape while a join is still synchronising leaves it in the frame the key
// is seen in any state but idle; the server frees the slot. A level load
// that follows the server leaves no key held.
#include "Net/NetFixture.h"

#include "Input/InputSystem.h"
#include "Net/Transport/NetworkPeer2.h"
#include "System/VyxSystem.h"

namespace
{
// The key table alone: the device layer's operations do nothing.
class KeyTableOnly : public InputSystem
{
public:
    void Tick() override {}
    void LockMouse(bool) override {}
    bool IsMouseLocked() override { return false; }
    // Only remembers the flag, which is how the test sees that leaving the game switched it off.
    void SetUseDInput(bool use) override { dinput = use; }
    bool GetUseDInput() override { return dinput; }
    // Sets the key's state directly and puts a key that is not idle on the active list. Status 0
    // changes the table alone and takes nothing off the list.
    void SetKey(int key, int32_t status)
    {
        GetKeyTable()[key].status = status;
        if (status)
            GetActiveKeyList().Add(key);
    }
    bool dinput = true;
};

class AbandonJoin : public NetTest
{
protected:
    void SetUp() override
    {
        // First, because it brings up the script that DoString below needs.
        NetTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->input = &keys;
        GScript.DoString("Game.GameInProgress = true Game.LevelStarted = true");
    }
    void TearDown() override
    {
        // The engine merely borrows the key table and the device, which belong to the fixture, so
        // both pointers are cleared before it is deleted.
        GEngine->input = nullptr;
        GEngine->network = nullptr;
        delete GEngine;
        GEngine = nullptr;
        NetTest::TearDown();
    }
    KeyTableOnly keys;
};
} // namespace

TEST_F(AbandonJoin, EscapeInAnyStateButIdleLeavesASynchronisingJoin)
{
    struct Case
    {
        const char* what;
        int32_t escape;        // the key's status in the input system
        PeerState peerState;   // the client's join
        bool leaves;
    } cases[] = {
        {"Escape idle", 0, EStateSynchronizing, false},
        {"Escape pressed", 1, EStateSynchronizing, true},
        {"Escape held", 2, EStateSynchronizing, true},
        {"Escape released", 3, EStateSynchronizing, true},
        {"Escape released while playing", 3, EStatePlaying, false},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(Connect());
        GEngine->network = client.get();
        // Waits for the server's peer to play, so the join is truly complete before the client's
        // state is set by hand below.
        ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStatePlaying; }))
            << c.what;
        // Set again for every case, because a case that leaves turns both flags off.
        GScript.DoString("Game.GameInProgress = true Game.LevelStarted = true");
        keys.dinput = true;
        // Puts a finished join back into the state under test; the last case keeps it playing to
        // show that Escape does not leave a running game here.
        client->ClientPeer()->state = c.peerState;
        keys.SetKey(27, c.escape);
        // One PostTick and no whole frame, so leaving cannot be put off to a later one.
        client->PostTick();
        EXPECT_EQ(c.leaves, !client->IsClient()) << c.what << ": the join is left in this frame";
        EXPECT_EQ(c.leaves, !keys.dinput) << c.what;
        EXPECT_EQ(c.leaves, client->SwitchToDefaultOnTick()) << c.what << ": the engine goes back to its default state";
        EXPECT_EQ(!c.leaves, GScript.Globals()["Game"]["GameInProgress"].GetBool()) << c.what;
        EXPECT_EQ(!c.leaves, GScript.Globals()["Game"]["LevelStarted"].GetBool()) << c.what;
        // Frames of 10 ms make this half a second of test clock, in which the server must hear of
        // the leaving and drop its peer.
        if (c.leaves)
            EXPECT_TRUE(RunUntil([&] { return server->peers.empty(); }, 50)) << c.what << ": the slot is freed";
        else
            EXPECT_EQ(1u, server->peers.size()) << c.what;
        keys.SetKey(27, 0);
        // Cleared before the client is destroyed, so the engine never points at a device that is
        // gone.
        GEngine->network = nullptr;
        client.reset();
        server.reset();
    }
}

TEST_F(AbandonJoin, FollowingTheServersMapChangeResetsTheInputSystem)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(RunUntil([&] { return client->ClientPeer() && client->ClientPeer()->state == EStatePlaying; }));
    // Status 2 is the held state, as in the table of the test above.
    keys.SetKey('W', 2);
    // DM_Test is the one level name the fixture's script accepts, so the load succeeds and the
    // client goes from playing back to synchronising.
    client->LoadNewMap(String("DM_Test"));
    EXPECT_EQ(0, keys.GetKeyStatus('W')) << "a key held through the load is let go";
    EXPECT_EQ(EStateSynchronizing, client->ClientPeer()->state);
}
