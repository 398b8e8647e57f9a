// The relay of a hosted game and the watcher over loopback: join through the
// server's own directory, frames served after their delay, a full snapshot
// for a late spectator, the slot limit, capture only while watched.

#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "Core/System/Refusals.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTVRelay.h"
#include "Net/Relay/RelayFixture.h"

using namespace relaytest;

namespace
{
// A relay whose world is one model per entry of ids, at x = the relay
// time of the capture; the watcher keeps what it was shown.
class TestRelay : public IWTVRelay
{
public:
    TestRelay(int role, int fps, int delay) : IWTVRelay(role, fps, delay)
    {
        listeningPort = 0;
        directoryPort = 0;
        interfaceAddress = String("127.0.0.1");
    }
    std::vector<uint32_t> ids{3, 9};
    // Only the frame numbers are kept of what is shown.
    bool numbersOnly = false;
    // Models with a material name of this length that changes every capture
    // (big deltas).
    size_t materialLength = 0;
    struct Shown
    {
        uint32_t number;
        bool full;
        uint32_t at;
        std::vector<std::pair<uint32_t, float>> records;
    };
    std::vector<Shown> shownFrames;

protected:
    void CaptureInto(IWTVFrame& f) override
    {
        for (uint32_t id : ids)
        {
            auto r = IWTVRecord::ForKind(4);
            r->kind = 4;
            r->identity->id = id;
            r->identity->resourceName = String("sample_chain");
            r->position = Vector(float(RelayTime()), 0, 0);
            if (materialLength > 0)
            {
                std::string m = std::to_string(RelayTime());
                m.resize(materialLength, 'm');
                static_cast<IWTVModelRecord&>(*r).materialName = String(m.c_str());
            }
            f.records.push_back(std::move(r));
        }
        f.Sort();
    }
    String CurrentMapName() override { return String("DM_Test"); }
    void ShowFrame(const IWTVFrame& f) override
    {
        Shown s{f.number, f.message->GetSize() > 1 && f.message->GetBuffer()[0] == 0 && f.message->GetBuffer()[1] == 0,
                Now(), {}};
        if (!numbersOnly)
            for (const auto& r : f.records)
                s.records.emplace_back(r->Id(), r->position.x);
        shownFrames.push_back(std::move(s));
    }
};

class Relay : public RelayTestBase
{
protected:
    void SetUp() override
    {
        RelayTestBase::SetUp();
        server = std::make_unique<TestRelay>(IWTVRelay::RoleHostedGame, 20, 2000);
        server->SetPassword(String("pw"));
        server->Tick();
        ASSERT_NE(0, server->ServingPort());
        ASSERT_NE(0, server->DirectoryServingPort());
    }
    void TearDown() override
    {
        watchers.clear();
        server.reset();
        RelayTestBase::TearDown();
    }
    TestRelay& Watch(const char* password)
    {
        watchers.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleWatcher, 20, 2000));
        TestRelay& w = *watchers.back();
        const String address = String::Sprintf("127.0.0.1:%d", int(server->DirectoryServingPort()));
        EXPECT_TRUE(w.Join(address.AsChar(), password, "127.0.0.1"));
        return w;
    }
    // Ticks everything with the clock moving 10 ms a pass.
    void Ticks(int n) { Run([] { return false; }, n); }
    bool Run(const std::function<bool()>& done, int passes = 5000)
    {
        for (int i = 0; i < passes; ++i)
        {
            if (done())
                return true;
            Now() += 10;
            server->Tick();
            for (auto& w : watchers)
                w->Tick();
        }
        return done();
    }
    std::unique_ptr<TestRelay> server;
    std::vector<std::unique_ptr<TestRelay>> watchers;
};

TEST_F(Relay, AWatcherSeesEachFrameTheDelayAfterItsCaptureFromAFullSnapshotOn)
{
    TestRelay& w = Watch("pw");
    ASSERT_TRUE(Run([&] { return w.state == IWTVRelay::Relaying; })) << w.lastError.AsChar();
    ASSERT_TRUE(Run([&] { return w.shownFrames.size() >= 20; })) << w.lastError.AsChar();
    EXPECT_TRUE(w.shownFrames[0].full);
    for (size_t i = 0; i < w.shownFrames.size(); ++i)
    {
        const auto& s = w.shownFrames[i];
        SCOPED_TRACE(i);
        if (i > 0)
        {
            EXPECT_FALSE(s.full);
            EXPECT_EQ(w.shownFrames[i - 1].number + 1, s.number);
        }
        ASSERT_EQ(2u, s.records.size());
        EXPECT_EQ(9u, s.records[0].first);
        // Shown in the server's tick at which capture time + delay passed
        // (relay time counts from the server's first tick).
        const uint32_t serverStart = Now() - server->RelayTime();
        const uint32_t delay = s.at - serverStart - uint32_t(s.records[0].second);
        EXPECT_LE(2000u, delay);
        EXPECT_GE(2010u, delay);
    }
}

TEST_F(Relay, CapturesOnlyWhileWatchedOrRecordingAtTheRate)
{
    Ticks(100);
    EXPECT_EQ(0u, server->FrameCount()) << "nobody watches";
    const std::string path = (std::filesystem::temp_directory_path() / "relay-test.iwtv").string();
    ASSERT_TRUE(server->StartRecording(path.c_str()));
    server->SetRecording(true);
    // 10 ms ticks: a frame once more than 50 ms have gathered, every 60 ms.
    Ticks(60);
    EXPECT_EQ(10u, server->FrameCount());
    EXPECT_EQ(9u * 60, server->LastFrame()->time - server->FirstFrame()->time);
    server->StopRecording();
    server->SetRecording(false);
    Ticks(1);
    EXPECT_EQ(0u, server->FrameCount()) << "nothing held once nobody wants it";
    std::filesystem::remove(path);
}

TEST(RelayRate, ARateBelowOneIsOneFrameASecond)
{
    struct Case
    {
        int fps;
        uint32_t interval;
    } const cases[] = {{0, 1010}, {-7, 1010}, {1, 1010}, {1000, 20}};
    SetClockSource(&Clock());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fps);
        TestRelay r(IWTVRelay::RoleHostedGame, c.fps, 10000);
        r.SetRecording(true);
        r.SetPassword(String(""));
        GPasswordHashLimits() = PasswordHashLimits{1, 8};
        for (int i = 0; i < 400; ++i)
        {
            Now() += 10;
            r.Tick();
        }
        ASSERT_GE(r.FrameCount(), 2u);
        EXPECT_EQ(c.interval * (r.FrameCount() - 1), r.LastFrame()->time - r.FirstFrame()->time);
    }
    GPasswordHashLimits() = DefaultPasswordHashLimits();
    SetClockSource(nullptr);
}

