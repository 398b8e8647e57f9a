// The listing master's state on datagrams handed to it (no sockets): the
// heartbeat's challenge, the query back, the time-out, the list with its
// filter, pages and budgets, the availability states; and the browser's
// side of the list.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Net/Listing/ListingMaster.h"
#include "Net/Listing/MasterProtocol.h"
#include "Net/Listing/MasterReporter.h"
#include "Net/Listing/OnlineServices.h"
#include "Net/Listing/ServerQuery.h"
#include "Platform/Sockets/PlatformSockets.h"

namespace
{
IpAddress Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    IpAddress x;
    x.bytes[0] = a, x.bytes[1] = b, x.bytes[2] = c, x.bytes[3] = d;
    x.port = port;
    return x;
}

struct Sent
{
    IpAddress to;
    std::string bytes;
};

class Master : public ::testing::Test
{
protected:
    std::vector<Sent> sent;
    std::vector<std::string> lines;
    uint32_t now = 600000;
    ListingMaster master{ListingMaster::Settings{3000, "grimholdpc", false},
                         [this](const IpAddress& to, const uint8_t* b, int n) {
                             sent.push_back({to, std::string(reinterpret_cast<const char*>(b), size_t(n))});
                         },
                         [this](const std::string& l) { lines.push_back(l); }};

    std::vector<Sent> Send(const std::string& text, const IpAddress& from)
    {
        sent.clear();
        master.Receive(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), from, now);
        return sent;
    }
    std::string Challenge(const IpAddress& from) { return master.ChallengeFor(from, now / 60000); }
    std::string Heartbeat(uint16_t port, const IpAddress& from, const char* version = "1.4",
                          const char* state = "openplaying", const char* game = "grimholdpc")
    {
        return "\\heartbeat\\" + std::to_string(port) + "\\gamename\\" + game + "\\statechanged\\" + state +
               "\\gamever\\" + version + "\\challenge\\" + Challenge(from);
    }
    // A server at `host` that reports from its game port and answers the
    // query back there.
    void Report(const IpAddress& host, uint16_t gamePort, const char* version = "1.4")
    {
        IpAddress game = host;
        game.port = gamePort;
        const auto out = Send(Heartbeat(gamePort, game, version), game);
        ASSERT_EQ(1u, out.size()) << "the query back";
        ASSERT_EQ(game, out[0].to);
        ASSERT_EQ(7u, out[0].bytes.size());
        std::string answer = "\x09" + out[0].bytes.substr(3, 4) + "12345678";
        answer += '\0';
        Send(answer, game);
        ASSERT_TRUE(master.IsListed(game));
    }
    MasterProtocol::ListAnswer List(const IpAddress& client, const std::string& version, int from = 0)
    {
        const std::string ask = MasterProtocol::ListRequest("0badcafe", "grimholdpc", version, from, Challenge(client));
        const auto out = Send(ask, client);
        MasterProtocol::ListAnswer a;
        EXPECT_EQ(1u, out.size());
        if (out.size() == 1)
        {
            EXPECT_TRUE(MasterProtocol::ParseList(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                                  int(out[0].bytes.size()), "0badcafe", a));
        }
        return a;
    }
};
} // namespace

TEST_F(Master, AServerIsListedOnceItsGamePortAnswersAndForgottenWhenItFallsSilent)
{
    const IpAddress reporter = Addr(10, 0, 0, 5, 3455);
    // The first heartbeat has no challenge: the answer is the challenge,
    // no longer than the heartbeat.
    const std::string first = "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openplaying";
    auto out = Send(first, reporter);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(reporter, out[0].to);
    EXPECT_EQ("\\challenge\\" + Challenge(reporter), out[0].bytes);
    EXPECT_LE(out[0].bytes.size(), first.size());
    EXPECT_EQ(0, master.Known()) << "nothing is kept for an address that has not echoed its challenge";
    Report(reporter, 3455);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Listed 10.0.0.5:3455 (grimholdpc 1.4)", lines[0]);

    const IpAddress client = Addr(192, 168, 7, 9, 50000);
    MasterProtocol::ListAnswer a = List(client, "1.4");
    ASSERT_EQ(1u, a.servers.size());
    EXPECT_EQ(Addr(10, 0, 0, 5, 3455), a.servers[0]);
    EXPECT_EQ(client, a.you) << "the asker learns its own public address";

    // Queried every third of the time-out; answers keep it, silence
    // forgets it once the time-out has passed.
    sent.clear();
    now += 1000;
    master.Tick(now);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(Addr(10, 0, 0, 5, 3455), sent[0].to);
    for (int i = 0; i < 2; ++i)
    {
        now += 1000;
        master.Tick(now);
    }
    EXPECT_TRUE(master.IsListed(Addr(10, 0, 0, 5, 3455))) << "3 s without an answer is the time-out, not past it";
    now += 1;
    master.Tick(now);
    EXPECT_FALSE(master.IsListed(Addr(10, 0, 0, 5, 3455)));
    EXPECT_EQ("Forgot 10.0.0.5:3455: no answer", lines.back());
    EXPECT_TRUE(List(client, "1.4").servers.empty());
}

