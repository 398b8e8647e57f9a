// The watcher's join through a directory: a stand-in directory on a UDP
// socket of the test answers the watcher's queries.

#include <algorithm>
#include <map>

#include "Net/IWTV/IWTVDirectory.h"
#include "Net/IWTVRelay.h"
#include "Net/Relay/RelayFixture.h"

using namespace relaytest;

namespace
{
// Owns its socket and closes it when destroyed, so it is passed by pointer or reference; a copy
// would close the same socket twice. Binding to port 0 lets the system pick a free port, which the
// constructor reads back for the tests.
struct Directory
{
    int socket = -1;
    uint16_t port = 0;
    // On every address: it also hears what goes to other loopback hosts.
    explicit Directory(const char* address = "127.0.0.1") : socket(SocketsUdpOpen(address, 0))
    {
        Ipv4Bytes b{};
        SocketsBoundAddress(socket, b, port);
    }
    ~Directory() { SocketsClose(socket); }
    // Every datagram waiting: parsed, with its sender.
    std::vector<std::pair<DirectoryDatagram, IpAddress>> Take()
    {
        std::vector<std::pair<DirectoryDatagram, IpAddress>> out;
        uint8_t b[1500];
        for (;;)
        {
            int n = 0;
            Ipv4Bytes from{};
            uint16_t port = 0;
            if (SocketsReceive(socket, b, sizeof(b), n, from, port) != SocketOk)
                return out;
            DirectoryDatagram d;
            // The stand-in also reads what only directories read.
            d.type = b[0];
            // Of a ping only the second byte is kept, the number of the probe pass. The parser's
            // result is ignored for the others, as the tests judge the type and fields themselves.
            if (d.type == DirPing && n >= 2)
                d.pingByte = b[1];
            else if (d.type != DirPing)
                ParseDirectoryDatagram(b, n, d);
            IpAddress a;
            std::memcpy(a.bytes, from.data(), 4);
            a.port = port;
            out.emplace_back(d, a);
        }
    }
    void Send(const UdpMessage& m, const IpAddress& to)
    {
        Ipv4Bytes b{};
        std::memcpy(b.data(), to.bytes, 4);
        SocketsSend(socket, m.GetBuffer(), m.GetSize(), b, to.port);
    }
};

class RelayJoin : public RelayTestBase
{
protected:
    void SetUp() override
    {
        RelayTestBase::SetUp();
        watcher = std::make_unique<IWTVRelay>(IWTVRelay::RoleWatcher, 20, 2000);
        ASSERT_TRUE(watcher->Join(String::Sprintf("127.0.0.1:%d", int(directory.port)).AsChar(), "", "127.0.0.1"));
    }
    // The watcher goes before the base puts the real clock back. The directory is a member and
    // still open then, so it can take a last report.
    void TearDown() override
    {
        watcher.reset();
        RelayTestBase::TearDown();
    }
    // Ticks the watcher (1 ms a pass) until the directory has datagrams.
    std::vector<std::pair<DirectoryDatagram, IpAddress>> Await(int passes = 20000)
    {
        std::vector<std::pair<DirectoryDatagram, IpAddress>> got;
        // The passes are a minimum: Until keeps ticking for up to 10 s of real time, moving the
        // test clock by 1 ms each time. It stops after the first tick that brings a datagram.
        Until([&] { Now() += 1; watcher->Tick(); auto d = directory.Take(); got.insert(got.end(), d.begin(), d.end()); },
              [&] { return !got.empty(); }, passes);
        return got;
    }
    // The watcher's query, awaited.
    std::pair<DirectoryDatagram, IpAddress> Query()
    {
        // A missing query shows as type 255 and gives an empty pair, so that no element of an
        // empty vector is read. Tests need both parts for an answer: the nonce to echo and the
        // watcher's address.
        auto got = Await();
        EXPECT_EQ(1u, got.size());
        EXPECT_EQ(DirQuery, got.empty() ? 255 : got[0].first.type);
        return got.empty() ? std::pair<DirectoryDatagram, IpAddress>() : got[0];
    }
    Directory directory;
    std::unique_ptr<IWTVRelay> watcher;
};

TEST_F(RelayJoin, AListOf25IsProbedInPassesOf10And10And5TenSecondsApart)
{
    auto [query, from] = Query();
    EXPECT_EQ(0, query.counter);
    // The candidates are other loopback hosts that never answer; their
    // pings reach a stand-in listening on every address.
    Directory hosts("");
    std::vector<DirectoryCandidate> list(25);
    for (size_t i = 0; i < list.size(); ++i)
    {
        list[i].address = Loopback(uint16_t(40000 + i));
        list[i].address.bytes[3] = uint8_t(10 + i);
        list[i].pingPort = hosts.port;
    }
    directory.Send(*MakeList(list, query.nonce), from);
    const uint32_t start = Now();
    std::map<int, std::pair<int, uint32_t>> passes; // pass: pings, time of the first
    std::vector<DirectoryDatagram> toDirectory;
    // The ping byte is the key: the first ping of a pass fixes its time, the others only raise its
    // count. The loop ends at the next query, after about 30 s of test time, well within 100000
    // passes of 1 ms.
    Until([&] {
            Now() += 1;
            watcher->Tick();
            for (auto& [d, a] : hosts.Take())
                if (d.type == DirPing && !passes.count(d.pingByte))
                    passes[d.pingByte] = {1, Now() - start};
                else if (d.type == DirPing)
                    ++passes[d.pingByte].first;
            for (auto& [d, a] : directory.Take())
                toDirectory.push_back(d);
        },
        [&] { return !toDirectory.empty() && toDirectory.back().type == DirQuery; }, 100000);
    ASSERT_EQ(3u, passes.size());
    EXPECT_EQ(10, passes[0].first);
    EXPECT_EQ(10, passes[1].first);
    EXPECT_EQ(5, passes[2].first);
    // 10 s apart (the watcher's checks run once a tick, here 1 ms).
    EXPECT_NEAR(10000, int(passes[1].second - passes[0].second), 2);
    EXPECT_NEAR(10000, int(passes[2].second - passes[1].second), 2);
    // Each check after a pass told the directory who did not answer; with
    // none left, the next query counts the candidates tried.
    ASSERT_EQ(4u, toDirectory.size());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(DirUnreachable, toDirectory[size_t(i)].type);
    EXPECT_EQ(25, toDirectory[3].counter);
}

TEST_F(RelayJoin, APassPingsItsTenCandidatesAndAnsweringOnesAreConnectedTo)
{
    auto [query, from] = Query();
    std::vector<DirectoryCandidate> list(12);
    for (auto& c : list)
    {
        c.address = Loopback(1); // nothing listens: the connect fails
        c.pingPort = directory.port;
    }
    directory.Send(*MakeList(list, query.nonce), from);
    // Await returns after the first tick that brings datagrams, so ten pings here also mean that
    // one tick sends the whole pass.
    auto pings = Await();
    EXPECT_EQ(10u, pings.size());
    for (auto& [d, a] : pings)
    {
        EXPECT_EQ(DirPing, d.type);
        EXPECT_EQ(0, d.pingByte);
    }
    // The flag true makes this a pong, here for pass 0. The clock then jumps past the 10 s of the
    // pass, after which the watcher goes on to connect, step 4.
    directory.Send(*MakePing(0, true), pings[0].second);
    Now() += 10001;
    Until([&] { watcher->Tick(); }, [&] { return watcher->joinStep == 4; }, 1000);
    EXPECT_EQ(4, watcher->joinStep);
    // The connect fails (nothing listens there): with no responder left the
    // probe starts again, and the directory hears that the host it tried
    // cannot be reached.
    std::vector<DirectoryDatagram> told;
    Until([&] { Now() += 1; watcher->Tick(); for (auto& [d, a] : directory.Take()) told.push_back(d); },
          [&] { return !told.empty(); });
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(DirUnreachable, told[0].type);
    // All twelve are named, even the two beyond the first ten that were not pinged, because they
    // share the host that failed.
    ASSERT_EQ(list.size(), told[0].hosts.size()) << "every candidate of that host";
    for (const IpAddress& h : told[0].hosts)
        EXPECT_TRUE(h.SameHost(Loopback(0)));
}

TEST_F(RelayJoin, OnlyAnswersFromTheJoinAddressEchoingTheNonceAreObeyed)
{
    auto [query, from] = Query();
    Directory elsewhere;
    std::vector<DirectoryCandidate> list(1);
    list[0].address = Loopback(1);
    list[0].pingPort = elsewhere.port;
    struct Case
    {
        const char* name;
        Directory* sender;
        uint64_t nonce;
    } const cases[] = {{"another address", &elsewhere, query.nonce}, {"another nonce", &directory, query.nonce + 1}};
    // Each case is wrong in one point only. An obeyed list would move the join on and an obeyed
    // error would end it at step 0, so staying at 2 shows both were ignored. The 50 ms stay far
    // below the 10 s resend.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.sender->Send(*MakeList(list, c.nonce), from);
        c.sender->Send(*MakeError("go away", c.nonce), from);
        for (int i = 0; i < 50; ++i)
        {
            Now() += 1;
            watcher->Tick();
        }
        EXPECT_EQ(2, watcher->joinStep);
    }
    directory.Send(*MakeError("go away", query.nonce), from);
    Until([&] { Now() += 1; watcher->Tick(); }, [&] { return watcher->joinStep == 0; });
    EXPECT_EQ(0, watcher->joinStep);
    EXPECT_STREQ("IWTV Error: go away\n", watcher->lastError.AsChar());
}