TEST_F(Relay, ALateSpectatorGetsOneFullSnapshotThenDeltasAndOneTooManyIsRefused)
{
    server->clientLimit = 2;
    TestRelay& first = Watch("pw");
    ASSERT_TRUE(Run([&] { return first.shownFrames.size() >= 10; })) << first.lastError.AsChar();
    TestRelay& late = Watch("pw");
    ASSERT_TRUE(Run([&] { return late.shownFrames.size() >= 5; })) << late.lastError.AsChar();
    EXPECT_TRUE(late.shownFrames[0].full);
    EXPECT_GT(late.shownFrames[0].number, first.shownFrames[0].number);
    for (size_t i = 1; i < late.shownFrames.size(); ++i)
        EXPECT_FALSE(late.shownFrames[i].full);
    TestRelay& third = Watch("pw");
    ASSERT_TRUE(Run([&] { return third.lastError.Len() > 0; })) << "refused";
    EXPECT_STREQ("Too many clients!!!\n", third.lastError.AsChar());
    EXPECT_EQ(2u, server->ClientCount());
}

TEST_F(Relay, AWrongPasswordIsToldToTheWatcher)
{
    TestRelay& w = Watch("nope");
    ASSERT_TRUE(Run([&] { return w.lastError.Len() > 0; }));
    EXPECT_STREQ("Wrong password!!!\n", w.lastError.AsChar());
    EXPECT_TRUE(w.shownFrames.empty());
}

TEST_F(Relay, AWatcherReconnectingToARestartedServerStartsAgainFromAFullSnapshot)
{
    TestRelay& w = Watch("pw");
    // The watcher is back about 10 s after the restart (the probe's wait):
    // the new server then holds frames captured 7 to 8 s after it began
    // (kept 3 s, served 2 s late), numbered about 117 to 133. The watcher's
    // next number is made to fall among them.
    ASSERT_TRUE(Run([&] { return !w.shownFrames.empty() && w.shownFrames.back().number >= 124; }))
        << w.lastError.AsChar();
    const uint16_t port = server->ServingPort(), directory = server->DirectoryServingPort();
    // The restarted server numbers its frames from 0 again, has other
    // entities, and has been capturing (a recording) long before the watcher
    // is back, so the numbers the watcher holds are among its own.
    server.reset();
    server = std::make_unique<TestRelay>(IWTVRelay::RoleHostedGame, 20, 2000);
    server->listeningPort = port;
    server->directoryPort = directory;
    server->ids = {4, 9};
    server->SetPassword(String("pw"));
    server->SetRecording(true);
    const size_t before = w.shownFrames.size();
    ASSERT_TRUE(Run([&] { return w.shownFrames.size() >= before + 10; }, 20000)) << w.lastError.AsChar();
    ASSERT_EQ(port, server->ServingPort());
    EXPECT_TRUE(w.shownFrames[before].full) << "the first frame of the new connection";
    for (size_t i = before; i < w.shownFrames.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& s = w.shownFrames[i];
        ASSERT_EQ(2u, s.records.size());
        EXPECT_EQ(9u, s.records[0].first);
        EXPECT_EQ(4u, s.records[1].first) << "the restarted server's entity, not one of the old base";
    }
}

TEST_F(Relay, ASpectatorThatStopsReadingIsDroppedAtTheQueueCapWhileTheOthersKeepReceiving)
{
    // 50 frames a second of 350 entities whose material changes: deltas of
    // about 34 KB, 1.7 MB a second.
    server = std::make_unique<TestRelay>(IWTVRelay::RoleHostedGame, 100, 2000);
    server->SetPassword(String("pw"));
    server->ids.clear();
    for (uint32_t id = 1; id <= 350; ++id)
        server->ids.push_back(id);
    server->materialLength = 80;
    server->clientLimit = 3;
    server->Tick();
    TestRelay& a = Watch("pw");
    TestRelay& b = Watch("pw");
    a.numbersOnly = b.numbersOnly = true;
    ASSERT_TRUE(Run([&] { return a.state == IWTVRelay::Relaying && b.state == IWTVRelay::Relaying; }));
    // The slow one proves the password and then reads nothing; its small
    // window keeps what waits for it on the server's side.
    RawPeer slow(server->ServingPort(), true);
    uint8_t kind = 0;
    std::vector<uint8_t> challenge;
    ASSERT_TRUE(Run([&] { slow.Pump(); return slow.Next(kind, challenge); }));
    ChallengeOffer offer;
    ASSERT_TRUE(ReadChallenge(challenge, offer));
    ClientCredentials credentials;
    credentials.SetPassword("pw");
    String response;
    ConnectionKeys keys;
    ASSERT_TRUE(credentials.Answer(offer, response, keys));
    slow.Send(RawPeer::Frame(StreamControl, AuthRequest(response, 3, 0)));
    ASSERT_TRUE(Run([&] { return server->ClientCount() == 3; }));
    ASSERT_TRUE(Run([&] { return server->ClientCount() == 2; }, 20000)) << "dropped";
    // The two readers saw every frame, in order, and keep receiving.
    const size_t atDrop = a.shownFrames.size();
    ASSERT_TRUE(Run([&] { return a.shownFrames.size() >= atDrop + 10 && b.shownFrames.size() >= atDrop + 10; }));
    for (TestRelay* w : {&a, &b})
        for (size_t i = 1; i < w->shownFrames.size(); ++i)
            ASSERT_EQ(w->shownFrames[i - 1].number + 1, w->shownFrames[i].number) << i;
    // The slow one, reading at last, finds its stream ended.
    EXPECT_TRUE(Until([&] { slow.in.clear(); }, [&] { return !slow.Pump(); }, 200000));
}
} // namespace