TEST_F(Master, AHeartbeatWhoseGamePortDoesNotAnswerIsNeverListed)
{
    const IpAddress reporter = Addr(10, 0, 0, 6, 3455);
    // A wrong challenge: only a fresh one comes back, nothing is queried.
    auto out = Send("\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\x\\challenge\\0123456789abcdef", reporter);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0u, out[0].bytes.find("\\challenge\\"));
    EXPECT_EQ(0, master.Known());
    out = Send(Heartbeat(3455, reporter), reporter);
    ASSERT_EQ(1u, out.size());
    const std::string id = out[0].bytes.substr(3, 4);
    struct Case
    {
        const char* what;
        IpAddress from;
        std::string answer;
    };
    const Case answers[] = {
        {"from another port", Addr(10, 0, 0, 6, 3456), std::string("\x09") + id + std::string("123\0", 4)},
        {"from another address", Addr(10, 0, 0, 7, 3455), std::string("\x09") + id + std::string("123\0", 4)},
        {"with another id", Addr(10, 0, 0, 6, 3455), std::string("\x09wxyz123\0", 9)},
        {"without its end", Addr(10, 0, 0, 6, 3455), std::string("\x09") + id + "123"},
        {"with letters", Addr(10, 0, 0, 6, 3455), std::string("\x09") + id + std::string("12a\0", 4)},
    };
    for (const Case& c : answers)
    {
        Send(c.answer, c.from);
        EXPECT_FALSE(master.IsListed(Addr(10, 0, 0, 6, 3455))) << c.what;
    }
    for (int i = 0; i < 4; ++i)
    {
        now += 1000;
        master.Tick(now);
    }
    EXPECT_EQ(0, master.Known());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Not listed 10.0.0.6:3455: its game port did not answer", lines.back());
}

// A server behind a router: the master lists it once its game port gave
// the keys a browser shows, and hands them to a browser that asks with its
// challenge; what is not such an answer lists nothing.
TEST_F(Master, AServerBehindARouterIsListedWithItsKeysAndTheMasterHandsThemOn)
{
    // The router's mapping of the game port sends the heartbeats.
    const IpAddress server = Addr(198, 51, 100, 2, 40002);
    auto out = Send(Heartbeat(3455, server) + "\\private\\10.0.0.5:3455", server);
    ASSERT_EQ(1u, out.size());
    ASSERT_EQ(server, out[0].to);
    const std::string id = out[0].bytes.substr(3, 4);
    // Its query back answers: the keys are asked with its challenge
    // (12345678 = 00 BC 61 4E), the seven keys' numbers, no players or teams.
    out = Send("\x09" + id + std::string("12345678\0", 9), server);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(server, out[0].to);
    EXPECT_EQ(std::string("\xFE\xFD\x00", 3) + id + std::string("\x00\xBC\x61\x4E\x07\x01\x03\x05\x06\x08\x0A\x13\x00\x00", 14),
              out[0].bytes);
    EXPECT_FALSE(master.IsListed(server)) << "not before its keys came";
    const IpAddress client = Addr(203, 0, 113, 9, 50000);
    EXPECT_TRUE(List(client, "1.4").servers.empty());

    auto values = [&](const std::string& ident, const std::string& name, int count) {
        std::string a(1, '\0');
        a += ident;
        const std::string v[] = {name, "1.4", "DM_Sacred", "Free For All", "2", "8", "0", "extra"};
        for (int i = 0; i < count; ++i)
            a.append(v[i]).push_back('\0');
        return a;
    };
    struct Case
    {
        const char* what;
        IpAddress from;
        std::string answer;
    };
    const Case bad[] = {
        {"from another port", Addr(198, 51, 100, 2, 40003), values(id, "Far Arena", 7)},
        {"with another id", server, values("wxyz", "Far Arena", 7)},
        {"six values", server, values(id, "Far Arena", 6)},
        {"eight values", server, values(id, "Far Arena", 8)},
        {"without its last end", server, values(id, "Far Arena", 7).substr(0, values(id, "", 7).size() + 8)},
    };
    for (const Case& c : bad)
    {
        Send(c.answer, c.from);
        EXPECT_FALSE(master.IsListed(server)) << c.what;
    }
    now += 40;
    // A control byte is kept out; a name over 64 bytes is cut there.
    EXPECT_TRUE(Send(values(id, "Far\x01" + std::string(70, 'a'), 7), server).empty());
    ASSERT_TRUE(master.IsListed(server));
    EXPECT_EQ("Listed 198.51.100.2:40002 (grimholdpc 1.4)", lines.back());
    // A second answer to the same ask changes nothing.
    Send(values(id, "Forged Arena", 7), server);

    MasterProtocol::ListAnswer a = List(client, "1.4");
    ASSERT_EQ(1u, a.servers.size());
    EXPECT_EQ(server, a.servers[0]);
    EXPECT_TRUE(a.behindRouter[0]);
    EXPECT_EQ(Addr(10, 0, 0, 5, 3455), a.privateEndpoints[0]);

    const std::string ask = MasterProtocol::KeysRequest("0badcafe", server, Challenge(client));
    out = Send(ask, client);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(client, out[0].to);
    IpAddress at;
    int ms = -1;
    std::vector<std::pair<std::string, std::string>> keys;
    ASSERT_TRUE(MasterProtocol::ParseKeys(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                          int(out[0].bytes.size()), "0badcafe", at, ms, keys));
    EXPECT_EQ(server, at);
    EXPECT_EQ(40, ms) << "the round trip of the keys' ask";
    const std::vector<std::pair<std::string, std::string>> want = {
        {"hostname", "Far?" + std::string(60, 'a')}, {"gamever", "1.4"}, {"mapname", "DM_Sacred"},
        {"gametype", "Free For All"}, {"numplayers", "2"}, {"maxplayers", "8"}, {"password", "0"}};
    EXPECT_EQ(want, keys);
    EXPECT_FALSE(MasterProtocol::ParseKeys(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                           int(out[0].bytes.size()), "00c0ffee", at, ms, keys))
        << "another nonce";

    // Without its right challenge the asker gets only a shorter challenge.
    const std::string stale = MasterProtocol::KeysRequest("0badcafe", server, "0123456789abcdef");
    out = Send(stale, client);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(0u, out[0].bytes.find("\\challenge\\"));
    EXPECT_LE(out[0].bytes.size(), stale.size());
    EXPECT_TRUE(Send(stale.substr(0, stale.rfind("\\challenge\\")), client).empty()) << "no challenge at all";
    // A server that can be queried directly, or none, has no keys here.
    Report(Addr(10, 0, 0, 8, 40000), 3455);
    EXPECT_TRUE(Send(MasterProtocol::KeysRequest("0badcafe", Addr(10, 0, 0, 8, 3455), Challenge(client)), client).empty());
    EXPECT_TRUE(Send(MasterProtocol::KeysRequest("0badcafe", Addr(10, 0, 0, 9, 3455), Challenge(client)), client).empty());

    // It counts as answering only by its keys: the challenge answers alone
    // let it be forgotten after the time-out.
    for (int i = 0; i < 4; ++i)
    {
        now += 1000;
        sent.clear();
        master.Tick(now);
        for (const Sent& q : sent)
            if (q.to == server)
                Send("\x09" + id + std::string("12345678\0", 9), server);
    }
    EXPECT_FALSE(master.IsListed(server));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Forgot 198.51.100.2:40002: no answer"), lines.end());
}

