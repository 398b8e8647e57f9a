// Negotiation across two address-translating routers through the listing
// master, on a simulated network: each router maps its inside endpoint to
// a public port and lets in only datagrams from endpoints its inside has
// sent to, as a masquerading router does. The master, the server's and
// the client's negotiations are the real ones.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Net/Listing/ListingMaster.h"
#include "Net/Listing/MasterProtocol.h"
#include "Net/Listing/NatNegotiation.h"

namespace
{
// Plays a whole negotiation in memory, with a queue of packets in place of sockets. Sends from
// either end go through Out onto `wire`; Run takes them off one by one, applies the routers'
// address rewriting and filtering, and hands them to the master or to the negotiation they are
// meant for. Advance moves the shared clock and ticks all three parties. A test that needs a
// listed server calls ListServer first. Some tests call Receive directly, which skips the routers
// and so checks the receiver's own rules.
IpAddress Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    IpAddress x;
    x.bytes[0] = a, x.bytes[1] = b, x.bytes[2] = c, x.bytes[3] = d;
    x.port = port;
    return x;
}

// Packs address and port into one map key, the port in the low 16 bits. The cast comes before the
// shift, so the upper address bits are not lost in 32-bit arithmetic.
uint64_t Key(const IpAddress& a) { return uint64_t(a.Host()) << 16 | a.port; }

// One fixed public endpoint serves every destination, so the endpoint the master sees is also the
// one the peer can reach. The filter compares address and port together: having sent to one port
// of a host does not let in another. Only the presence of a key in `contacted` counts, not its
// value.
struct Router
{
    IpAddress inside, outside;
    std::map<uint64_t, bool> contacted; // outside endpoints the inside sent to
};

struct Packet
{
    IpAddress from, to;
    std::string bytes;
};

// Both inside endpoints use port 3455 while the public ports differ from it and from each other,
// so a mix-up of private and public endpoints fails the comparisons.
const IpAddress kMaster = Addr(203, 0, 113, 1, 3470);
const IpAddress kClientInside = Addr(192, 168, 1, 10, 3455);
const IpAddress kClientOutside = Addr(198, 51, 100, 1, 40001);
const IpAddress kServerInside = Addr(10, 0, 0, 5, 3455);
const IpAddress kServerOutside = Addr(198, 51, 100, 2, 40002);

class Nat : public ::testing::Test
{
protected:
    // Ten minutes in milliseconds. The tests ask ChallengeFor with now / 60000, which is 10 here
    // and still 10 after an Advance of 2000.
    uint32_t now = 600000;
    Router clientRouter{kClientInside, kClientOutside, {}};
    Router serverRouter{kServerInside, kServerOutside, {}};
    std::deque<Packet> wire;
    std::vector<std::string> masterLines;
    std::vector<std::string> serverGot; // non-negotiation datagrams the server's game socket received
    std::vector<int> clientProgress, serverProgress;
    std::vector<std::pair<int, IpAddress>> clientDone, serverDone;
    bool masterDrops = false; // a master that negotiates nothing
    int natcookiesSent = 0;

    // The master has no router, so its packets enter the wire with its own address as the source.
    // Cookies are counted when sent, whether or not they get through to the server.
    ListingMaster master{ListingMaster::Settings{3000, "grimholdpc", false},
                         [this](const IpAddress& to, const uint8_t* b, int n) {
                             const std::string s(reinterpret_cast<const char*>(b), size_t(n));
                             natcookiesSent += s.rfind("\\natcookie\\", 0) == 0 ? 1 : 0;
                             wire.push_back({kMaster, to, s});
                         },
                         [this](const std::string& l) { masterLines.push_back(l); }};
    // Both ends send from their inside endpoint and know nothing of the public one; Run puts that
    // in. The second callback collects progress steps, the third the result together with the
    // peer's endpoint.
    NatNegotiation client{[this](const IpAddress& to, const uint8_t* b, int n) { Out(kClientInside, to, b, n); },
                          [this](int s) { clientProgress.push_back(s); },
                          [this](int r, const IpAddress& p) { clientDone.push_back({r, p}); }};
    NatNegotiation server{[this](const IpAddress& to, const uint8_t* b, int n) { Out(kServerInside, to, b, n); },
                          [this](int s) { serverProgress.push_back(s); },
                          [this](int r, const IpAddress& p) { serverDone.push_back({r, p}); }};