TEST_F(RelayJoin, TheQueryIsSentThreeTimesMoreTenSecondsApartThenTheJoinStops)
{
    Query();
    // Query() has taken the first query, so four go out in all. Each jump passes the 10 s wait by
    // 1 ms; after the fourth wait the join ends at step 0 without a fifth query.
    for (int resend = 0; resend < 3; ++resend)
    {
        Now() += 10001;
        auto got = Await(10);
        ASSERT_EQ(1u, got.size()) << resend;
        EXPECT_EQ(DirQuery, got[0].first.type);
    }
    Now() += 10001;
    watcher->Tick();
    Now() += 1;
    watcher->Tick();
    EXPECT_EQ(0, watcher->joinStep);
    EXPECT_TRUE(directory.Take().empty());
}

TEST_F(RelayJoin, AtMostThreeRedirectsAJoin)
{
    for (int i = 0; i <= 3; ++i)
    {
        auto [query, from] = Query();
        directory.Send(*MakeRedirect(Loopback(directory.port), query.nonce), from);
    }
    Until([&] { Now() += 1; watcher->Tick(); }, [&] { return watcher->joinStep == 0; });
    EXPECT_EQ(0, watcher->joinStep);
    EXPECT_STREQ("IWTV Error: too many redirects\n", watcher->lastError.AsChar());
}