TEST_F(Master, TheListHoldsOnlyTheAskedGameAndVersionPageByPage)
{
    Report(Addr(10, 0, 0, 1, 40000), 3455, "1.4");
    Report(Addr(10, 0, 0, 2, 40000), 3455, "1.3");
    // Another game's heartbeat is not taken.
    const IpAddress other = Addr(10, 0, 0, 3, 40000);
    EXPECT_TRUE(Send(Heartbeat(3455, other, "1.4", "openplaying", "othergame"), other).empty());
    const IpAddress client = Addr(10, 9, 9, 9, 1234);
    EXPECT_EQ(1u, List(client, "1.4").servers.size());
    EXPECT_EQ(1u, List(client, "1.3").servers.size());
    EXPECT_EQ(2u, List(client, "").servers.size()) << "an empty version asks for every version";
    EXPECT_TRUE(List(client, "9.9").servers.empty());
    // A listed server's next heartbeat with another version moves it at once.
    Send(Heartbeat(3455, Addr(10, 0, 0, 1, 3455), "1.5"), Addr(10, 0, 0, 1, 3455));
    EXPECT_TRUE(List(client, "1.4").servers.empty());
    EXPECT_EQ(1u, List(client, "1.5").servers.size());
    // The closing heartbeat unlists at once.
    Send(Heartbeat(3455, Addr(10, 0, 0, 2, 3455), "1.3", "exiting"), Addr(10, 0, 0, 2, 3455));
    EXPECT_TRUE(List(client, "1.3").servers.empty());
    EXPECT_EQ("Forgot 10.0.0.2:3455: it closed", lines.back());

    // 250 servers: two pages of 100, then the rest.
    for (int i = 0; i < 250; ++i)
        Report(Addr(11, 0, uint8_t(i / 200), uint8_t(i % 200), 40000), 3455, "1.4");
    MasterProtocol::ListAnswer a = List(client, "1.4");
    EXPECT_EQ(100u, a.servers.size());
    EXPECT_EQ(250, a.total);
    a = List(client, "1.4", 200);
    EXPECT_EQ(50u, a.servers.size());
    EXPECT_EQ(200, a.first);
}