    std::vector<uint32_t> serverCookies;
    void SetUp() override
    {
        client.SetMaster(kMaster);
        server.SetMaster(kMaster);
        server.SetCookieHandler([this](uint32_t c) { serverCookies.push_back(c); });
    }

    // Only queues the packet. A reply sent from within a Receive therefore waits for its turn in
    // Run instead of calling into the other party recursively.
    void Out(const IpAddress& from, const IpAddress& to, const uint8_t* b, int n)
    {
        wire.push_back({from, to, std::string(reinterpret_cast<const char*>(b), size_t(n))});
    }
    // Carries everything on the wire through the routers until it is quiet.
    void Run()
    {
        // The guard stops an exchange that would never fall quiet after 1000 packets; whatever is
        // left stays on the wire.
        for (int guard = 0; !wire.empty() && guard < 1000; ++guard)
        {
            // Taken off the queue by value, since the receivers below append to the same queue and
            // the source address is rewritten on the way.
            Packet p = wire.front();
            wire.pop_front();
            for (Router* r : {&clientRouter, &serverRouter})
                if (p.from == r->inside)
                {
                    // The destination is noted before delivery, so an answer to this very packet
                    // already passes the router. It is noted even if the packet itself is dropped
                    // at the far side, which is what lets two ends open their routers for each
                    // other.
                    r->contacted[Key(p.to)] = true;
                    p.from = r->outside;
                }
            // The master can be reached by anyone, so no filter applies. With masterDrops set the
            // packet is lost here, after it has opened the sender's router.
            if (p.to == kMaster)
            {
                if (!masterDrops)
                    master.Receive(reinterpret_cast<const uint8_t*>(p.bytes.data()), int(p.bytes.size()), p.from,
                                   now);
                continue;
            }
            for (auto [r, side] : {std::pair{&clientRouter, &client}, std::pair{&serverRouter, &server}})
            {
                // The source is already the public one at this point. A packet from the client's
                // public endpoint thus reaches the server only after the server has itself sent to
                // that endpoint.
                if (p.to != r->outside || !r->contacted.count(Key(p.from)))
                    continue; // unsolicited: the router drops it
                const auto* b = reinterpret_cast<const uint8_t*>(p.bytes.data());
                // Receive has to stand first in the condition so that it runs for both sides. It
                // returns false for a datagram that is not part of a negotiation, and the server's
                // are kept as game traffic.
                if (!side->Receive(b, int(p.bytes.size()), p.from, now) && side == &server)
                    serverGot.push_back(p.bytes);
            }
        }
    }
    // Time moves in steps of 50 ms, rounded up: 120 gives three steps, or 150 ms. Run follows the
    // ticks, so what a tick sends is delivered within the same step.
    void Advance(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 50)
        {
            now += 50;
            master.Tick(now);
            client.Tick(now);
            server.Tick(now);
            Run();
        }
    }
    // The server reports from its game socket with its private endpoint
    // and answers the master's query back and its ask for the keys.
    void ListServer()
    {
        auto heartbeat = [&](const std::string& challenge) {
            std::string hb = "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openplaying\\gamever\\1.4"
                             "\\private\\" +
                             MasterProtocol::EndpointText(kServerInside);
            if (!challenge.empty())
                hb += "\\challenge\\" + challenge;
            Out(kServerInside, kMaster, reinterpret_cast<const uint8_t*>(hb.data()), int(hb.size()));
        };
        heartbeat("");
        Run();
        heartbeat(master.ChallengeFor(kServerOutside, now / 60000));
        // The query back arrives at the server's game socket as a reply.
        wire.clear();
        heartbeat(master.ChallengeFor(kServerOutside, now / 60000));
        std::deque<Packet> out;
        // Run would hand the master's queries to `server`, so this loop plays both the router and
        // the answering game server. It handles at most ten packets.
        for (int guard = 0; !wire.empty() && guard < 10; ++guard)
        {
            Packet p = wire.front();
            wire.pop_front();
            if (p.from == kServerInside)
            {
                serverRouter.contacted[Key(p.to)] = true;
                p.from = kServerOutside;
                master.Receive(reinterpret_cast<const uint8_t*>(p.bytes.data()), int(p.bytes.size()), p.from, now);
                continue;
            }
            ASSERT_EQ(kServerOutside, p.to) << "the query back goes to the game port's public mapping";
            ASSERT_TRUE(serverRouter.contacted.count(Key(p.from))) << "and passes the router as a reply";
            // The challenge query, then the ask for its keys (with that
            // challenge), which the master lists a server behind a router by.
            std::string answer(1, p.bytes[2]);
            // An answer starts with the query's type byte and repeats the four bytes that follow
            // it, which lets the master match the two.
            answer += p.bytes.substr(3, 4);
            if (p.bytes[2] == 0x09)
                answer += "1";
            // The explicit length keeps the NULs between the values: 4 + 4 + 10 + 4 + 2 + 2 + 1 =
            // 27, and the NUL appended below ends the last value. The literal is split because a
            // digit directly after \0 would be read as part of the octal escape, as in \01.
            if (p.bytes[2] == 0x00)
                answer += std::string("Far\0" "1.4\0" "DM_Sacred\0" "FFA\0" "0\0" "8\0" "0", 27);
            answer += '\0';
            Out(kServerInside, kMaster, reinterpret_cast<const uint8_t*>(answer.data()), int(answer.size()));
        }
        ASSERT_TRUE(master.IsListed(kServerOutside));
        IpAddress priv;
        ASSERT_TRUE(master.PrivateOf(kServerOutside, priv));
        EXPECT_EQ(kServerInside, priv);
        // The client's list entry says so, and tells the client its own
        // public address.
        const IpAddress asker = kClientOutside;
        const std::string ask = MasterProtocol::ListRequest("0badcafe", "grimholdpc", "1.4", 0,
                                                            master.ChallengeFor(asker, now / 60000));
        // Emptied so that the count below covers the list answer alone. The request goes straight
        // to the master and leaves the client's router untouched.
        wire.clear();
        master.Receive(reinterpret_cast<const uint8_t*>(ask.data()), int(ask.size()), asker, now);
        ASSERT_EQ(1u, wire.size());
        MasterProtocol::ListAnswer list;
        ASSERT_TRUE(MasterProtocol::ParseList(reinterpret_cast<const uint8_t*>(wire[0].bytes.data()),
                                              int(wire[0].bytes.size()), "0badcafe", list));
        wire.clear();
        ASSERT_EQ(1u, list.servers.size());
        EXPECT_EQ(kServerOutside, list.servers[0]);
        EXPECT_TRUE(list.behindRouter[0]);
        EXPECT_EQ(kServerInside, list.privateEndpoints[0]);
        EXPECT_EQ(kClientOutside, list.you);
    }
    // What the client's game socket sends to the server after the
    // negotiation: the server hears it only if the routers let it pass.
    bool DirectReachesServer(const IpAddress& to)
    {
        // Earlier traffic must not count, as the result is true only if exactly this one datagram
        // arrived unchanged. Sending it also opens the client's router towards `to`.
        serverGot.clear();
        const std::string get = "\xFF\xFF\xFF\xFF\x01getchallenge";
        Out(kClientInside, to, reinterpret_cast<const uint8_t*>(get.data()), int(get.size()));
        Run();
        return serverGot.size() == 1 && serverGot[0] == get;
    }
};