namespace
{
// A server, a node joined to it, a second node joined to the first; the
// nodes serve by their broadcast clocks with delays of their own.
class RelayTree : public Relay
{
protected:
    TestRelay& Node(uint16_t upstreamDirectory, int delay, const char* upstreamPassword = "pw")
    {
        nodes.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleHostedGame, 20, delay));
        TestRelay& n = *nodes.back();
        n.SetPassword(String("pw2"));
        const String up = String::Sprintf("127.0.0.1:%d", int(upstreamDirectory));
        EXPECT_TRUE(n.SetUpstream(up.AsChar(), upstreamPassword));
        n.clientLimit = 8;
        n.Tick();
        EXPECT_NE(0, n.ServingPort());
        return n;
    }
    TestRelay& WatchNode(TestRelay& n, const char* password)
    {
        watchers.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleWatcher, 20, 2000));
        TestRelay& w = *watchers.back();
        const String address = String::Sprintf("127.0.0.1:%d", int(n.DirectoryServingPort()));
        EXPECT_TRUE(w.Join(address.AsChar(), password, "127.0.0.1"));
        return w;
    }
    bool RunTree(const std::function<bool()>& done, int passes = 10000)
    {
        for (int i = 0; i < passes; ++i)
        {
            if (done())
                return true;
            Now() += 10;
            server->Tick();
            for (auto& n : nodes)
                n->Tick();
            for (auto& w : watchers)
                w->Tick();
        }
        return done();
    }
    void TearDown() override
    {
        watchers.clear();
        nodes.clear();
        Relay::TearDown();
    }
    std::vector<std::unique_ptr<TestRelay>> nodes;
};

TEST_F(RelayTree, AWatcherOfTheSecondNodeSeesTheServersFramesLateByTheSumOfTheDelays)
{
    server->clientLimit = 4;
    TestRelay& a = Node(server->DirectoryServingPort(), 1000);
    TestRelay& b = Node(a.DirectoryServingPort(), 1500, "pw2");
    ASSERT_TRUE(RunTree([&] { return a.state == IWTVRelay::Relaying && b.state == IWTVRelay::Relaying; }))
        << a.state << " " << a.joinStep << " " << a.lastError.AsChar() << " / " << b.state << " " << b.joinStep << " "
        << b.lastError.AsChar();
    TestRelay& w = WatchNode(b, "pw2");
    ASSERT_TRUE(RunTree([&] { return w.shownFrames.size() >= 60; })) << w.lastError.AsChar();
    EXPECT_TRUE(w.shownFrames[0].full) << "the first frame the watcher gets";
    const uint32_t serverStart = Now() - server->RelayTime();
    uint32_t lowest = 0xFFFFFFFF, highest = 0;
    for (size_t i = 0; i < w.shownFrames.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& s = w.shownFrames[i];
        if (i > 0)
        {
            EXPECT_FALSE(s.full);
            ASSERT_EQ(w.shownFrames[i - 1].number + 1, s.number) << "every frame, in order";
        }
        ASSERT_EQ(2u, s.records.size());
        const uint32_t delay = s.at - serverStart - uint32_t(s.records[0].second);
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    // The server's 2 s, the first node's 1 s and the second's 1.5 s; each
    // node starts its clock once it holds more than its delay, a frame or
    // so later, and serves on its next tick.
    EXPECT_LE(4500u, lowest);
    EXPECT_GE(4500u + 3 * 60, highest);
    EXPECT_GE(60u, highest - lowest) << "the clocks run on without drifting";
    EXPECT_EQ(IWTVRelay::Relaying, w.state);
}

TEST_F(RelayTree, ANodeRefusesAWrongPasswordAndOneTooManyAndProvesItsUpstreamsPassword)
{
    TestRelay& wrongUp = Node(server->DirectoryServingPort(), 1000, "not pw");
    ASSERT_TRUE(RunTree([&] { return wrongUp.lastError.Len() > 0; }));
    EXPECT_STREQ("Wrong password!!!\n", wrongUp.lastError.AsChar());
    TestRelay& a = Node(server->DirectoryServingPort(), 500);
    a.clientLimit = 1;
    ASSERT_TRUE(RunTree([&] { return a.state == IWTVRelay::Relaying; })) << a.lastError.AsChar();
    TestRelay& wrong = WatchNode(a, "pw");
    ASSERT_TRUE(RunTree([&] { return wrong.lastError.Len() > 0; }));
    EXPECT_STREQ("Wrong password!!!\n", wrong.lastError.AsChar());
    TestRelay& first = WatchNode(a, "pw2");
    ASSERT_TRUE(RunTree([&] { return first.shownFrames.size() >= 5; })) << first.lastError.AsChar();
    TestRelay& second = WatchNode(a, "pw2");
    ASSERT_TRUE(RunTree([&] { return second.lastError.Len() > 0; }));
    EXPECT_STREQ("Too many clients!!!\n", second.lastError.AsChar());
    EXPECT_EQ(1u, a.ClientCount());
}

TEST_F(RelayTree, ALateWatcherOfANodeStartsFromAFullSnapshot)
{
    TestRelay& a = Node(server->DirectoryServingPort(), 500);
    TestRelay& early = WatchNode(a, "pw2");
    ASSERT_TRUE(RunTree([&] { return early.shownFrames.size() >= 30; })) << early.lastError.AsChar();
    TestRelay& late = WatchNode(a, "pw2");
    ASSERT_TRUE(RunTree([&] { return late.shownFrames.size() >= 10; })) << late.lastError.AsChar();
    EXPECT_TRUE(late.shownFrames[0].full);
    EXPECT_GT(late.shownFrames[0].number, early.shownFrames[0].number);
    for (size_t i = 1; i < late.shownFrames.size(); ++i)
    {
        EXPECT_FALSE(late.shownFrames[i].full) << i;
        EXPECT_EQ(late.shownFrames[i - 1].number + 1, late.shownFrames[i].number) << i;
    }
}

// A local game's feeding source joins the node through its directory and
// sends it every frame its delay after capture, from a full snapshot; the
// node serves them by its clock. When the connection drops the source joins
// again, and the node's spectators start again from a full snapshot. A node
// that names another host as its upstream takes no feed from this one.
TEST_F(RelayTree, AFeedingSourceFeedsTheNodeThatNamesItsHostAndOnlyThatOne)
{
    nodes.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleHostedGame, 20, 500));
    TestRelay& other = *nodes.back();
    other.SetPassword(String("pw2"));
    ASSERT_TRUE(other.SetUpstream("127.0.0.2:9", "pw2"));
    other.Tick();
    nodes.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleHostedGame, 20, 500));
    TestRelay& n = *nodes.back();
    n.SetPassword(String("pw2"));
    ASSERT_TRUE(n.SetUpstream("127.0.0.1:9", "pw2"));
    n.clientLimit = 2;
    n.Tick();
    auto source = [&](TestRelay& node) {
        watchers.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleSource, 20, 1000));
        TestRelay& s = *watchers.back();
        EXPECT_EQ(IWTVRelay::SourceListening, s.state);
        const String at = String::Sprintf("127.0.0.1:%d", int(node.DirectoryServingPort()));
        EXPECT_TRUE(s.SetUpstream(at.AsChar(), "pw2"));
        return &s;
    };
    TestRelay& refused = *source(other);
    ASSERT_TRUE(RunTree([&] { return refused.lastError.Len() > 0; })) << refused.state;
    EXPECT_NE(nullptr, std::strstr(refused.lastError.AsChar(), "authentication failure")) << refused.lastError.AsChar();
    EXPECT_EQ(IWTVRelay::SourceListening, refused.state);
    EXPECT_NE(IWTVRelay::Relaying, other.state);
    watchers.clear();

    TestRelay& s = *source(n);
    ASSERT_TRUE(RunTree([&] { return s.state == IWTVRelay::SourceFeeding && n.state == IWTVRelay::Relaying; }))
        << s.state << " " << s.lastError.AsChar() << " / " << n.state << " " << n.lastError.AsChar();
    EXPECT_EQ(String::Sprintf("127.0.0.1:%d", int(n.ServingPort())), s.GetUpstreamText());
    TestRelay& w = WatchNode(n, "pw2");
    ASSERT_TRUE(RunTree([&] { return w.shownFrames.size() >= 40; })) << w.lastError.AsChar();
    const uint32_t sourceStart = Now() - s.RelayTime();
    EXPECT_TRUE(w.shownFrames[0].full);
    for (size_t i = 0; i < w.shownFrames.size(); ++i)
    {
        SCOPED_TRACE(i);
        const auto& f = w.shownFrames[i];
        if (i > 0)
        {
            ASSERT_EQ(w.shownFrames[i - 1].number + 1, f.number) << "every frame, in order";
        }
        ASSERT_EQ(2u, f.records.size());
        // The source's 1 s and the node's 0.5 s.
        EXPECT_LE(1500u, f.at - sourceStart - uint32_t(f.records[0].second));
    }

    // The connection drops: the source joins again and feeds from a full
    // snapshot, which the node's spectator starts from again.
    s.Upstream()->Close();
    s.Upstream()->state = IWTVConnection::Closed;
    const size_t before = w.shownFrames.size();
    ASSERT_TRUE(RunTree([&] { return s.state == IWTVRelay::SourceListening; }));
    ASSERT_TRUE(RunTree([&] { return w.shownFrames.size() >= before + 20; })) << s.lastError.AsChar();
    EXPECT_EQ(IWTVRelay::SourceFeeding, s.state);
    size_t full = 0;
    for (size_t i = before; i < w.shownFrames.size(); ++i)
    {
        full += w.shownFrames[i].full;
        if (i > before && !w.shownFrames[i].full)
        {
            EXPECT_EQ(w.shownFrames[i - 1].number + 1, w.shownFrames[i].number) << i;
        }
    }
    EXPECT_EQ(1u, full) << "one full snapshot after the new connection";
    EXPECT_EQ(1u, n.ClientCount()) << "the source holds no spectator's slot";
}