TEST_F(Master, BadInputGetsNoMoreThanItSentAndEachAddressHasItsBudget)
{
    const IpAddress a = Addr(10, 1, 1, 1, 5000);
    std::vector<std::string> refused;
    master.SetRefusalReport([&](const std::string& l) { refused.push_back(l); });
    // Datagrams that are not read at all.
    const std::string tooLong = "\\list\\0badcafe\\gamename\\grimholdpc\\gamever\\" + std::string(600, 'x');
    const std::string cases[] = {
        tooLong,
        "\\list\\0badcafe\\gamename\\grimholdpc",           // no version
        "\\list\\0BADCAFE\\gamename\\grimholdpc\\gamever\\", // not lower-case hex
        "\\list\\0badcafe\\gamename\\grim holdpc\\gamever\\", // a blank
        "\\heartbeat\\0\\gamename\\grimholdpc\\statechanged\\x",
        "\\heartbeat\\70000\\gamename\\grimholdpc\\statechanged\\x",
        "\\available\\0badcafe\\grimholdpc",
        "no backslash",
        "\\",
    };
    for (const std::string& c : cases)
        EXPECT_TRUE(Send(c, a).empty()) << c.substr(0, 60);
    // A request too short to carry its answer gets none.
    EXPECT_TRUE(Send("\\list\\0badcafe\\gamename\\g\\gamever\\", a).empty());
    const std::string ask = "\\list\\0badcafe\\gamename\\grimholdpc\\gamever\\1.4";
    auto out = Send(ask, a);
    ASSERT_EQ(1u, out.size());
    EXPECT_LE(out[0].bytes.size(), ask.size());
    std::string c;
    ASSERT_TRUE(MasterProtocol::ParseChallenge(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                               int(out[0].bytes.size()), "0badcafe", c));
    EXPECT_EQ(Challenge(a), c);
    // Requests without their challenge spend none of the address's request
    // budget (anyone may send them in its name), only the bytes of their
    // challenge answers: a burst of 4096, then 2048 a second, for each
    // address and port.
    int answered = 0;
    for (int i = 0; i < 200; ++i)
        answered += int(Send(ask, a).size());
    EXPECT_EQ(4096 / int(out[0].bytes.size()) - 1, answered) << "the burst less the challenge above";
    EXPECT_EQ(1u, Send(ask, Addr(10, 1, 1, 1, 5001)).size()) << "another port of the address has its own";
    // With its challenge: 16 requests at once, then 4 a second.
    const std::string proven = MasterProtocol::ListRequest("0badcafe", "grimholdpc", "1.4", 0, Challenge(a));
    answered = 0;
    for (int i = 0; i < 40; ++i)
        answered += int(Send(proven, a).size());
    EXPECT_EQ(16, answered);
    now += 1000;
    answered = 0;
    for (int i = 0; i < 40; ++i)
        answered += int(Send(MasterProtocol::ListRequest("0badcafe", "grimholdpc", "1.4", 0, Challenge(a)), a).size());
    EXPECT_EQ(4, answered);
    EXPECT_EQ(1u, Send(MasterProtocol::ListRequest("0badcafe", "grimholdpc", "1.4", 0, Challenge(Addr(10, 1, 1, 2, 5000))),
                       Addr(10, 1, 1, 2, 5000))
                  .size())
        << "another address has its own budget";
    // Heartbeats with their challenge: a burst of 40 from one address, then
    // one each 5 s. (A new game port shows: the master queries it back.)
    auto at = [](IpAddress a, uint16_t port) {
        a.port = port;
        return a;
    };
    const IpAddress busy = Addr(10, 4, 4, 4, 3455);
    for (int i = 0; i < 39; ++i)
        Send(Heartbeat(3455, busy), busy);
    EXPECT_EQ(1u, Send(Heartbeat(3456, at(busy, 3456)), at(busy, 3456)).size()) << "the 40th heartbeat of the burst";
    EXPECT_TRUE(Send(Heartbeat(3457, at(busy, 3457)), at(busy, 3457)).empty()) << "the 41st is over the budget";
    now += 5000;
    EXPECT_EQ(1u, Send(Heartbeat(3457, at(busy, 3457)), at(busy, 3457)).size()) << "one each 5 s";
    EXPECT_TRUE(Send(Heartbeat(3458, at(busy, 3458)), at(busy, 3458)).empty());
    // At most 16 servers from one address.
    const int before = master.Known();
    const IpAddress host = Addr(10, 2, 2, 2, 40000);
    for (uint16_t p = 1; p <= 20; ++p)
    {
        now += 10000; // one heartbeat each 10 s is within the budget
        Send(Heartbeat(p, at(host, p)), at(host, p));
    }
    // Without a private endpoint a heartbeat comes from the game port it
    // names: another process of a server's host (a private server's, which
    // sends none) cannot name that port and have it listed. It gets no
    // answer, and nothing is queried.
    // A private endpoint is the game port's own address: it names that
    // port, and from its own address the heartbeat comes from it.
    const IpAddress privateServer = Addr(10, 2, 2, 3, 3455);
    struct Forged
    {
        const char* what;
        IpAddress from;
        const char* privateEndpoint;
    } const forged[] = {
        {"from another port", at(privateServer, 40000), nullptr},
        {"from another port, naming the port as its private endpoint", at(privateServer, 40000), "10.2.2.3:3455"},
        {"with a private endpoint of another port", Addr(198, 51, 100, 7, 40000), "10.2.2.3:3456"},
    };
    for (const Forged& f : forged)
    {
        const std::string extra = f.privateEndpoint ? std::string("\\private\\") + f.privateEndpoint : "";
        EXPECT_TRUE(Send(Heartbeat(3455, f.from) + extra, f.from).empty()) << f.what;
        EXPECT_TRUE(Send("\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\x" + extra, f.from).empty())
            << f.what << ": not even a challenge";
    }
    EXPECT_EQ(before + 16, master.Known());
    // Behind a router its mapping's port is another.
    EXPECT_EQ(1u, Send(Heartbeat(3455, Addr(198, 51, 100, 7, 40000)) + "\\private\\10.2.2.3:3455",
                       Addr(198, 51, 100, 7, 40000))
                  .size());
    EXPECT_EQ(before + 17, master.Known());
    // From its own game port it is heard (the private endpoint of a server
    // behind a router names its port there).
    EXPECT_EQ(1u, Send(Heartbeat(3455, privateServer), privateServer).size());
    EXPECT_EQ(before + 18, master.Known());
    // Each kind of refusal was told once, naming its reason.
    for (const char* why : {"no known form", "a burst of 16, then 4 a second", "a burst of 40, then one each 5 s",
                            "4096, then 2048 a second", "too short to carry", "16 of one address",
                            "a port other than the game port it names"})
        EXPECT_EQ(1, std::count_if(refused.begin(), refused.end(),
                                   [&](const std::string& l) { return l.find(why) != std::string::npos; }))
            << why;
    for (const std::string& l : refused)
        EXPECT_EQ(0u, l.find("WARNING: the listing master refused ")) << l;
}