TEST_F(Nat, TheClientReachesAServerBehindAnotherRouterOnlyThroughTheNegotiation)
{
    ListServer();
    // After this attempt the client's router lets the server's public endpoint in, so from here on
    // only the server's router stands in the way.
    EXPECT_FALSE(DirectReachesServer(kServerOutside)) << "the server's router drops an unsolicited datagram";

    ASSERT_TRUE(client.StartClient(kServerOutside, 0x1234abcd, now));
    Run();
    Advance(2000);
    ASSERT_EQ(1u, clientDone.size());
    // Result 0 is success and comes with the peer's public endpoint, not its private one.
    EXPECT_EQ(0, clientDone[0].first);
    EXPECT_EQ(kServerOutside, clientDone[0].second);
    ASSERT_EQ(1u, serverDone.size());
    EXPECT_EQ(0, serverDone[0].first);
    EXPECT_EQ(kClientOutside, serverDone[0].second);
    EXPECT_EQ((std::vector<int>{1, 2}), clientProgress);
    EXPECT_EQ((std::vector<int>{1, 2}), serverProgress);
    EXPECT_EQ((std::vector<uint32_t>{0x1234abcdu}), serverCookies) << "the client's cookie reached the server";
    EXPECT_EQ(0, master.Negotiations());
    EXPECT_TRUE(DirectReachesServer(clientDone[0].second)) << "the connect goes out from the same socket";
}