// A node that dropped its source's feed for its bound (here a bound made
// small for the test) turns the source away while it waits, and takes its
// feed again once the wait is over.
TEST_F(RelayTree, ANodeTakesNoFeedWhileItWaitsAfterDroppingOneForItsBound)
{
    nodes.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleHostedGame, 20, 500));
    TestRelay& n = *nodes.back();
    n.SetPassword(String("pw2"));
    ASSERT_TRUE(n.SetUpstream("127.0.0.1:9", "pw2"));
    n.clientLimit = 2;
    n.Tick();
    watchers.push_back(std::make_unique<TestRelay>(IWTVRelay::RoleSource, 20, 1000));
    TestRelay& s = *watchers.back();
    ASSERT_TRUE(s.SetUpstream(String::Sprintf("127.0.0.1:%d", int(n.DirectoryServingPort())).AsChar(), "pw2"));
    ASSERT_TRUE(RunTree([&] { return n.state == IWTVRelay::Relaying && n.FrameCount() >= 5; }))
        << s.lastError.AsChar() << " / " << n.lastError.AsChar();
    const size_t limit = n.frameLimit;
    n.frameLimit = n.FrameCount();
    ASSERT_TRUE(RunTree([&] { return n.WaitsToRejoin() && n.state == IWTVRelay::Joining; }));
    const uint32_t droppedAt = Now();
    EXPECT_EQ(30000u, n.RejoinWaitMs());
    n.frameLimit = limit;
    // The source joins again within its own pause of 10 s and is turned
    // away until the node's wait is over.
    bool fedWhileWaiting = false;
    RunTree([&] {
        fedWhileWaiting = fedWhileWaiting || n.state == IWTVRelay::Relaying;
        return Now() - droppedAt >= 29900;
    });
    EXPECT_FALSE(fedWhileWaiting);
    ASSERT_TRUE(RunTree([&] { return n.state == IWTVRelay::Relaying && s.state == IWTVRelay::SourceFeeding; }))
        << s.lastError.AsChar() << " / " << n.lastError.AsChar();
    EXPECT_GE(Now() - droppedAt, 30000u);
}

// An idle connection that never answers its challenge, reconnecting as
// soon as it is dropped, holds no slot: the real spectator gets in.
TEST_F(Relay, AConnectionThatDoesNotProveThePasswordHoldsNoSlot)
{
    server->clientLimit = 1;
    std::vector<std::unique_ptr<RawPeer>> idle;
    idle.push_back(std::make_unique<RawPeer>(server->ServingPort()));
    Ticks(5);
    TestRelay& w = Watch("pw");
    ASSERT_TRUE(Run([&] {
        // The idle one comes back whenever it is dropped.
        if (!idle.back()->Pump())
            idle.push_back(std::make_unique<RawPeer>(server->ServingPort()));
        return w.shownFrames.size() >= 5 || w.lastError.Len() > 0;
    })) << "no frames";
    EXPECT_STREQ("", w.lastError.AsChar());
    EXPECT_EQ(1u, server->ClientCount());
    EXPECT_GE(server->PendingCount(), 1u) << "the idle one still waits";
}
} // namespace

