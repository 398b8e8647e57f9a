// Heartbeats to a master list, against a stand-in master on a UDP socket of
// the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Net/Listing/MasterReporter.h"
#include "Platform/Sockets/PlatformSockets.h"

namespace
{
// Runs a heartbeat reporter, and in the last test a whole server, against a loopback UDP socket
// that plays the master. The reporter tests push a made-up clock forward through Tick, drain the
// socket with Take and compare the exact text of the datagrams. Answer replies to the sender Take
// saw last, so a Take that received something has to come before it. Reports of failure reach the
// tests through a callback that fills `reports`.
struct StandInMaster
{
    int socket = SocketsUdpOpen("127.0.0.1", 0);
    uint16_t port = 0;
    Ipv4Bytes lastFrom{};
    uint16_t lastPort = 0;
    // Port 0 leaves the choice to the system, so the real port has to be read back before Address
    // can name it.
    StandInMaster()
    {
        Ipv4Bytes b{};
        SocketsBoundAddress(socket, b, port);
    }
    ~StandInMaster() { SocketsClose(socket); }
    std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        char b[1500];
        int n = 0;
        // Each datagram becomes one string of its exact length, and the first result other than
        // SocketOk ends the loop, so a quiet socket gives an empty vector.
        while (SocketsReceive(socket, b, sizeof(b), n, lastFrom, lastPort) == SocketOk)
            out.emplace_back(b, size_t(n));
        return out;
    }
    void Answer(const std::string& text)
    {
        SocketsSend(socket, text.data(), int(text.size()), lastFrom, lastPort);
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port); }
};

class MasterReporting : public ::testing::Test
{
protected:
    // The callback writes here. Members are destroyed in reverse order, so this vector and
    // `master` must stay declared ahead of `reporter` to outlive it.
    std::vector<std::string> reports;
    uint32_t now = 1000;
    StandInMaster master;
    std::unique_ptr<MasterReporter> reporter;

    void Start(const std::string& address)
    {
        reporter = std::make_unique<MasterReporter>(address.c_str(), 3455,
                                                    [this](int code, const char* key) {
                                                        reports.push_back(std::to_string(code) + " " + key);
                                                    });
    }
    // Ticks (1 ms a pass, the state given) until the master has datagrams,
    // at most a few seconds of the lookup thread's time.
    std::vector<std::string> Await(const char* state, StandInMaster& m, int passes = 5000)
    {
        std::vector<std::string> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // With nothing received, the loop goes on until the passes are used up and ten seconds are
        // over as well: the lookup takes real time, while `now` moves by one a pass however fast
        // the loop spins.
        for (int i = 0; got.empty() && (i < passes || std::chrono::steady_clock::now() < end); ++i)
        {
            reporter->Tick(++now, state);
            got = m.Take();
            // Past the minimum passes, a report ends the wait early instead of spinning through
            // the rest of the ten seconds.
            if (i >= passes && got.empty() && reports.size())
                break;
        }
        return got;
    }
};

TEST_F(MasterReporting, HeartbeatsAtStartOnChangesPerIntervalAndAtCloseEchoingTheChallenge)
{
    Start(master.Address());
    EXPECT_EQ((std::vector<std::string>{"\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openwaiting"}),
              Await("openwaiting", master));
    master.Answer("\\challenge\\Xy7-q");
    // The state is the one already sent, so only the new challenge can have caused this heartbeat.
    EXPECT_EQ((std::vector<std::string>{
                  "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openwaiting\\challenge\\Xy7-q"}),
              Await("openwaiting", master));
    // A change of state.
    EXPECT_EQ((std::vector<std::string>{
                  "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openplaying\\challenge\\Xy7-q"}),
              Await("openplaying", master));
    // Nothing until the interval has passed, then one.
    const uint32_t last = now;
    // The Tick at last + interval - 2 must stay silent. The passes of the next Await then fall on
    // last + interval - 1 and last + interval, and the heartbeat is due at the second.
    now += MasterReporter::kHeartbeatIntervalMs - 2;
    reporter->Tick(now, "openplaying");
    EXPECT_TRUE(master.Take().empty());
    EXPECT_EQ(1u, Await("openplaying", master).size());
    EXPECT_LE(last + MasterReporter::kHeartbeatIntervalMs, now);
    // The closing heartbeat goes out without another Tick; the loop below only polls until the
    // datagram has arrived.
    reporter->Exiting();
    std::vector<std::string> closing;
    for (int i = 0; i < 1000 && closing.empty(); ++i)
        closing = master.Take();
    EXPECT_EQ((std::vector<std::string>{
                  "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\exiting\\challenge\\Xy7-q"}),
              closing);
    EXPECT_TRUE(reports.empty());
}

TEST_F(MasterReporting, OnlyTheMasterIsHeardAndSilenceIsReported)
{
    Start(master.Address());
    ASSERT_EQ(1u, Await("openwaiting", master).size());
    StandInMaster other;
    // With the reporter's endpoint copied, the answer of `other` does arrive there, but from a
    // port that is not the master's.
    other.lastFrom = master.lastFrom;
    other.lastPort = master.lastPort;
    other.Answer("\\challenge\\forged");
    // This one has the right sender, but the backslash within the value makes ParseChallenge
    // refuse it, so it does not end the wait for a challenge.
    master.Answer("\\challenge\\bad\\one");
    for (int i = 0; i < 200; ++i)
        reporter->Tick(++now, "openwaiting");
    EXPECT_TRUE(master.Take().empty()) << "no heartbeat for an answer not heard";
    // The timeout runs on the clock handed to Tick, so one jump replaces a real wait.
    now += MasterReporter::kChallengeTimeoutMs;
    reporter->Tick(++now, "openwaiting");
    EXPECT_EQ((std::vector<std::string>{"0 GameSpyNoChallengeFromMaster"}), reports);
}