TEST_F(Nat, AMasterThatDoesNotNegotiateLeavesTheServerUnreachableAndTheClientFailsInItsBound)
{
    ListServer();
    // Set after the listing, so that the failure comes from the master's silence and not from a
    // missing entry, which would give result 1 instead of 2.
    masterDrops = true;
    ASSERT_TRUE(client.StartClient(kServerOutside, 0x1234abcd, now));
    // Stops 500 ms short of the limit; the next Advance of 1000 ends 500 ms beyond it, so the
    // failure has to fall between the two.
    Advance(NatNegotiation::kLifeMs - 500);
    EXPECT_TRUE(clientDone.empty()) << "still negotiating";
    EXPECT_TRUE(client.ClientActive());
    Advance(1000);
    ASSERT_EQ(1u, clientDone.size());
    EXPECT_EQ(2, clientDone[0].first);
    EXPECT_FALSE(client.ClientActive());
    EXPECT_FALSE(DirectReachesServer(kServerOutside));
}

TEST_F(Nat, AServerTheMasterDoesNotListFailsAsNotRegistered)
{
    ASSERT_TRUE(client.StartClient(kServerOutside, 7, now));
    // The clock does not move in this test, so the failure must come from the master's answer and
    // not from the time limit.
    Run();
    ASSERT_EQ(1u, clientDone.size());
    EXPECT_EQ(1, clientDone[0].first);
    EXPECT_EQ(0, natcookiesSent);
}

TEST_F(Nat, ACookieServesOneNegotiationAndAReplayDoesNothing)
{
    ListServer();
    ASSERT_TRUE(client.StartClient(kServerOutside, 0xfeedbeef, now));
    Run();
    Advance(2000);
    ASSERT_EQ(1u, clientDone.size());
    ASSERT_EQ(0, clientDone[0].first);
    ASSERT_EQ(1, natcookiesSent);
    // The same cookie asked again from the client's public endpoint, with
    // its right challenge (as a replay of its request would be).
    const std::string req = MasterProtocol::NatRequest("00000001", "feedbeef", kServerOutside,
                                                       master.ChallengeFor(kClientOutside, now / 60000));
    // Delivered as if from the client's public endpoint. The cookie is the same value in eight hex
    // digits, and only the request's first field is new.
    master.Receive(reinterpret_cast<const uint8_t*>(req.data()), int(req.size()), kClientOutside, now);
    Run();
    EXPECT_EQ(1, natcookiesSent) << "the replayed cookie reached the server again";
    // The server takes a cookie once even if a master sent it again.
    const std::string again = "\\natcookie\\feedbeef";
    // Receive still returns true for the repeated cookie: it is taken as negotiation traffic and
    // kept from the game, yet starts nothing.
    EXPECT_TRUE(server.Receive(reinterpret_cast<const uint8_t*>(again.data()), int(again.size()), kMaster, now));
    Advance(500);
    EXPECT_EQ(1u, serverDone.size());
    EXPECT_EQ(1u, serverCookies.size());
    EXPECT_EQ((std::vector<int>{1, 2}), serverProgress);
}

TEST_F(Nat, OnlyTheMasterAndThePeerAreBelieved)
{
    ListServer();
    const IpAddress stranger = Addr(203, 0, 113, 66, 3470);
    // The request stays on the wire until the Advance below, so all the forged datagrams arrive
    // while the negotiation is still open.
    ASSERT_TRUE(client.StartClient(kServerOutside, 0x01020304, now));
    // A forged answer from another address than the master.
    const std::string fakePeer = "\\natpeer\\01020304\\" + MasterProtocol::EndpointText(stranger);
    // Handed over directly, since the router would have dropped it before the client's own check
    // of the sender. The stranger uses the master's port, so only the address tells them apart.
    EXPECT_TRUE(client.Receive(reinterpret_cast<const uint8_t*>(fakePeer.data()), int(fakePeer.size()), stranger, now));
    const std::string fakeFail = "\\natfail\\00000000\\01020304";
    client.Receive(reinterpret_cast<const uint8_t*>(fakeFail.data()), int(fakeFail.size()), stranger, now);
    const std::string fakeCookie = "\\natcookie\\01020304";
    server.Receive(reinterpret_cast<const uint8_t*>(fakeCookie.data()), int(fakeCookie.size()), stranger, now);
    EXPECT_TRUE(clientDone.empty());
    EXPECT_TRUE(serverProgress.empty());
    // Even from the master, a peer other than the server the client named.
    const std::string wrongPeer = "\\natpeer\\01020304\\" + MasterProtocol::EndpointText(stranger);
    // The text is the one refused above, now with the right sender, so what must stop it is the
    // comparison with the server given to StartClient.
    client.Receive(reinterpret_cast<const uint8_t*>(wrongPeer.data()), int(wrongPeer.size()), kMaster, now);
    // A punch from anyone but the peer.
    const std::string punch = "\\natpunch\\01020304";
    client.Receive(reinterpret_cast<const uint8_t*>(punch.data()), int(punch.size()), stranger, now);
    EXPECT_TRUE(clientDone.empty());
    // The real negotiation still completes.
    Advance(2000);
    ASSERT_EQ(1u, clientDone.size());
    EXPECT_EQ(0, clientDone[0].first);
    EXPECT_EQ(kServerOutside, clientDone[0].second);
}