namespace
{
// 64 spectators from one address joining in the same moment: every one
// gets in (the listen queue and the directory's answers are sized for it).
// The listen queue itself: 64 connections made before the relay accepts
// any are all established at once. A queue shorter than that leaves the
// rest unanswered until their connect is tried again a second later, long
// enough for a loaded spectator to give up (43 of 64 got in with a queue of
// 10); the join above only waits longer for them.
TEST_F(Relay, SixtyFourConnectionsMadeBeforeTheRelayAcceptsAreAllEstablished)
{
    std::vector<int> sockets;
    for (int i = 0; i < 64; ++i)
    {
        sockets.push_back(SocketsTcpOpen(kLoopback, 0));
        SocketsTcpConnect(sockets.back(), kLoopback, server->ServingPort());
    }
    // A loopback handshake the queue has room for is done when the connect
    // returns; a few polls see it.
    size_t established = 0;
    for (int pass = 0; pass < 100 && established < sockets.size(); ++pass)
    {
        established = 0;
        for (int s : sockets)
        {
            bool r = false, w = false, f = false;
            SocketsPoll(s, r, w, f);
            established += w && !f;
        }
    }
    EXPECT_EQ(64u, established);
    for (int s : sockets)
        SocketsClose(s);
}

TEST_F(Relay, SixtyFourSpectatorsJoiningAtOnceFromOneAddressAllGetIn)
{
    server->clientLimit = 64;
    for (int i = 0; i < 64; ++i)
        Watch("pw").numbersOnly = true;
    ASSERT_TRUE(Run([&] {
        for (auto& w : watchers)
            if (w->shownFrames.size() < 3)
                return false;
        return true;
    }, 20000)) << server->ClientCount() << " in";
    EXPECT_EQ(64u, server->ClientCount());
    for (auto& w : watchers)
    {
        EXPECT_TRUE(w->shownFrames[0].full);
        EXPECT_STREQ("", w->lastError.AsChar());
    }
}
} // namespace

namespace
{
// What a node's upstream sends besides frames: text (kind 1) and forwarded
// notices (kind 2, type 5) go on to its spectators unchanged; other
// control messages do not.
TEST_F(Relay, ANodePassesTextAndForwardedNoticesToItsSpectators)
{
    int up[2], down[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, up));
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, down));
    TestRelay node(IWTVRelay::RoleHostedGame, 20, 500);
    node.SetPassword(String("pw"));
    ASSERT_TRUE(node.SetUpstream("127.0.0.1:9", "pw"));
    node.AdoptUpstream(IWTVConnection::OverSocket(up[0], 3, false, IWTVConnection::Open, nullptr));
    auto spectator = IWTVConnection::OverSocket(down[0], 3, true, IWTVConnection::Open, nullptr);
    spectator->greeted = true;
    node.AdoptClient(std::move(spectator));
    EXPECT_EQ(IWTVRelay::Relaying, node.state);
    RawPeer upstream(up[1]), watcher(down[1]);
    const std::vector<uint8_t> text{'h', 'e', 'l', 'l', 'o', 0};
    const std::vector<uint8_t> notice{ControlForwarded, 'd', 'o', 'w', 'n', 0};
    upstream.Send(RawPeer::Frame(StreamText, text));
    upstream.Send(RawPeer::Frame(StreamControl, {ControlNotice, NoticeTooManyClients, 0}));
    upstream.Send(RawPeer::Frame(StreamControl, notice));
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> got;
    ASSERT_TRUE(Until(
        [&] {
            Now() += 10;
            node.Tick();
            watcher.Pump();
            uint8_t kind = 0;
            std::vector<uint8_t> p;
            while (watcher.Next(kind, p))
                got.emplace_back(kind, p);
        },
        [&] { return got.size() >= 2; }));
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(StreamText, got[0].first);
    EXPECT_EQ(text, got[0].second);
    EXPECT_EQ(StreamControl, got[1].first);
    EXPECT_EQ(notice, got[1].second);
    EXPECT_EQ(IWTVRelay::Relaying, node.state) << "a notice that is not forwarded ends nothing";
}
} // namespace

namespace
{
// A node fed over a socket pair by a raw upstream, with raw spectators of
// its own (each greeted with the node's hello on its first tick).
struct SocketNode
{
    TestRelay node{IWTVRelay::RoleHostedGame, 20, 500};
    std::unique_ptr<RawPeer> upstream;
    std::vector<std::unique_ptr<RawPeer>> spectators;
    explicit SocketNode(int spectatorCount)
    {
        int up[2];
        EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, up));
        node.SetPassword(String("pw"));
        EXPECT_TRUE(node.SetUpstream("127.0.0.1:9", "pw"));
        node.AdoptUpstream(IWTVConnection::OverSocket(up[0], 3, false, IWTVConnection::Open, nullptr));
        upstream = std::make_unique<RawPeer>(up[1]);
        for (int i = 0; i < spectatorCount; ++i)
        {
            int down[2];
            EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, down));
            node.AdoptClient(IWTVConnection::OverSocket(down[0], 3, true, IWTVConnection::Open, nullptr));
            spectators.push_back(std::make_unique<RawPeer>(down[1]));
        }
    }
    void Tick()
    {
        Now() += 10;
        node.Tick();
    }
    // Every message a spectator got since the last call.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Got(size_t i)
    {
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> got;
        spectators[i]->Pump();
        uint8_t kind = 0;
        std::vector<uint8_t> p;
        while (spectators[i]->Next(kind, p))
            got.emplace_back(kind, p);
        return got;
    }
    // Whether a spectator was sent a forwarded notice that holds the text.
    static bool Told(const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& got, const char* text)
    {
        for (const auto& [kind, p] : got)
            if (kind == StreamControl && !p.empty() && p[0] == ControlForwarded &&
                std::string(p.begin() + 1, p.end()).find(text) != std::string::npos)
                return true;
        return false;
    }
};

std::vector<uint8_t> FullSnapshot(uint32_t number, size_t records)
{
    IWTVFrame f;
    f.number = number;
    f.mapName = String("DM_Probe");
    for (uint32_t id = 1; id <= records; ++id)
    {
        auto r = IWTVRecord::ForKind(4);
        r->kind = 4;
        r->identity->id = id;
        f.records.push_back(std::move(r));
    }
    f.Sort();
    const auto m = f.BuildMessage(nullptr);
    return RawPeer::Frame(StreamSnapshot, std::vector<uint8_t>(m->GetBuffer(), m->GetBuffer() + m->GetSize()));
}