TEST_F(Master, TheAvailabilityAnswerHasTheRequestsLength)
{
    const IpAddress a = Addr(10, 3, 3, 3, 5000);
    struct Case
    {
        const char* game;
        bool maintenance;
        int state;
    };
    const Case cases[] = {{"grimholdpc", false, 1}, {"othergame", false, 2}, {"grimholdpc", true, 3}};
    for (const Case& k : cases)
    {
        master.SetMaintenance(k.maintenance);
        const std::string ask = MasterProtocol::AvailabilityRequest("00c0ffee", k.game);
        const auto out = Send(ask, a);
        ASSERT_EQ(1u, out.size()) << k.game;
        EXPECT_EQ(ask.size(), out[0].bytes.size());
        EXPECT_EQ(k.state, MasterProtocol::ParseAvailability(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                                             int(out[0].bytes.size()), "00c0ffee", k.game));
        EXPECT_EQ(-1, MasterProtocol::ParseAvailability(reinterpret_cast<const uint8_t*>(out[0].bytes.data()),
                                                        int(out[0].bytes.size()), "00c0fffe", k.game))
            << "another nonce is not this check's answer";
    }
}

// The browser reads a list only from the master it asked, with its nonce,
// and then asks the servers on it.
TEST(MasterList, TheBrowserTrustsOnlyItsMastersAnswerWithItsNonce)
{
    std::vector<std::string> added;
    ServerQuery q([&](ServerQuery::Reason r, ServerInfo const* s) {
        if (r == ServerQuery::ServerAdded)
            added.push_back(s->AddressText() + ":" + std::to_string(s->record.port));
    });
    const IpAddress master = Addr(127, 0, 0, 1, 9); // discard: nothing answers there
    ASSERT_TRUE(q.InternetUpdate(master, "grimholdpc", "1.4"));
    const std::string nonce = q.MasterNonce();
    ASSERT_TRUE(MasterProtocol::IsHex(nonce, 8));
    auto list = [&](const std::string& n, std::vector<IpAddress> servers) {
        std::string a = "\\servers\\" + n + "\\";
        a += std::string("\x0a\x00\x00\x01\x04\xd2", 6);
        a += char(0), a += char(0), a += char(0), a += char(servers.size()), a += char(servers.size());
        for (const IpAddress& s : servers)
        {
            a.append(reinterpret_cast<const char*>(s.bytes), 4);
            a += char(s.port >> 8), a += char(s.port & 0xFF);
            a.append(7, '\0'); // not behind a router
        }
        return a;
    };
    auto deliver = [&](const std::string& bytes, const IpAddress& from) {
        Ipv4Bytes b{};
        std::memcpy(b.data(), from.bytes, 4);
        q.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), b, from.port);
    };
    // A server's answer to this search (keys only).
    auto serverAnswer = [&]() {
        std::string a(1, '\0');
        a.append(reinterpret_cast<const char*>(q.InstanceId()), 4);
        a += std::string("hostname\0A\0\0", 12);
        return a;
    };
    // On loopback (discard ports): the browser sends its queries there.
    const IpAddress listed = Addr(127, 0, 0, 5, 9), forged = Addr(127, 0, 0, 6, 9);
    deliver(list("deadbeef", {forged}), master);              // another nonce
    deliver(list(nonce, {forged}), Addr(127, 0, 0, 1, 10));   // another port
    deliver(list(nonce, {forged}), Addr(127, 0, 0, 2, 9));    // another address
    deliver(list(nonce, {listed}), master);
    EXPECT_EQ(10, q.OwnPublicAddress().bytes[0]);
    EXPECT_EQ(1234, q.OwnPublicAddress().port);
    deliver(serverAnswer(), forged);
    deliver(serverAnswer(), listed);
    EXPECT_EQ(std::vector<std::string>{"127.0.0.5:9"}, added);
    q.Halt();
}