// The master answers forged heartbeats in the server's name with the
// server's challenge too: the same challenge again sends nothing, a new
// one is echoed at once.
TEST_F(MasterReporting, TheSameChallengeAgainSendsNothingANewOneIsEchoedAtOnce)
{
    Start(master.Address());
    ASSERT_EQ(1u, Await("openwaiting", master).size());
    master.Answer("\\challenge\\first");
    ASSERT_EQ(1u, Await("openwaiting", master).size());
    for (int i = 0; i < 50; ++i)
        master.Answer("\\challenge\\first");
    master.Answer("\\challenge\\second");
    // Await returns all that has arrived, so a heartbeat for any of the fifty repeats would show
    // up beside or instead of this one.
    EXPECT_EQ((std::vector<std::string>{
                  "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openwaiting\\challenge\\second"}),
              Await("openwaiting", master));
    for (int i = 0; i < 20; ++i)
        reporter->Tick(++now, "openwaiting");
    EXPECT_TRUE(master.Take().empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(MasterReporting, AMasterThatDoesNotResolveIsReportedAndTheServerRunsOn)
{
    Start("no-such-master.invalid:27900");
    // The name lies under a reserved top-level domain that never resolves. The limit is in real
    // time because the lookup does not follow `now`.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (reports.empty() && std::chrono::steady_clock::now() < end)
        reporter->Tick(++now, "openwaiting");
    EXPECT_EQ((std::vector<std::string>{"0 GameSpyDNSLookUpFailed"}), reports);
}

TEST(MasterChallenge, AnswersThatAreNoPlainChallengeAreRefused)
{
    // The length is passed along with the text, so a NUL within it reaches the parser. The second
    // case is 11 characters of prefix, 3 of value and one trailing NUL, 15 in all, and is still
    // accepted.
    struct Case
    {
        std::string text;
        bool ok;
    } const cases[] = {
        {"\\challenge\\abc", true},       {std::string("\\challenge\\abc\0", 15), true},
        {"\\challenge\\", false},         {"\\challenge\\a b", false},
        {"\\challenge\\a\\b", false},     {"\\challengeX", false},
        {"\\challenge\\" + std::string(65, 'a'), false},
    };
    for (const Case& c : cases)
    {
        std::string out;
        EXPECT_EQ(c.ok, MasterReporter::ParseChallenge(reinterpret_cast<const uint8_t*>(c.text.data()),
                                                       int(c.text.size()), out))
            << c.text;
    }
}
} // namespace

#include "Net/NetFixture.h"

namespace
{
// A server reports to a master only when Cfg.ListingMaster names one and
// the server is public; it closes with the exiting heartbeat. A private
// server (PublicListing off) with a master set sends it nothing and takes
// no part in negotiations through it.
TEST_F(NetTest, AServerReportsToAMasterOnlyWhenOneIsSetAndTheServerIsPublic)
{
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(nullptr, server->masterReporter);
    server.reset();
    StandInMaster master;
    GScript.SetGlobalString("Cfg.ListingMaster", master.Address().c_str());
    // Takes a new port for each server, by which the heartbeats can be told apart. The listing
    // flag has to be set before NetworkServer, which decides on the reporter.
    const auto start = [&](bool isPublic) {
        serverPort = FreeUdpPort();
        server = std::make_unique<NetworkDevice2>();
        server->PublicListing = isPublic;
        return server->NetworkServer(String("DM_Test"), String(""), String(""), serverPort);
    };

    ASSERT_TRUE(start(false));
    EXPECT_EQ(nullptr, server->masterReporter) << "a private server has no reporter";
    EXPECT_EQ(nullptr, server->natNegotiation) << "nor a negotiation through the master";
    EXPECT_FALSE(server->reportingActive);
    EXPECT_NE(0, server->aseActive) << "it still answers queries of the local network";
    const uint16_t privatePort = serverPort;
    server.reset();

    ASSERT_TRUE(start(true));
    ASSERT_NE(nullptr, server->masterReporter);
    EXPECT_TRUE(server->reportingActive);
    std::vector<std::string> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.empty() && std::chrono::steady_clock::now() < end)
    {
        // PreTick drives the reporter here, so the loop keeps calling it until the lookup is done
        // and the first heartbeat is out.
        server->PreTick(0.0f);
        got = master.Take();
    }
    // The master's socket was not drained since the private server ran, so a datagram from that
    // server would still be queued and turn up in this Take.
    ASSERT_EQ(1u, got.size()) << "only the public server's heartbeat reached the master";
    EXPECT_EQ(0u, got[0].find("\\heartbeat\\" + std::to_string(serverPort) + "\\gamename\\grimholdpc\\statechanged\\"));
    EXPECT_EQ(std::string::npos, got[0].find(":" + std::to_string(privatePort)));
    server->NetworkClose();
    std::vector<std::string> closing;
    for (int i = 0; i < 1000 && closing.empty(); ++i)
        closing = master.Take();
    ASSERT_EQ(1u, closing.size());
    EXPECT_NE(std::string::npos, closing[0].find("\\statechanged\\exiting"));
}
} // namespace