// A probe upstream sends full snapshots of one time as fast as the node
// takes them: the node holds no more than its bound, drops the upstream
// with its reason (once on standard error) and tells its spectator. An
// upstream that sends one frame number twice is refused at once. The
// node's recording holds the frames it took and not the one it refused:
// read back, each follows the one before.
TEST_F(Relay, AnUpstreamThatSendsFramesFasterThanTheyAreServedIsDroppedAtTheNodesBound)
{
    static std::vector<std::string> lines;
    struct Case
    {
        const char* name;
        uint32_t frames;
        bool numberedOn;
        size_t records;
        size_t byteLimit;
        const char* reason;
    } const cases[] = {
        {"fulls of one time", 100000, true, 1, size_t(256) << 20, "faster than they are served"},
        {"big fulls", 100000, true, 200, size_t(256) << 10, "faster than they are served"},
        {"one number twice", 100000, false, 1, size_t(256) << 20, "sent frame 0 of time 0 after frame 0 of time 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        lines.clear();
        const RefusalSink before = SetRefusalSink([](const char* line) { lines.emplace_back(line); });
        SocketNode s(1);
        s.node.frameByteLimit = c.byteLimit;
        const std::string path =
            (std::filesystem::temp_directory_path() / ("relay-bound-" + std::to_string(getpid()) + ".iwtv")).string();
        ASSERT_TRUE(s.node.StartRecording(path.c_str()));
        std::vector<uint8_t> out;
        uint32_t sent = 0;
        size_t mostFrames = 0, mostBytes = 0;
        std::vector<std::pair<uint8_t, std::vector<uint8_t>>> got;
        for (int tick = 0; tick < 200000 && s.node.Upstream() && s.node.Upstream()->state == IWTVConnection::Open; ++tick)
        {
            while (out.size() < 65536 && sent < c.frames)
            {
                const std::vector<uint8_t> f = FullSnapshot(c.numberedOn ? sent : 0, c.records);
                out.insert(out.end(), f.begin(), f.end());
                ++sent;
            }
            int n = 0;
            if (!out.empty() && SocketsTcpSend(s.upstream->socket, out.data(), int(out.size()), n) == SocketOk)
                out.erase(out.begin(), out.begin() + n);
            s.Tick();
            mostFrames = std::max(mostFrames, s.node.FrameCount());
            mostBytes = std::max(mostBytes, s.node.FrameBytes());
            ASSERT_LE(s.node.FrameCount(), s.node.frameLimit);
            ASSERT_LE(s.node.FrameBytes(), s.node.frameByteLimit);
            for (auto& m : s.Got(0))
                got.push_back(std::move(m));
        }
        ASSERT_TRUE(s.node.Upstream() == nullptr || s.node.Upstream()->state == IWTVConnection::Closed)
            << "the upstream was sent all " << sent;
        s.Tick();
        for (auto& m : s.Got(0))
            got.push_back(std::move(m));
        EXPECT_NE(nullptr, std::strstr(s.node.lastError.AsChar(), c.reason)) << s.node.lastError.AsChar();
        EXPECT_TRUE(SocketNode::Told(got, c.reason)) << "the spectator is told";
        size_t named = 0;
        for (const auto& l : lines)
            named += l.find("dropped its upstream") != std::string::npos && l.find(c.reason) != std::string::npos;
        EXPECT_EQ(1u, named) << "named once on standard error";
        EXPECT_GT(mostFrames, 0u);
        s.node.StopRecording();
        {
            IWTVFileStream r(path.c_str(), true);
            std::unique_ptr<IWTVFrame> last;
            size_t recorded = 0;
            bool inOrder = true;
            UdpMessage* raw = nullptr;
            uint8_t kind = 0;
            while (r.Read(raw, kind))
            {
                std::unique_ptr<UdpMessage> m(raw);
                if (kind != StreamSnapshot)
                    continue;
                auto f = std::make_unique<IWTVFrame>();
                inOrder = inOrder && f->ReadMessage(std::move(m), last.get()) && (!last || f->number > last->number);
                last = std::move(f);
                ++recorded;
            }
            EXPECT_TRUE(inOrder) << "every recorded frame follows the one before";
            EXPECT_EQ(mostFrames, recorded) << "the frames the node took, not the one it refused";
        }
        std::filesystem::remove(path);
        SetRefusalSink(before);
    }
}

// A node that dropped its upstream for its bound waits before it joins it
// again: 30 s after the first such drop, twice as long after each further
// one, from 30 s again after an upstream that had fed it ten minutes.
TEST_F(Relay, ANodeWaitsLongerBeforeJoiningAgainAnUpstreamDroppedForItsBound)
{
    SocketNode s(0);
    // A raw upstream over a fresh socket pair floods the node until it is
    // dropped (its frames numbered on from the last upstream's, which the
    // node keeps); the node then starts its wait.
    uint32_t sent = 0;
    auto flood = [&](bool fresh, uint32_t fedMs) {
        if (fresh)
        {
            int up[2];
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, up));
            s.node.AdoptUpstream(IWTVConnection::OverSocket(up[0], 3, false, IWTVConnection::Open, nullptr));
            s.upstream = std::make_unique<RawPeer>(up[1]);
            s.Tick();
            Now() += fedMs;
        }
        std::vector<uint8_t> out;
        for (const uint32_t from = sent; sent - from < 100000 && s.node.Upstream() && s.node.Upstream()->IsOpen();)
        {
            while (out.size() < 65536)
            {
                const std::vector<uint8_t> f = FullSnapshot(sent++, 1);
                out.insert(out.end(), f.begin(), f.end());
            }
            int n = 0;
            if (SocketsTcpSend(s.upstream->socket, out.data(), int(out.size()), n) == SocketOk)
                out.erase(out.begin(), out.begin() + n);
            s.Tick();
        }
        s.Tick();
        ASSERT_EQ(IWTVRelay::Joining, s.node.state);
        ASSERT_TRUE(s.node.WaitsToRejoin());
    };
    // Ticks of 100 ms for ms milliseconds; whether the join started (its
    // first step queries the directory).
    auto waitFor = [&](uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100)
        {
            Now() += 100;
            s.node.Tick();
            if (s.node.joinStep != 0)
                return true;
        }
        return false;
    };
    struct Step
    {
        uint32_t fedMs; // how long the upstream fed the node before its drop
        uint32_t waitMs;
    } const steps[] = {{0, 30000}, {1000, 60000}, {1000, 120000}, {600000, 30000}};
    bool first = true;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.waitMs);
        flood(!first, step.fedMs);
        first = false;
        EXPECT_EQ(step.waitMs, s.node.RejoinWaitMs());
        EXPECT_EQ(0, s.node.joinStep);
        EXPECT_FALSE(waitFor(step.waitMs - 200)) << "no join before the wait is over";
        EXPECT_TRUE(waitFor(300)) << "the join starts once it is";
        EXPECT_FALSE(s.node.WaitsToRejoin());
    }
}