// The availability check against a master on a loopback socket: its
// answer's state, and no answer from a port where nothing listens.
TEST(MasterAvailability, TheCheckGivesTheMastersStateAndNothingFromSilence)
{
    const int socket = SocketsUdpOpen("127.0.0.1", 0);
    ASSERT_GE(socket, 0);
    Ipv4Bytes bound{};
    uint16_t port = 0;
    ASSERT_TRUE(SocketsBoundAddress(socket, bound, port));
    ListingMaster master(
        ListingMaster::Settings{},
        [socket](const IpAddress& to, const uint8_t* b, int n) {
            Ipv4Bytes t{};
            std::memcpy(t.data(), to.bytes, 4);
            SocketsSend(socket, b, n, t, to.port);
        },
        [](const std::string&) {});
    std::atomic<bool> stop{false};
    std::atomic<bool> maintenance{false};
    std::thread serve([&] {
        uint32_t now = 1000;
        while (!stop)
        {
            uint8_t in[600];
            int n = 0;
            Ipv4Bytes from{};
            IpAddress sender;
            master.SetMaintenance(maintenance);
            if (SocketsReceive(socket, in, sizeof(in), n, from, sender.port) == SocketOk)
            {
                std::memcpy(sender.bytes, from.data(), 4);
                master.Receive(in, n, sender, now += 1000);
            }
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const IpAddress at = Addr(127, 0, 0, 1, port);
    EXPECT_EQ(1, AskMasterAvailability(at, "grimholdpc", 20000));
    EXPECT_EQ(2, AskMasterAvailability(at, "othergame", 20000));
    maintenance = true;
    EXPECT_EQ(3, AskMasterAvailability(at, "grimholdpc", 20000));
    stop = true;
    serve.join();
    SocketsClose(socket);
    // Nothing listens there now: no state, within the bound.
    EXPECT_EQ(0, AskMasterAvailability(at, "grimholdpc", 300));
}

namespace
{
uint32_t gQueryNow = 1000;
uint32_t QueryNow() { return gQueryNow; }

// What the browser sent to a master standing on a loopback socket: waits
// for the next datagram (a few seconds at most).
std::string NextAsk(int socket)
{
    for (int i = 0; i < 5000; ++i)
    {
        uint8_t in[1500];
        int n = 0;
        Ipv4Bytes from{};
        uint16_t port = 0;
        if (SocketsReceive(socket, in, sizeof(in), n, from, port) == SocketOk)
            return std::string(reinterpret_cast<const char*>(in), size_t(n));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return "";
}
} // namespace

// The Internet list with a server behind a router beside one that is not:
// the first's keys are asked of the master (the router would drop a query
// from here) and taken only from it with the search's nonce, its ping the
// two round trips; the second is queried through its challenge. Both
// records keep their entry's details for the join.
TEST(MasterList, AServerBehindARouterIsShownFromItsMastersKeysAndEveryEntryKeepsItsDetails)
{
    const int socket = SocketsUdpOpen("127.0.0.1", 0);
    ASSERT_GE(socket, 0);
    Ipv4Bytes bound{};
    uint16_t port = 0;
    ASSERT_TRUE(SocketsBoundAddress(socket, bound, port));
    const auto realClock = ServerQuery::Clock;
    ServerQuery::Clock = QueryNow;
    std::vector<ServerInfo> added;
    int updated = 0;
    bool complete = false;
    ServerQuery q([&](ServerQuery::Reason r, ServerInfo const* s) {
        if (r == ServerQuery::ServerAdded)
            added.push_back(*s);
        updated += r == ServerQuery::ServerUpdated ? 1 : 0;
        complete = complete || r == ServerQuery::UpdateComplete;
    });
    const IpAddress master = Addr(127, 0, 0, 1, port);
    auto deliver = [&](const std::string& bytes, const IpAddress& from) {
        Ipv4Bytes b{};
        std::memcpy(b.data(), from.bytes, 4);
        q.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), b, from.port);
    };
    ASSERT_TRUE(q.InternetUpdate(master, "grimholdpc", "1.4"));
    const std::string nonce = q.MasterNonce();
    EXPECT_EQ(MasterProtocol::ListRequest(nonce, "grimholdpc", "1.4", 0, ""), NextAsk(socket));
    const std::string challenge = "00112233445566ff";
    deliver("\\challenge\\" + challenge + "\\" + nonce, master);
    EXPECT_EQ(MasterProtocol::ListRequest(nonce, "grimholdpc", "1.4", 0, challenge), NextAsk(socket));

    std::string page = "\\servers\\" + nonce + "\\";
    page += std::string("\xc6\x33\x64\x01\x9c\x41", 6); // we are 198.51.100.1:40001
    page += std::string("\x00\x00\x00\x02\x02", 5);
    page += std::string("\xc6\x33\x64\x02\x9c\x42\x01\x0a\x00\x00\x05\x0d\x7f", 13); // behind, 10.0.0.5:3455
    page += std::string("\x7f\x00\x00\x01\x00\x09\x00\x00\x00\x00\x00\x00\x00", 13); // 127.0.0.1:9, discard
    deliver(page, master);
    // Nothing is sent to the first; the second is on loopback.
    const IpAddress behind = Addr(198, 51, 100, 2, 40002), plain = Addr(127, 0, 0, 1, 9);
    EXPECT_EQ(MasterProtocol::KeysRequest(nonce, behind, challenge), NextAsk(socket));

    auto serverAnswer = [&]() {
        std::string a(1, '\0');
        a.append(reinterpret_cast<const char*>(q.InstanceId()), 4);
        a += std::string("hostname\0Near\0\0", 15);
        return a;
    };
    auto keys = [&](const std::string& n, const IpAddress& server) {
        std::string a = "\\keys\\" + n + "\\" + MasterProtocol::EndpointText(server) + "\\40\\";
        static const char kv[] = "hostname\0Far Arena\0mapname\0DM_Sacred\0numplayers\0002\0maxplayers\0008\0";
        a.append(kv, sizeof(kv)); // with the section's closing 00
        return a;
    };
    gQueryNow += 10;
    deliver(serverAnswer(), behind);            // it was sent nothing
    deliver(keys(nonce, behind), Addr(127, 0, 0, 2, port)); // not the master
    deliver(keys("deadbeef", behind), master);  // another nonce
    deliver(keys(nonce, plain), master);        // not asked of the master
    EXPECT_TRUE(added.empty());
    deliver(keys(nonce, behind), master);
    ASSERT_EQ(1u, added.size());
    const ServerInfo& far = added[0];
    EXPECT_EQ("198.51.100.2", far.AddressText());
    EXPECT_EQ(40002, far.record.port);
    EXPECT_EQ("Far Arena", far.Key("hostname", ""));
    EXPECT_EQ(2, far.IntKey("numplayers", 0));
    EXPECT_EQ(8, far.IntKey("maxplayers", 0));
    EXPECT_TRUE(far.full);
    EXPECT_EQ(50, far.ping) << "to the master and on to the server";
    EXPECT_EQ(master, far.record.master);
    EXPECT_TRUE(far.record.behindRouter);
    EXPECT_EQ(Addr(10, 0, 0, 5, 3455), far.record.privateEndpoint);
    EXPECT_EQ(Addr(198, 51, 100, 1, 40001), far.record.ownPublic);
    deliver(keys(nonce, behind), master);
    EXPECT_EQ(0, updated) << "one answer an ask";

    // The other entry, through its server's challenge.
    std::string c(1, '\x09');
    c.append(reinterpret_cast<const char*>(q.InstanceId()), 4);
    c += std::string("12345\0", 6);
    deliver(c, plain);
    EXPECT_FALSE(complete);
    deliver(serverAnswer(), plain);
    ASSERT_EQ(2u, added.size());
    EXPECT_EQ("Near", added[1].Key("hostname", ""));
    EXPECT_EQ(master, added[1].record.master);
    EXPECT_FALSE(added[1].record.behindRouter);
    EXPECT_EQ(Addr(198, 51, 100, 1, 40001), added[1].record.ownPublic);
    q.Think();
    EXPECT_TRUE(complete) << "every server asked has answered";
    ServerQuery::Clock = realClock;
    SocketsClose(socket);
}

// Datagrams in another's name: a forger that cannot receive at an address
// sends heartbeats and requests from it without (or with a wrong)
// challenge. They must spend none of that address's budgets: the real
// server is listed and stays listed, the real browser gets every list it
// asks for, on a clock the test drives in steps of 100 ms.
namespace
{
struct Storm
{
    uint32_t now = 600000;
    std::vector<Sent> sent;
    std::vector<std::string> refusals;
    ListingMaster master{ListingMaster::Settings{60000, "grimholdpc", false},
                         [this](const IpAddress& to, const uint8_t* b, int n) {
                             sent.push_back({to, std::string(reinterpret_cast<const char*>(b), size_t(n))});
                         },
                         [](const std::string&) {}};
    Storm()
    {
        master.SetRefusalReport([this](const std::string& l) { refusals.push_back(l); });
    }
    void Deliver(const std::string& text, const IpAddress& from)
    {
        master.Receive(reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), from, now);
    }
    // What was sent to an address since the last call (the rest is kept).
    std::vector<std::string> TakeFor(const IpAddress& to)
    {
        std::vector<std::string> mine;
        std::vector<Sent> rest;
        for (Sent& s : sent)
        {
            if (s.to == to)
                mine.push_back(std::move(s.bytes));
            else
                rest.push_back(std::move(s));
        }
        sent = std::move(rest);
        return mine;
    }
};

// A forged datagram's source: the peer's own address and port, or another
// port of its host (a new one each time).
IpAddress ForgedFrom(const IpAddress& peer, bool otherPorts, int i)
{
    IpAddress a = peer;
    if (otherPorts)
        a.port = uint16_t(1024 + i % 60000);
    return a;
}
} // namespace

TEST(MasterStorm, ForgedHeartbeatsInAServersNameDoNotKeepItOffTheList)
{
    struct Case
    {
        const char* name;
        int perSecond;
        bool otherPorts;
        bool wrongChallenge;
    } const cases[] = {
        {"ten a second from its game port", 10, false, false},
        {"ten a second with a wrong challenge", 10, false, true},
        {"a hundred a second from its game port", 100, false, false},
        {"a hundred a second from other ports of its host", 100, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Storm s;
        const IpAddress reporter = Addr(10, 5, 5, 5, 3455);
        const IpAddress game = reporter;
        const std::string bare = "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openplaying";
        std::string held; // the real server's challenge
        int listedAt = -1;
        int forged = 0;
        for (int step = 0; step < 1500; ++step) // 150 s
        {
            s.now += 100;
            for (int k = 0; k < c.perSecond / 10; ++k, ++forged)
                s.Deliver(c.wrongChallenge ? bare + "\\challenge\\0123456789abcdef" : bare,
                          ForgedFrom(reporter, c.otherPorts, forged));
            // The real server: a heartbeat at 1 s; each new challenge is
            // echoed at once, the master's queries answered.
            if (step == 10)
                s.Deliver(bare, reporter);
            // Before it starts, what reaches its address is lost.
            for (int round = 0; round < 4 && step >= 10; ++round)
            {
                // Its game port both reports and answers.
                for (const std::string& a : s.TakeFor(game))
                {
                    std::string ch;
                    if (MasterReporter::ParseChallenge(reinterpret_cast<const uint8_t*>(a.data()), int(a.size()), ch) &&
                        ch != held)
                    {
                        held = ch;
                        s.Deliver(bare + "\\challenge\\" + held, reporter);
                    }
                    else if (a.size() == 7)
                        s.Deliver(std::string("\x09") + a.substr(3, 4) + std::string("12345678\0", 9), game);
                }
            }
            s.sent.clear(); // the forged sources' challenges reach nobody who reads them
            s.master.Tick(s.now);
            if (listedAt < 0 && s.master.IsListed(game))
                listedAt = step;
        }
        EXPECT_EQ(10, listedAt) << "listed in the step of its first heartbeat";
        EXPECT_TRUE(s.master.IsListed(game)) << "and still listed after 150 s of forged heartbeats";
    }
}

TEST(MasterStorm, ForgedRequestsInABrowsersNameDoNotLeaveItUnanswered)
{
    struct Case
    {
        const char* name;
        const char* forged; // the request sent in the browser's name
        int perSecond;
        bool otherPorts;
    } const cases[] = {
        {"fifty list requests a second", "\\list\\0badf00d\\gamename\\grimholdpc\\gamever\\1.4", 50, false},
        {"fifty with a wrong challenge",
         "\\list\\0badf00d\\gamename\\grimholdpc\\gamever\\1.4\\challenge\\0123456789abcdef", 50, false},
        {"fifty negotiation requests a second", "\\natreq\\0badf00d\\cookie\\12345678\\server\\10.7.7.7:3455", 50,
         false},
        {"fifty availability checks a second", "\\available\\0badf00d\\grimholdpc\\0", 50, false},
        {"five hundred list requests a second from other ports of its host",
         "\\list\\0badf00d\\gamename\\grimholdpc\\gamever\\1.4", 500, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Storm s;
        const IpAddress browser = Addr(10, 6, 6, 6, 27000);
        // One listed server.
        const IpAddress reporter = Addr(10, 7, 7, 7, 3455), game = reporter;
        const std::string hb =
            "\\heartbeat\\3455\\gamename\\grimholdpc\\statechanged\\openplaying\\gamever\\1.4\\challenge\\";
        s.Deliver(hb + s.master.ChallengeFor(reporter, s.now / 60000), reporter);
        const auto q = s.TakeFor(game);
        ASSERT_EQ(1u, q.size());
        s.Deliver(std::string("\x09") + q[0].substr(3, 4) + std::string("12345678\0", 9), game);
        ASSERT_TRUE(s.master.IsListed(game));

        int asked = 0, answered = 0, forged = 0;
        for (int step = 0; step < 400; ++step) // 40 s
        {
            s.now += 100;
            for (int k = 0; k < c.perSecond / 10; ++k, ++forged)
                s.Deliver(c.forged, ForgedFrom(browser, c.otherPorts, forged));
            s.TakeFor(browser); // the answers to forged requests carry the forger's nonce
            s.sent.clear();
            // The real browser asks every 5 s: the request, the challenge
            // that comes back for its nonce, the request with it.
            if (step % 50 != 0)
                continue;
            ++asked;
            const std::string nonce = MasterProtocol::NewNonce();
            s.Deliver(MasterProtocol::ListRequest(nonce, "grimholdpc", "1.4", 0, ""), browser);
            std::string challenge;
            for (const std::string& a : s.TakeFor(browser))
                if (MasterProtocol::ParseChallenge(reinterpret_cast<const uint8_t*>(a.data()), int(a.size()), nonce,
                                                   challenge))
                    break;
            if (challenge.empty())
                continue;
            s.Deliver(MasterProtocol::ListRequest(nonce, "grimholdpc", "1.4", 0, challenge), browser);
            for (const std::string& a : s.TakeFor(browser))
            {
                MasterProtocol::ListAnswer list;
                if (MasterProtocol::ParseList(reinterpret_cast<const uint8_t*>(a.data()), int(a.size()), nonce, list) &&
                    list.servers.size() == 1 && list.servers[0] == game)
                    ++answered;
            }
        }
        EXPECT_EQ(8, asked);
        EXPECT_EQ(asked, answered) << "every list the browser asked for came";
    }
}