// A watcher relaying from a hosted game it found through the stand-in: it
// reports its status once connected, and then, by how relaying ends, that
// its upstream is gone or that it leaves.
TEST_F(RelayJoin, ARelayingWatcherReportsItsStatusAndHowItStopsRelaying)
{
    struct Case
    {
        const char* name;
        uint8_t report;
        // A plain function pointer, so the lambdas cannot capture: the directory's port comes as
        // an argument, and the owning pointers come by reference so that a case can destroy what
        // they hold.
        void (*end)(std::unique_ptr<IWTVRelay>& watcher, std::unique_ptr<IWTVRelay>& server, uint16_t directoryPort);
    } const cases[] = {
        {"the server goes", DirGone, [](auto&, auto& server, uint16_t) { server.reset(); }},
        {"a new join", DirLeaving,
         [](auto& watcher, auto&, uint16_t port) {
             watcher->Join(String::Sprintf("127.0.0.1:%d", int(port)).AsChar(), "", "127.0.0.1");
         }},
        {"the watcher is destroyed", DirLeaving, [](auto& watcher, auto&, uint16_t) { watcher.reset(); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto server = std::make_unique<IWTVRelay>(IWTVRelay::RoleHostedGame, 20, 2000);
        server->listeningPort = 0;
        server->directoryPort = 0;
        server->interfaceAddress = String("127.0.0.1");
        server->Tick();
        ASSERT_NE(0, server->ServingPort());
        if (!watcher)
            watcher = std::make_unique<IWTVRelay>(IWTVRelay::RoleWatcher, 20, 2000);
        ASSERT_TRUE(watcher->Join(String::Sprintf("127.0.0.1:%d", int(directory.port)).AsChar(), "", "127.0.0.1"));
        auto [query, from] = Query();
        std::vector<DirectoryCandidate> list(1);
        list[0].address = Loopback(server->ServingPort());
        list[0].pingPort = server->DirectoryServingPort();
        directory.Send(*MakeList(list, query.nonce), from);
        std::vector<DirectoryDatagram> reports;
        auto tick = [&] {
            // Both ends run on this one thread and clock. At 10 ms a tick, 5000 passes cover 50 s,
            // enough for a 10 s probe pass.
            Now() += 10;
            server->Tick();
            watcher->Tick();
            for (auto& [d, a] : directory.Take())
                reports.push_back(d);
        };
        ASSERT_TRUE(Until(tick, [&] { return !reports.empty() && reports.back().type == DirStatus; }, 5000));
        ASSERT_EQ(IWTVRelay::Relaying, watcher->state);
        const DirectoryDatagram status = reports.back();
        EXPECT_EQ(Loopback(server->ServingPort()), status.address) << "its upstream";
        EXPECT_EQ(0, status.freeSlots);
        EXPECT_EQ(from.port, status.proxyPort);
        EXPECT_EQ(watcher->Upstream()->ownAddress.port, status.relayPort);
        // Copied now, because c.end takes the upstream away and in the last case the watcher as
        // well.
        const IpAddress own = watcher->Upstream()->ownAddress;
        // Once only while the slots stay the same.
        for (int i = 0; i < 20; ++i)
            tick();
        EXPECT_EQ(1, std::count_if(reports.begin(), reports.end(), [](auto& d) { return d.type == DirStatus; }));
        reports.clear();
        c.end(watcher, server, directory.port);
        Until(
            [&] {
                Now() += 10;
                if (watcher)
                    watcher->Tick();
                for (auto& [d, a] : directory.Take())
                    reports.push_back(d);
            },
            [&] { return !reports.empty(); }, 5000);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(c.report, reports[0].type);
        if (c.report == DirGone)
            EXPECT_EQ(own, reports[0].address) << "its own end";
        else
            EXPECT_EQ(own.port, reports[0].relayPort);
        server.reset();
        // Empties the socket, since the next case's Query expects exactly one datagram.
        directory.Take();
    }
}

TEST(RelayDirectoryDatagrams, MalformedDatagramsAreRefused)
{
    auto list = MakeList(std::vector<DirectoryCandidate>(3), 7);
    std::vector<uint8_t> ok(list->GetBuffer(), list->GetBuffer() + list->GetSize());
    DirectoryDatagram d;
    // The unchanged list has to parse first, so that the refusals of its damaged copies come from
    // the damage alone.
    ASSERT_TRUE(ParseDirectoryDatagram(ok.data(), int(ok.size()), d));
    EXPECT_EQ(3u, d.list.size());
    EXPECT_EQ(7u, d.nonce);
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> tooMany = ok;
    tooMany[1] = 4; // four entries claimed in the room of three
    // The count is 16 bits, low byte first, at offset 1. The parser has to hold it against the
    // datagram's size before it reads that many entries.
    std::vector<uint8_t> huge = ok;
    huge[1] = 0xFF;
    huge[2] = 0xFF;
    const Case cases[] = {
        {"empty", {}},
        {"count beyond its size", tooMany},
        {"a count of 65535", huge},
        {"list cut short", std::vector<uint8_t>(ok.begin(), ok.end() - 1)},
        {"unterminated error", {DirError, 'a', 'b'}},
        {"status", {DirStatus, 1, 2, 3}},
        {"redirect cut short", {DirRedirect, 127, 0, 0, 1, 5}},
    };
    // For the empty case data() may be null with size 0, so the size has to be checked before the
    // type byte is read.
    for (const Case& c : cases)
        EXPECT_FALSE(ParseDirectoryDatagram(c.bytes.data(), int(c.bytes.size()), d)) << c.name;
}

TEST(RelayDirectoryDatagrams, AHostedGamesDirectoryListsItselfAndAnswersPings)
{
    // Port 0 lets the system choose the directory's port, which has to come back as the entry's
    // ping port, while 3459 becomes the port of its address. Answer is called directly, without
    // sending datagrams.
    IWTVDirectoryResponder r("127.0.0.1", 0, 3459);
    ASSERT_TRUE(r.Ok());
    auto q = MakeQuery(0, 0x1122334455667788ull);
    auto a = r.Answer(reinterpret_cast<const uint8_t*>(q->GetBuffer()), q->GetSize());
    ASSERT_TRUE(a);
    DirectoryDatagram d;
    ASSERT_TRUE(ParseDirectoryDatagram(reinterpret_cast<const uint8_t*>(a->GetBuffer()), a->GetSize(), d));
    EXPECT_EQ(DirList, d.type);
    EXPECT_EQ(0x1122334455667788ull, d.nonce);
    ASSERT_EQ(1u, d.list.size());
    EXPECT_EQ(Loopback(3459), d.list[0].address);
    EXPECT_EQ(r.Port(), d.list[0].pingPort);
    auto p = MakePing(4, false);
    auto pong = r.Answer(reinterpret_cast<const uint8_t*>(p->GetBuffer()), p->GetSize());
    ASSERT_TRUE(pong);
    EXPECT_EQ((std::vector<uint8_t>{DirPong, 4}), std::vector<uint8_t>(pong->GetBuffer(), pong->GetBuffer() + 2));
    // Reports are read and left unanswered.
    std::unique_ptr<UdpMessage> reports[] = {MakeStatus(5, 6, 0, Loopback(3459)), MakeGone(Loopback(40000)),
                                             MakeLeaving(40000), MakeUnreachable({Loopback(0), Loopback(0)})};
    for (const auto& m : reports)
    {
        SCOPED_TRACE(int(m->GetBuffer()[0]));
        const auto* bytes = reinterpret_cast<const uint8_t*>(m->GetBuffer());
        ASSERT_TRUE(ParseDirectoryDatagram(bytes, m->GetSize(), d));
        EXPECT_FALSE(r.Answer(bytes, m->GetSize()));
    }
    // Here d still holds the last report parsed, the unreachable one with its two hosts, so this
    // check depends on that report staying last in the array.
    EXPECT_EQ(2u, d.hosts.size());
}
} // namespace