// Text never goes back the way it came: a relay that is both the node's
// upstream and among its spectators (it named itself in its hello) is not
// sent what it sent over either connection, nor is a relay that is a
// spectator twice. An upstream whose hello names the node itself in its
// chain is dropped: the node does not join a ring.
TEST_F(Relay, TextIsNeverSentBackTheWayItCameAndANodeDoesNotJoinARingThroughItself)
{
    SocketNode s(4);
    s.Tick();
    // The node's hello to its spectators names it first.
    std::string self;
    for (const auto& [kind, p] : s.Got(1))
        if (kind == StreamHello)
        {
            std::vector<std::string> parts(1);
            for (uint8_t b : p)
                if (b)
                    parts.back() += char(b);
                else
                    parts.emplace_back();
            ASSERT_GE(parts.size(), 3u);
            self = parts[2].substr(0, 16);
        }
    ASSERT_EQ(16u, self.size()) << "the hello names the chain";
    const auto hello = [](const std::string& chain) {
        std::vector<uint8_t> p{'1', 0, '2', 0};
        p.insert(p.end(), chain.begin(), chain.end());
        p.push_back(0);
        return RawPeer::Frame(StreamHello, p);
    };
    const std::string other = "00000000000abc12";
    s.upstream->Send(hello(other + " 00000000000def34"));
    s.spectators[0]->Send(hello(other));
    // Spectators 2 and 3: one relay over two connections.
    const std::string twice = "00000000000fed56";
    s.spectators[2]->Send(hello(twice));
    s.spectators[3]->Send(hello(twice));
    const auto text = [](const char* t) {
        return RawPeer::Frame(StreamText, std::vector<uint8_t>(t, t + std::strlen(t) + 1));
    };
    const auto texts = [](const std::vector<std::pair<uint8_t, std::vector<uint8_t>>>& got) {
        std::vector<std::string> t;
        for (const auto& [kind, p] : got)
            if (kind == StreamText)
                t.emplace_back(p.begin(), p.end() - 1);
        return t;
    };
    struct Case
    {
        const char* text;
        RawPeer* from;
        std::vector<std::string> toOther, toSpectator1, toSpectator2, toSpectator3;
        bool toUpstream;
    };
    const Case cases[] = {
        {"down", s.upstream.get(), {}, {"down"}, {"down"}, {"down"}, false},
        {"from the ring", s.spectators[0].get(), {}, {"from the ring"}, {"from the ring"}, {"from the ring"}, false},
        {"from a watcher", s.spectators[1].get(), {"from a watcher"}, {}, {"from a watcher"}, {"from a watcher"}, true},
        {"from a relay there twice", s.spectators[2].get(), {"from a relay there twice"}, {"from a relay there twice"},
         {}, {}, true},
    };
    for (int k = 0; k < 5; ++k)
        s.Tick();
    for (size_t i = 0; i < s.spectators.size(); ++i)
        s.Got(i);
    s.upstream->Pump();
    s.upstream->in.clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        Now() += 1000; // within the spectators' text rate
        c.from->Send(text(c.text));
        for (int k = 0; k < 5; ++k)
            s.Tick();
        EXPECT_EQ(c.toOther, texts(s.Got(0))) << "the spectator that is the upstream's relay";
        EXPECT_EQ(c.toSpectator1, texts(s.Got(1))) << "the other spectator";
        EXPECT_EQ(c.toSpectator2, texts(s.Got(2))) << "the relay's first connection";
        EXPECT_EQ(c.toSpectator3, texts(s.Got(3))) << "the relay's second connection";
        s.upstream->Pump();
        uint8_t kind = 0;
        std::vector<uint8_t> p;
        bool up = false;
        while (s.upstream->Next(kind, p))
            up = up || kind == StreamText;
        EXPECT_EQ(c.toUpstream, up) << "the upstream";
    }
    // The upstream's chain comes round to the node itself.
    s.upstream->Send(hello(other + " " + self));
    for (int k = 0; k < 5; ++k)
        s.Tick();
    EXPECT_NE(nullptr, std::strstr(s.node.lastError.AsChar(), "in its own upstream chain (2 relays round)"))
        << s.node.lastError.AsChar();
    EXPECT_TRUE(SocketNode::Told(s.Got(1), "in its own upstream chain"));
    EXPECT_EQ(nullptr, s.node.Upstream());
}
} // namespace