TEST_F(Nat, TheMasterTakesTheServersAnswerOnlyFromItsListedEndpointAndWithinTheCookiesLife)
{
    ListServer();
    const std::string req0 = MasterProtocol::NatRequest("0000000a", "0000abcd", kServerOutside,
                                                        master.ChallengeFor(kClientOutside, now / 60000));
    wire.clear();
    master.Receive(reinterpret_cast<const uint8_t*>(req0.data()), int(req0.size()), kClientOutside, now);
    ASSERT_EQ(2u, wire.size()) << "the cookie to the server and the acknowledgement";
    EXPECT_EQ(kServerOutside, wire[0].to);
    EXPECT_EQ("\\natcookie\\0000abcd", wire[0].bytes);
    EXPECT_EQ(kClientOutside, wire[1].to);
    // The answer to the asker must not be longer than its request, so a request with a false
    // source cannot be used to multiply traffic.
    EXPECT_LE(wire[1].bytes.size(), req0.size());
    wire.clear();
    const std::string neg = "\\natneg\\0000abcd";
    // The same address with another port than the listed 40002: the master has to compare the
    // whole endpoint.
    IpAddress otherPort = kServerOutside;
    otherPort.port = 40003;
    master.Receive(reinterpret_cast<const uint8_t*>(neg.data()), int(neg.size()), otherPort, now);
    EXPECT_TRUE(wire.empty());
    // The clock moves without a Tick, so Receive itself has to notice the cookie's age. The sender
    // is the listed one this time.
    now += ListingMaster::kNatLifeMs + 1;
    master.Receive(reinterpret_cast<const uint8_t*>(neg.data()), int(neg.size()), kServerOutside, now);
    EXPECT_TRUE(wire.empty()) << "an expired cookie";
}

TEST_F(Nat, WithoutItsChallengeTheClientGetsOnlyAShorterChallengeAnswer)
{
    ListServer();
    wire.clear();
    // One-digit parts give the shortest possible endpoint text, nine characters, which makes the
    // size comparison below a strict one.
    const std::string req = MasterProtocol::NatRequest("0000000b", "0000abce", Addr(1, 1, 1, 1, 1), "");
    master.Receive(reinterpret_cast<const uint8_t*>(req.data()), int(req.size()), kClientOutside, now);
    ASSERT_EQ(1u, wire.size());
    EXPECT_EQ(0u, wire[0].bytes.rfind("\\challenge\\", 0));
    EXPECT_LE(wire[0].bytes.size(), req.size());
    EXPECT_EQ(0, natcookiesSent);
}

TEST(NatEndpoint, OnlyAPlainDottedAddressAndPortParse)
{
    struct Case
    {
        const char* text;
        // Ports run from 1 to 65535. Leading zeros, missing parts and trailing characters are
        // refused.
        bool ok;
    } cases[] = {{"1.2.3.4:5", true},     {"255.255.255.255:65535", true}, {"0.0.0.0:1", true},
                 {"1.2.3.4:0", false},    {"1.2.3.4:65536", false},        {"256.1.1.1:1", false},
                 {"01.2.3.4:5", false},   {"1.2.3:5", false},              {"1.2.3.4", false},
                 {"1.2.3.4:5x", false},   {"", false},                     {"1.2.3.4:-5", false},
                 {"1.2.3.4:999999", false}};
    for (const auto& c : cases)
    {
        IpAddress a;
        EXPECT_EQ(c.ok, MasterProtocol::ParseEndpoint(c.text, a)) << c.text;
        if (c.ok)
        {
            // Formatting the parsed endpoint must give back the same text, so each accepted case
            // here has a single spelling.
            EXPECT_EQ(c.text, MasterProtocol::EndpointText(a));
        }
    }
}
} // namespace
