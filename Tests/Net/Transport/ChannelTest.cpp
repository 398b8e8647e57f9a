// Peer channels over loopback: reliable delivery through a lossy,
// reordering, duplicating shim, keep-alives, time-outs and the datagram
// limit; the variables of the channel.

#include "Net/NetFixture.h"

#include <algorithm>
#include <string>

namespace
{
// Takes a snapshot of the script table Game.calls, which Lua numbers from 1. The copy ends at the
// first entry that is not a string, so an emptied table gives an empty list and a gap would hide
// what follows it.
std::vector<std::string> Calls()
{
    std::vector<std::string> out;
    const ScriptObject calls = GScript.Globals()["Game"]["calls"];
    for (int i = 1; calls[i].IsString(); ++i)
        out.push_back(calls[i].GetString());
    return out;
}
} // namespace

class ChannelTest : public NetTest
{
protected:
    // Brings a client and a server to the playing state through the shim, then turns on the faults
    // asked for. With no arguments the link stays perfect, which the tests that count packets or
    // measure time depend on.
    void Join(double loss = 0, double reorder = 0, double duplicate = 0, unsigned seed = 7)
    {
        ASSERT_TRUE(StartServer());
        shim = std::make_unique<LoopbackShim>(serverPort, 0, 0, 0, seed);
        ASSERT_TRUE(Connect("", shim->FrontPort()));
        ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStatePlaying; }));
        GScript.DoBuffer("Game.calls = {}", "reset");
        // The faults start only now, so the handshake cannot be lost. The calls and the seen
        // datagrams are emptied for the same reason: what a test counts is its own traffic.
        shim->loss = loss;
        shim->reorder = reorder;
        shim->duplicate = duplicate;
        shim->seen.clear();
    }
};

TEST_F(ChannelTest, ReliableMessagesArriveOnceAndInOrderOverABadLink)
{
    for (unsigned seed : {1u, 2u, 3u})
    {
        SCOPED_TRACE(seed);
        Join(0.25, 0.2, 0.15, seed);
        std::vector<std::string> sent;
        for (int i = 0; i < 150; ++i)
        {
            // The length runs through 0 to 899 in steps of 37 and wraps: i = 24 gives 888
            // characters, i = 25 gives 25. The first value is empty, so "v0=" must arrive as well.
            const std::string name = "v" + std::to_string(i);
            // Texts of different sizes, some large enough to fill a packet.
            const std::string value(size_t((i * 37) % 900), char('a' + i % 26));
            client->TransferVariable(255, name.c_str(), value.c_str());
            sent.push_back(name + "=" + value);
            // Only every tenth message is followed by a frame, so up to ten wait in the channel at
            // once.
            if (i % 10 == 0)
                Frame();
        }
        ASSERT_TRUE(RunUntil([&] { return Calls().size() >= sent.size(); }, 20000));
        // Late copies may still be under way when the last message arrives. These frames let them
        // land, so that a message delivered twice shows up as an extra call in the comparison.
        for (int i = 0; i < 200; ++i)
            Frame();
        EXPECT_EQ(sent, Calls());
        // The three counters prove that the shim really did harm; over an accidentally clean link
        // the test would mean nothing.
        EXPECT_GT(shim->dropped, 0);
        EXPECT_GT(shim->duplicated, 0);
        EXPECT_GT(shim->reordered, 0);
        for (const auto& d : shim->seen)
            ASSERT_LE(d.size(), 1400u);
        // Each seed needs a new server and client. After the last seed this leaves a fresh set-up
        // for the framework's own TearDown().
        TearDown();
        SetUp();
    }
}

TEST_F(ChannelTest, TwoLargeReliableMessagesNeverShareAPacket)
{
    Join();
    // Each message is 694 bytes: the type byte, a one-letter name with its zero, and 690
    // characters with theirs. Two make 1388 before the packet adds anything of its own.
    const std::string big(690, 'x');
    client->TransferVariable(255, "a", big.c_str());
    client->TransferVariable(255, "b", big.c_str());
    ASSERT_TRUE(RunUntil([&] { return Calls().size() == 2; }));
    int carriers = 0;
    // A datagram above 700 bytes must carry one of the texts. One carrier would mean that both
    // travelled together, three that something was sent again.
    for (const auto& d : shim->seen)
        if (d.size() > 700)
        {
            ++carriers;
            EXPECT_LE(d.size(), 1400u);
        }
    EXPECT_EQ(2, carriers);
}

TEST_F(ChannelTest, AMessageLargerThanAPacketIsRefusedAndLaterOnesFlow)
{
    Join();
    // A variable's message is its type byte and two zero-ended texts: with
    // the name "big", the value's length plus 6.
    const std::string fits(size_t(kMaxPacketContent - 6), 'f');
    const std::string over(fits.size() + 1, 'o');
    EXPECT_TRUE(client->TransferVariable(255, "big", fits.c_str())) << "the largest that fits";
    EXPECT_FALSE(client->TransferVariable(255, "big", over.c_str())) << "one byte more";
    const std::string filler(size_t(kMaxPacketContent), 'r');
    UdpMessage raw(MAX_UDP_PACKET_SIZE);
    // The type byte counts as content, so with kMaxPacketContent bytes after it this message is
    // one byte too long, whichever way it is sent.
    raw.WriteByte(15);
    raw.WriteData(filler.data(), kMaxPacketContent);
    raw.EndWriting(true);
    EXPECT_FALSE(client->ClientPeer()->SendMessage(true, &raw));
    EXPECT_FALSE(client->ClientPeer()->SendMessage(false, &raw));
    // A refused message must leave no hole in the reliable order, or this one would wait behind it
    // and never reach the script.
    EXPECT_TRUE(client->TransferVariable(255, "after", "ok"));
    ASSERT_TRUE(RunUntil([&] { return Calls().size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"big=" + fits, "after=ok"}), Calls());
    size_t largest = 0;
    for (const auto& d : shim->seen)
        largest = std::max(largest, d.size());
    EXPECT_EQ(size_t(MAX_UDP_PACKET_SIZE), largest) << "the largest message fills a datagram";
}