namespace
{
// Connections from one loopback address that hold a place among those
// waiting for their proof: idle ones, or ones that send empty control
// messages over and over; each comes back as soon as it is dropped.
struct HeldConnections
{
    Ipv4Bytes from;
    uint16_t port;
    bool flood;
    std::vector<int> sockets;
    size_t target;
    // Made a few at a time, as the relay accepts them (a burst beyond its
    // listen queue would wait for the system's retries).
    HeldConnections(uint8_t last, uint16_t port, size_t n, bool flood)
        : from{127, 0, 0, last}, port(port), flood(flood), target(n)
    {
    }
    ~HeldConnections()
    {
        for (int s : sockets)
            SocketsClose(s);
    }
    int Open() const
    {
        const int s = SocketsTcpOpen(from, 0);
        SocketsTcpConnect(s, kLoopback, port);
        return s;
    }
    // Reads what came, sends the flood, and makes again those dropped.
    size_t Pump()
    {
        static const uint8_t empty[] = {StreamControl, 0, 0, 0, 0, StreamControl, 0, 0, 0, 0};
        size_t again = 0;
        for (int k = 0; k < 8 && sockets.size() < target; ++k)
            sockets.push_back(Open());
        for (int& s : sockets)
        {
            bool readable = false, writable = false, failed = false;
            SocketsPoll(s, readable, writable, failed);
            if (!readable && !writable && !failed)
                continue; // still connecting
            uint8_t b[4096];
            int n = 0;
            SocketResult r = SocketsTcpReceive(s, b, sizeof(b), n);
            bool dropped = (r == SocketOk && n == 0) || (r != SocketOk && r != SocketWouldBlock);
            if (!dropped && flood)
            {
                int sent = 0;
                r = SocketsTcpSend(s, empty, sizeof(empty), sent);
                dropped = r != SocketOk && r != SocketWouldBlock;
            }
            if (dropped)
            {
                SocketsClose(s);
                s = Open();
                ++again;
            }
        }
        return again;
    }
};

bool CanBind(uint8_t last)
{
    const int s = SocketsTcpOpen(Ipv4Bytes{127, 0, 0, last}, 0);
    SocketsClose(s);
    return s >= 0;
}

// One address may hold at most 96 connections waiting for their proof:
// of 120 idle ones, the relay keeps 96 and refuses the rest (too many
// clients, then closed); another address still gets a place.
TEST_F(Relay, OneAddressHoldsAtMost96ConnectionsWaitingForTheirProof)
{
    for (uint8_t a : {21, 22})
        if (!CanBind(a))
            GTEST_SKIP() << "127.0.0." << int(a) << " cannot be bound";
    std::vector<int> sockets;
    std::vector<bool> ended;
    size_t mostWaiting = 0, refused = 0;
    const auto pass = [&] {
        // A few at a time, as the relay accepts them.
        for (int k = 0; k < 8 && sockets.size() < 120; ++k)
        {
            sockets.push_back(SocketsTcpOpen(Ipv4Bytes{127, 0, 0, 21}, 0));
            SocketsTcpConnect(sockets.back(), kLoopback, server->ServingPort());
            ended.push_back(false);
        }
        for (size_t i = 0; i < sockets.size(); ++i)
        {
            bool readable = false, writable = false, failed = false;
            SocketsPoll(sockets[i], readable, writable, failed);
            if (ended[i] || (!readable && !failed))
                continue; // still connecting, or waiting
            uint8_t b[4096];
            int n = 0;
            const SocketResult r = SocketsTcpReceive(sockets[i], b, sizeof(b), n);
            if ((r == SocketOk && n == 0) || (r != SocketOk && r != SocketWouldBlock))
            {
                ended[i] = true;
                ++refused;
            }
        }
        Now() += 1;
        server->Tick();
        mostWaiting = std::max(mostWaiting, server->PendingCount());
    };
    EXPECT_TRUE(Until(pass, [&] { return sockets.size() == 120 && refused >= 24 && server->PendingCount() >= 96; }, 4000))
        << server->PendingCount() << " waiting, " << refused << " refused";
    EXPECT_EQ(96u, mostWaiting) << "never more than 96 from one address";
    EXPECT_EQ(24u, refused);
    // Another address is not held up by the first.
    const int other = SocketsTcpOpen(Ipv4Bytes{127, 0, 0, 22}, 0);
    SocketsTcpConnect(other, kLoopback, server->ServingPort());
    EXPECT_TRUE(Until(pass, [&] { return server->PendingCount() == 97; }, 4000));
    SocketsClose(other);
    for (int s : sockets)
        SocketsClose(s);
}

// 600 idle connections from six addresses and 96 from a seventh that send
// empty control messages over and over hold the places of connections
// waiting for their proof: twelve real spectators still get in.
TEST_F(Relay, TwelveSpectatorsGetInWhileAFewAddressesHoldIdleAndFloodingConnections)
{
    for (uint8_t a : {11, 12, 13, 14, 15, 16, 20})
        if (!CanBind(a))
            GTEST_SKIP() << "127.0.0." << int(a) << " cannot be bound";
    server->clientLimit = 12;
    std::vector<std::unique_ptr<HeldConnections>> held;
    for (uint8_t a = 11; a <= 16; ++a)
        held.push_back(std::make_unique<HeldConnections>(a, server->ServingPort(), 100, false));
    held.push_back(std::make_unique<HeldConnections>(20, server->ServingPort(), 96, true));
    size_t again = 0;
    const auto pump = [&] {
        for (auto& h : held)
            again += h->Pump();
    };
    // The places fill up (connections beyond the listen queue are made
    // again by the system a second later), the clock moving 1 ms a pass.
    ASSERT_TRUE(Until(
        [&] {
            pump();
            Now() += 1;
            server->Tick();
        },
        [&] { return server->PendingCount() >= 500; }, 2000))
        << server->PendingCount() << " waiting";
    for (int i = 0; i < 12; ++i)
        Watch("pw").numbersOnly = true;
    // The watchers probe for 10 s before they connect; the held places
    // stay taken meanwhile (an idle connection that times out is made
    // again at once).
    size_t fewest = 0xFFFFFFFF;
    ASSERT_TRUE(Run([&] {
        pump();
        fewest = std::min(fewest, server->PendingCount());
        for (auto& w : watchers)
            if (w->shownFrames.empty())
                return false;
        return true;
    }, 2000)) << server->ClientCount() << " of 12 in, " << server->PendingCount() << " waiting";
    EXPECT_GE(fewest, 400u) << "the places were held";
    EXPECT_EQ(12u, server->ClientCount());
    for (auto& w : watchers)
        EXPECT_STREQ("", w->lastError.AsChar());
    EXPECT_GT(again, 96u) << "the flooding ones are refused and come back";
}
} // namespace

namespace
{
// Two nodes naming each other as upstream: the one whose upstream's hello
// names it says so and does not join; the two never feed each other.
TEST_F(RelayTree, TwoNodesNamingEachOtherDoNotFeedEachOther)
{
    TestRelay& a = Node(9, 500);
    TestRelay& b = Node(9, 500);
    ASSERT_TRUE(a.SetUpstream(String::Sprintf("127.0.0.1:%d", int(b.DirectoryServingPort())).AsChar(), "pw2"));
    ASSERT_TRUE(b.SetUpstream(String::Sprintf("127.0.0.1:%d", int(a.DirectoryServingPort())).AsChar(), "pw2"));
    int both = 0, most = 0;
    const auto ring = [&] {
        return a.state == IWTVRelay::Relaying && b.state == IWTVRelay::Relaying && a.Upstream() && b.Upstream() &&
               a.Upstream()->IsOpen() && b.Upstream()->IsOpen();
    };
    ASSERT_TRUE(RunTree([&] {
        both = ring() ? both + 1 : 0;
        most = std::max(most, both);
        return std::strstr(a.lastError.AsChar(), "own upstream chain") || std::strstr(b.lastError.AsChar(), "own upstream chain");
    })) << a.lastError.AsChar() << " / " << b.lastError.AsChar();
    // Another round of joins: still no ring.
    RunTree([&] {
        both = ring() ? both + 1 : 0;
        most = std::max(most, both);
        return false;
    }, 2500);
    EXPECT_LE(most, 3) << "ticks both fed each other in a row";
}
} // namespace