TEST_F(ChannelTest, AnIdlePeerSendsItsKeepAliveEvery300Ms)
{
    Join();
    // A playing client sends an action frame every tick (and the server a
    // frame for each): back at synchronising, the client has nothing to send.
    client->ClientPeer()->state = EStateSynchronizing;
    // Let the channel settle, then watch one side for three seconds.
    RunUntil([] { return false; }, 50);
    shim->seen.clear();
    const uint32_t start = FakeNow();
    std::vector<uint32_t> times;
    // The filter only watches: returning false lets the datagram through. One of exactly
    // kPeerOverhead bytes has no content, which is how a keep-alive is told from other traffic.
    shim->filter = [&](const std::vector<uint8_t>& d, bool upstream) {
        if (upstream && d.size() == kPeerOverhead)
            times.push_back(FakeNow());
        return false;
    };
    // Steps of 10 ms keep the measured gaps fine enough; the 1000 frames are just a ceiling of 10
    // seconds.
    RunUntil([&] { return FakeNow() - start > 3000; }, 1000, 10);
    // Three seconds hold about ten sends 300 ms apart. The lower bound of 8 allows for sends that
    // slip to the next frame.
    ASSERT_GE(times.size(), 8u);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 300u);
    EXPECT_LE(times.size(), 10u);
}

TEST_F(ChannelTest, ASilentServerTimesOutAt60Seconds)
{
    Join();
    // Returning true drops the datagram, so the client hears nothing more while its own packets
    // still reach the server.
    shim->filter = [](const std::vector<uint8_t>&, bool upstream) { return !upstream; };
    const uint32_t start = FakeNow();
    ASSERT_TRUE(RunUntil([&] { return Reported("DisconnectedOnTimeout"); }, 10000, 100));
    const uint32_t waited = FakeNow() - start;
    EXPECT_GE(waited, 60000u);
    // The slack is three frames of 100 ms, since the time-out can only be noticed on a tick.
    EXPECT_LE(waited, 60300u);
    for (const auto& r : Reports())
        if (r.second.rfind("DisconnectedOnTimeout", 0) == 0)
        {
            EXPECT_NE(std::string::npos, r.second.find("60000")) << r.second;
            EXPECT_EQ(1, r.first);
        }
}

TEST_F(ChannelTest, LoadingAllows120Seconds)
{
    ASSERT_TRUE(StartServer());
    shim = std::make_unique<LoopbackShim>(serverPort, 0, 0, 0, 9);
    // The client's map load takes its time: it is silent after the load-map
    // message arrived.
    GScript.DoBuffer("function Game:LoadLevel(name) return true end", "slow");
    ASSERT_TRUE(Connect("", shim->FrontPort()));
    ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStateConnected; }));
    // This time the client's side is cut, so it is the server that counts the silence.
    shim->filter = [](const std::vector<uint8_t>&, bool upstream) { return upstream; };
    EXPECT_EQ(120000u, server->ClientPeer()->timeOut);
    // The predicate never holds, so all 1000 frames of 100 ms pass: longer than the 60 s limit of
    // a playing peer, shorter than the 120 s allowed here. The next 250 frames bring the total to
    // 125 s.
    RunUntil([] { return false; }, 1000, 100);
    ASSERT_EQ(1u, server->peers.size()) << "still waiting after 100 s";
    RunUntil([&] { return server->peers.empty(); }, 250, 100);
    EXPECT_TRUE(server->peers.empty());
}

TEST_F(ChannelTest, ProtocolVariablesAndOtherNames)
{
    Join();
    NetworkPeer2* p = server->ClientPeer();
    client->TransferVariable(255, "=mpap", "0");
    client->TransferVariable(255, "=framerate", "0");
    client->TransferVariable(255, "=lpo", "3");
    client->TransferVariable(255, "team", "red");
    // "team" was sent last and delivery is in order, so once it shows up the three protocol
    // variables have been handled. They never reach the script, and a 0 for the first two ends as
    // 1 and 25.
    ASSERT_TRUE(RunUntil([&] { return !Calls().empty(); }));
    EXPECT_EQ(1, p->maxPlayerActionsPassed);
    EXPECT_EQ(25, p->serverFramerate);
    EXPECT_EQ(3, p->localPlayerSynchroEveryNFrames);
    EXPECT_EQ(std::vector<std::string>{"team=red"}, Calls());
}

TEST_F(ChannelTest, ADisconnectingClientIsGoneFromTheServer)
{
    Join();
    client->NetworkClose();
    // The few frames allowed mean that the server has to learn of the departure from the client,
    // not by waiting out its silence.
    ASSERT_TRUE(RunUntil([&] { return server->peers.empty(); }, 20));
    EXPECT_TRUE(server->IsServer());
}
