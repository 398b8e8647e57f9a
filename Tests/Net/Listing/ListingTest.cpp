// The listing answers built from the report record, the reported game
// state, script keys, and the NET and GAMESPY libraries.

#include "Net/NetFixture.h"

#include "Net/Listing/ListingMaster.h"
#include "Net/Listing/MasterReporter.h"
#include "Net/Listing/QueryResponders.h"
#include "Support/RefusalLines.h"

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Zero bytes end the strings inside an answer, so they are shown as '|' and one search can cover
// several fields: the bytes of "mapname", 0, "DM_Test", 0 become "mapname|DM_Test|". The length is
// passed on its own because a plain C string would stop at the first zero.
std::string AsText(const uint8_t* b, int n)
{
    std::string s(reinterpret_cast<const char*>(b), size_t(n));
    for (auto& c : s)
        if (c == 0)
            c = '|';
    return s;
}

// A key-value request with the address's right challenge: afterwards the
// address has shown that it receives.
void Prove(QueryResponders& q, const IpAddress& from)
{
    // A challenge depends on the address and on the minute, here the fake clock in milliseconds
    // divided by 60000. It is taken at the same fake time as the request below, so both fall in
    // the same minute.
    const int32_t c = q.ChallengeFor(from, FakeNow() / 60000);
    // Two fixed bytes, the type 0x00, a four-byte id, the challenge with its highest byte first,
    // then four bytes that ask for the key values. A challenge of 0x12345678 goes out as 12 34 56
    // 78.
    const uint8_t b[] = {0xFE, 0xFD, 0x00, 9, 9, 9, 9, uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c),
                         0x00, 0x00, 0x00, 0x01};
    uint8_t out[1400];
    // An ASSERT leaves only the function it stands in, which must return void. A failure here
    // marks the test as failed, but the calling test runs on after Prove.
    ASSERT_GT(q.BuildGamePortAnswer(b, sizeof(b), from, out, sizeof(out)), 0);
    ASSERT_TRUE(q.Proven(from));
}
} // namespace

// Walks through the exchange in order: ask for a challenge, answer with a wrong one, then with the
// right one. Only the last step gives the server's data; a request too short to hold an id gets
// nothing.
TEST_F(NetTest, GamePortQueriesNeedTheirChallenge)
{
    ASSERT_TRUE(StartServer());
    // The escape ends at the N, which is no hex digit, so the name holds one control character.
    // The answer must carry a '?' in its place.
    server->reportInfo.hostName = String("Host\x01Name");
    server->reportInfo.players[3].used = true;
    server->reportInfo.players[3].name = String("Alice");
    QueryResponders q(server.get());
    IpAddress from;
    ASSERT_TRUE(ResolveAddress("127.0.0.1:5000", &from));
    uint8_t out[1400];
    const uint8_t ask[] = {0xFE, 0xFD, 0x09, 1, 2, 3, 4};
    const int n = q.BuildGamePortAnswer(ask, sizeof(ask), from, out, sizeof(out));
    ASSERT_GT(n, 6);
    EXPECT_EQ(0x09, out[0]);
    EXPECT_EQ(0, std::memcmp(out + 1, ask + 3, 4));
    // One type byte, four id bytes, up to ten digits of a positive 32-bit number and a closing
    // zero make 16.
    EXPECT_LE(n, 16) << "the challenge answer stays small";
    // The server sends the challenge as decimal text from byte 5 on, after the type and the id.
    // The asker has to send it back as four binary bytes, which is what the lambda below does.
    const int32_t c = std::atoi(reinterpret_cast<const char*>(out + 5));
    EXPECT_EQ(q.ChallengeFor(from, FakeNow() / 60000), c);

    auto full = [&](int32_t challenge) {
        const uint8_t b[] = {0xFE, 0xFD, 0x00, 1, 2, 3, 4, uint8_t(challenge >> 24), uint8_t(challenge >> 16),
                             uint8_t(challenge >> 8), uint8_t(challenge), 0xFF, 0xFF, 0xFF, 0x01};
        return q.BuildGamePortAnswer(b, sizeof(b), from, out, sizeof(out));
    };
    // Address and minute are unchanged, so the fresh challenge is the same number c again and not
    // one derived from the wrong value.
    const int again = full(c + 1);
    ASSERT_GT(again, 0) << "a wrong challenge gets a fresh challenge";
    EXPECT_LE(again, 16);
    EXPECT_EQ(0x09, out[0]);
    EXPECT_EQ(c, std::atoi(reinterpret_cast<const char*>(out + 5)));
    // Only the port differs from the first address, so this shows that the port is part of what
    // the challenge is bound to.
    IpAddress other = from;
    other.port = 5001;
    EXPECT_NE(q.ChallengeFor(other, FakeNow() / 60000), c) << "bound to the asker's address";
    const int m = full(c);
    ASSERT_GT(m, 0);
    const std::string text = AsText(out, m);
    EXPECT_NE(std::string::npos, text.find("hostname|Host?Name|")) << "control characters are not sent";
    EXPECT_NE(std::string::npos, text.find("mapname|DM_Test|"));
    EXPECT_NE(std::string::npos, text.find("numplayers|1|"));
    // The column name is followed by two zero bytes before the first player's value, hence the
    // double bar.
    EXPECT_NE(std::string::npos, text.find("player_||Alice|"));
    EXPECT_EQ(std::string::npos, text.find("team_t")) << "no team section without teams";
    const uint8_t junk[] = {0xFE, 0xFD, 0x00};
    EXPECT_EQ(0, q.BuildGamePortAnswer(junk, sizeof(junk), from, out, sizeof(out)));
}

// Every request form a query tool sends on the game port, with the kind of
// answer it gets: the requests without a challenge get the challenge (no
// bigger than they are), the same requests with it get the data. The forms
// that have no challenge get their data only at an address that has passed
// one; before, no answer is more than three times its request.
TEST_F(NetTest, EveryGamePortRequestFormIsAnswered)
{
    ASSERT_TRUE(StartServer());
    ServerReportInfo& r = server->reportInfo;
    // The backslash separates fields in the text status answer, so there it must become '?'. The
    // binary answers separate fields with zero bytes and send the name as it is; the cases below
    // expect both forms.
    r.hostName = String("Host\\Name");
    r.players[2].used = true;
    r.players[2].name = String("Alice");
    r.players[2].score = 7;
    QueryResponders q(server.get());
    IpAddress from;
    ASSERT_TRUE(ResolveAddress("127.0.0.1:5000", &from));
    const int32_t c = q.ChallengeFor(from, FakeNow() / 60000);
    EXPECT_GE(c, 10000000) << "at least eight digits";
    const std::vector<uint8_t> ch = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    // The id's last byte, 0x40, is the character '@'. The expected texts that begin with '@' use
    // this to check that the first value follows directly on the id, with nothing between.
    const std::vector<uint8_t> head = {0xFE, 0xFD, 0x00, 0x10, 0x20, 0x30, 0x40};
    // The first byte says how many key numbers follow, here six, and the values come back in the
    // order asked. The two zeros ask for nothing from the other two sections. The malformed case
    // {0x03, 0x01} announces three keys but holds one.
    const std::vector<uint8_t> keyList = {0x06, 0x01, 0x06, 0x05, 0x08, 0x0A, 0x04, 0x00, 0x00};
    const std::vector<uint8_t> all = {0xFF, 0xFF, 0xFF, 0x01};
    // The first list is taken by value, so appending to it leaves head and the other shared pieces
    // unchanged for the next case.
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b, const std::vector<uint8_t>& d = {}) {
        a.insert(a.end(), b.begin(), b.end());
        a.insert(a.end(), d.begin(), d.end());
        return a;
    };
    const std::string status = "\\status\\";
    struct Case
    {
        const char* name;
        std::vector<uint8_t> ask;
        int first;            // first byte of the answer, -1 for no answer
        const char* contains; // in the answer ('|' for 00)
        int unproven;         // first byte before the address passed a challenge
    };
    // Where the two first bytes differ, the data depends on an earlier proof: the sections forms
    // draw a challenge before it and data after it. Key lists and key values without a challenge
    // get the challenge in both states, so a proven address does not spare them from sending it.
    const Case cases[] = {
        {"challenge", {0xFE, 0xFD, 0x09, 0x10, 0x20, 0x30, 0x40}, 0x09, "", 0x09},
        {"key values with the challenge", join(head, ch, all), 0x00, "splitnum|", 0x00},
        {"key list with the challenge", join(head, ch, keyList), 0x00, "@Host\\Name|Default|DM_Test|1|16|", 0x00},
        {"key list without a challenge", join(head, keyList), 0x09, "", 0x09},
        {"key values without a challenge", join(head, all), 0x09, "", 0x09},
        {"sections, server only", join(head, {0xFF, 0x00, 0x00}), 0x00,
         "@hostname|Host\\Name|", 0x09},
        {"sections, all", join(head, {0xFF, 0xFF, 0xFF}), 0x00,
         "player_|score_|deaths_|ping_|team_||Alice|7|0|999|0|", 0x09},
        {"text status", std::vector<uint8_t>(status.begin(), status.end()), '\\', "\\hostname\\Host?Name\\", '\\'},
        {"text status cut short", std::vector<uint8_t>(status.begin(), status.end() - 1), -1, "", -1},
        {"key list that runs past its end", join(head, ch, {0x03, 0x01}), -1, "", -1},
        {"key list with bytes after it", join(head, ch, join(keyList, {0x00})), -1, "", -1},
        {"unknown type", {0xFE, 0xFD, 0x05, 0x10, 0x20, 0x30, 0x40}, -1, "", -1},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // Before any challenge was passed (a responder of its own per case,
        // with the same secret's answers only through ChallengeFor).
        {
            QueryResponders fresh(server.get());
            std::vector<uint8_t> ask = k.ask;
            // The size test comes first, since bytes 7 to 10 exist only in requests of at least
            // eleven bytes. A match there means the case carries q's challenge, which need not
            // hold for another responder, so it is replaced with the fresh one's.
            if (ask.size() >= 11 && std::equal(ch.begin(), ch.end(), ask.begin() + 7))
            {
                const int32_t f = fresh.ChallengeFor(from, FakeNow() / 60000);
                ask[7] = uint8_t(f >> 24), ask[8] = uint8_t(f >> 16), ask[9] = uint8_t(f >> 8), ask[10] = uint8_t(f);
            }
            uint8_t out[1400];
            const int n = fresh.BuildGamePortAnswer(ask.data(), int(ask.size()), from, out, sizeof(out));
            if (k.unproven < 0)
                EXPECT_EQ(0, n);
            else
            {
                ASSERT_GT(n, 0);
                EXPECT_EQ(k.unproven, int(out[0]));
            }
            // This branch also takes the cases without an answer: n is 0 there, and the check that
            // matters is that a refused request leaves the address unproven. For the eight bytes
            // of the text status the limit is 24.
            if (k.unproven != 0x00)
            {
                EXPECT_LE(n, 3 * int(ask.size())) << "no more than three times the request";
                EXPECT_FALSE(fresh.Proven(from));
            }
            else
                EXPECT_TRUE(fresh.Proven(from)) << "the right challenge shows the address receives";
        }
        // From here on the address is proven in q. The fake clock is not moved in this loop, so
        // the challenge c built into the cases stays right for every round.
        Prove(q, from);
        uint8_t out[1400];
        const int n = q.BuildGamePortAnswer(k.ask.data(), int(k.ask.size()), from, out, sizeof(out));
        if (k.first < 0)
        {
            EXPECT_EQ(0, n);
            continue;
        }
        ASSERT_GT(n, 0);
        EXPECT_EQ(k.first, int(out[0]));
        const std::string text = AsText(out, n);
        EXPECT_NE(std::string::npos, text.find(k.contains)) << text;
        if (k.first == 0x09)
        {
            EXPECT_LE(n, 16) << "a challenge answer stays small";
            EXPECT_EQ(0, std::memcmp(out + 1, k.ask.data() + 3, 4)) << "the id is echoed";
            EXPECT_EQ(c, std::atoi(reinterpret_cast<const char*>(out + 5)));
        }
        else if (k.first == 0x00)
        {
            EXPECT_EQ(0, std::memcmp(out + 1, k.ask.data() + 3, 4)) << "the id is echoed";
        }
    }
}

TEST_F(NetTest, StatusAnswerAndItsRules)
{
    ASSERT_TRUE(StartServer("pw"));
    GScript.DoBuffer("MPCfg = { GameMode = 'Team Deathmatch' } Cfg.ServerName = 'Named' Cfg.UserKick = true",
                     "cfg");
    ServerReportInfo& r = server->reportInfo;
    // Scores are 1, 3 and 4. Slots 0 and 3 are on team 1 and slot 2 is on team 2, which gives "1
    // 4" and a team score of 1 + 4 = 5 for red, and "3" for blue.
    for (int slot : {0, 2, 3})
    {
        r.players[slot].used = true;
        r.players[slot].name = String(("p" + std::to_string(slot)).c_str());
        r.players[slot].score = slot + 1;
        r.players[slot].team = slot == 1 || slot == 2 ? 2 : 1;
    }
    QueryResponders q(server.get());
    uint8_t out[1400];
    const uint8_t s = 's';
    IpAddress from;
    ASSERT_TRUE(ResolveAddress("10.1.2.3:5000", &from));
    EXPECT_EQ(0, q.BuildStatusAnswer(&s, 1, from, out, sizeof(out)))
        << "nothing to an address that has not passed a challenge";
    // The proof is won with a game port request but counts for the status answer too: both
    // builders look at the same record of proven addresses.
    Prove(q, from);
    const int n = q.BuildStatusAnswer(&s, 1, from, out, sizeof(out));
    ASSERT_GT(n, 4);
    EXPECT_EQ(0, std::memcmp(out, "EYE1", 4));
    const std::string text(reinterpret_cast<const char*>(out), size_t(n));
    // Each string is preceded by one byte holding its length plus one, so "redteam" comes after an
    // 8 and "1 4" after a 4. Searching with these bytes matches whole strings only: "redteamscore"
    // has 13 in front and cannot be taken for "redteam".
    auto rule = [&](const std::string& k, const std::string& v) {
        const std::string pair = std::string(1, char(k.size() + 1)) + k + std::string(1, char(v.size() + 1)) + v;
        return text.find(pair) != std::string::npos;
    };
    EXPECT_TRUE(rule("redteam", "1 4"));
    EXPECT_TRUE(rule("blueteam", "3"));
    EXPECT_TRUE(rule("redteamscore", "5"));
    EXPECT_TRUE(rule("cfg_servername", "Named"));
    EXPECT_TRUE(rule("cfg_password", "0")) << "Cfg.ServerPassword is not set here";
    // One flag per digit, twenty in all; the single 1 stands at the eighth place. Cfg.UserKick is
    // set in the script above.
    EXPECT_TRUE(rule("cfg_votingallowed", "00000001000000000000"));
    EXPECT_EQ(std::string::npos, text.find("pw")) << "the password is never sent";
    // The request must be the single byte: a second one draws no answer, even from a proven
    // address.
    const uint8_t other[] = {'s', 'x'};
    EXPECT_EQ(0, q.BuildStatusAnswer(other, 2, from, out, sizeof(out)));
    // The clock moves by exactly the proof's lifetime, so this checks the border: at that age the
    // proof has already ended.
    FakeNow() += QueryResponders::kProvenMs;
    EXPECT_EQ(0, q.BuildStatusAnswer(&s, 1, from, out, sizeof(out))) << "the proof lasts two minutes";
}

// An answer over three times its request goes only to the address and port
// that passed the challenge: another port of the same host may be anyone
// sending in that host's name, and gets what an unproven address gets.
TEST_F(NetTest, FullAnswersGoOnlyToTheAddressAndPortThatPassedTheChallenge)
{
    ASSERT_TRUE(StartServer());
    // The name has 49 characters, more than the highest limit checked below, which is 3 * 10 = 30
    // bytes for the sections request. Any answer that holds it is therefore over the limit.
    server->reportInfo.hostName = String("A host name long enough to make every answer long");
    server->reportInfo.players[0].used = true;
    server->reportInfo.players[0].name = String("Alice");
    QueryResponders q(server.get());
    IpAddress proven, otherPort;
    ASSERT_TRUE(ResolveAddress("10.1.2.3:5000", &proven));
    otherPort = proven;
    otherPort.port = 5001;
    Prove(q, proven);
    EXPECT_FALSE(q.Proven(otherPort));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> ask;
        bool statusPort;
    };
    const Case cases[] = {
        {"the status port's s", {'s'}, true},
        {"the text request", {'\\', 's', 't', 'a', 't', 'u', 's', '\\'}, false},
        {"the sections request", {0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint8_t out[1400];
        auto answer = [&](const IpAddress& from) {
            return c.statusPort ? q.BuildStatusAnswer(c.ask.data(), int(c.ask.size()), from, out, sizeof(out))
                                : q.BuildGamePortAnswer(c.ask.data(), int(c.ask.size()), from, out, sizeof(out));
        };
        EXPECT_GT(answer(proven), 3 * int(c.ask.size())) << "the proven address and port get the full answer";
        // No answer at all passes as well, which is what the status request gets from an unproven
        // address. The sections request gets a challenge of at most 16 bytes, under its limit of
        // 30.
        EXPECT_LE(answer(otherPort), 3 * int(c.ask.size())) << "another port of its host does not";
    }
}

// A server behind a router, reporting to a real listing master: the
// master's query back asks for its keys with the server's challenge, from
// the master's one port. That must not open full answers to that port:
// requests forged in the master's name (sent here from its own socket, as a
// forger's would arrive) get no more than three times their size, while the
// master still reads the keys and lists the server. The router is the
// test's: the master sees the server at a public endpoint, and what it
// sends there goes to the server's game port.
TEST_F(NetTest, TheMastersQueryBackOpensNoFullAnswersInItsName)
{
    Raw masterSocket;
    Ipv4Bytes masterBytes{};
    uint16_t masterPort = 0;
    ASSERT_TRUE(SocketsBoundAddress(masterSocket.s, masterBytes, masterPort));
    // The socket's port was picked by the system, so it is read back first. The setting has to
    // stand before the server starts, so that its reports go to this socket.
    GScript.SetGlobalString("Cfg.ListingMaster", ("127.0.0.1:" + std::to_string(masterPort)).c_str());
    serverPort = FreeUdpPort();
    server = std::make_unique<NetworkDevice2>();
    // The server is built by hand because the listing flag must be set before NetworkServer is
    // called.
    server->PublicListing = true;
    ASSERT_TRUE(server->NetworkServer(String("DM_Test"), String(""), String(""), serverPort));
    server->reportInfo.hostName = String("A host name long enough to make every answer long");
    server->reportInfo.players[0].used = true;
    server->reportInfo.players[0].name = String("Alice");

    IpAddress atRouter, real;
    // This address is from a range reserved for documentation. Nothing is really sent to it: the
    // callback below puts the server's loopback endpoint in its place.
    ASSERT_TRUE(ResolveAddress("198.51.100.2:40002", &atRouter));
    ASSERT_TRUE(ResolveAddress(("127.0.0.1:" + std::to_string(serverPort)).c_str(), &real));
    ListingMaster master(
        ListingMaster::Settings{},
        [&](const IpAddress& to, const uint8_t* b, int n) {
            const IpAddress& dest = to == atRouter ? real : to;
            SocketsSend(masterSocket.s, b, n, Ipv4Bytes{dest.bytes[0], dest.bytes[1], dest.bytes[2], dest.bytes[3]},
                        dest.port);
        },
        [](const std::string&) {});
    // One pass: the server's frame, then what reached the master's socket,
    // handed to the master (from the router's endpoint when the server sent
    // it) or, when `answers` is given, kept there.
    auto pass = [&](std::vector<std::vector<uint8_t>>* answers) {
        server->PreTick(0);
        // Empties the socket; any result other than SocketOk, such as nothing waiting, ends the
        // loop.
        for (;;)
        {
            uint8_t b[2048];
            int n = 0;
            Ipv4Bytes from{};
            uint16_t port = 0;
            if (SocketsReceive(masterSocket.s, b, sizeof(b), n, from, port) != SocketOk)
                break;
            if (answers)
            {
                answers->emplace_back(b, b + n);
                continue;
            }
            IpAddress sender;
            std::memcpy(sender.bytes, from.data(), 4);
            sender.port = port;
            // The reverse of the swap made when sending. Both are needed so that the master knows
            // the server by its public endpoint alone, in what it receives and in what it sends.
            master.Receive(b, n, sender == real ? atRouter : sender, FakeNow());
        }
        // Ticked after the received packets are handed over, so the master can act on them in the
        // same pass. What it sends then is read by the server in the next pass.
        master.Tick(FakeNow());
        // The fake clock moves one millisecond a pass, while the limit on the waiting loops is
        // real time, since the packets cross real sockets.
        FakeNow() += 1;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!master.IsListed(atRouter) && std::chrono::steady_clock::now() < end)
        pass(nullptr);
    ASSERT_TRUE(master.IsListed(atRouter)) << "the master read the keys of the server behind the router";
    IpAddress privateEndpoint;
    ASSERT_TRUE(master.PrivateOf(atRouter, privateEndpoint));
    EXPECT_EQ(real, privateEndpoint);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> ask;
        bool statusPort;
    };
    const Case cases[] = {
        {"the status port's s", {'s'}, true},
        {"the text request", {'\\', 's', 't', 'a', 't', 'u', 's', '\\'}, false},
        {"the sections request", {0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF}, false},
    };
    // Its id differs from the 1, 2, 3, 4 of the sections request. That request may itself draw a
    // challenge answer, and only the id tells the two apart.
    const std::vector<uint8_t> marker = {0xFE, 0xFD, 0x09, 7, 7, 7, 7};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The forged request, then a challenge request whose answer (it
        // always has one) marks the end of what the server sent back.
        SocketsSend(masterSocket.s, c.ask.data(), int(c.ask.size()), Ipv4Bytes{127, 0, 0, 1},
                    uint16_t(serverPort + (c.statusPort ? 123 : 0)));
        SocketsSend(masterSocket.s, marker.data(), int(marker.size()), Ipv4Bytes{127, 0, 0, 1}, serverPort);
        std::vector<std::vector<uint8_t>> answers;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The size is tested before any byte is read, so short packets are skipped. Bytes 1 to 4
        // of the answer must repeat the marker's id, which stands at its bytes 3 to 6.
        auto marked = [&] {
            for (const auto& a : answers)
                if (a.size() > 5 && a[0] == 0x09 && std::equal(marker.begin() + 3, marker.end(), a.begin() + 1))
                    return true;
            return false;
        };
        while (!marked() && std::chrono::steady_clock::now() < until)
            pass(&answers);
        ASSERT_TRUE(marked());
        // Everything but the marker's answer is added up, so a large answer split over several
        // packets would still break the limit.
        int bytes = 0;
        for (const auto& a : answers)
            if (!(a.size() > 5 && a[0] == 0x09 && std::equal(marker.begin() + 3, marker.end(), a.begin() + 1)))
                bytes += int(a.size());
        EXPECT_LE(bytes, 3 * int(c.ask.size())) << "a request in the master's name draws no full answer";
    }
}

// Answers over a host's byte budget are not sent, and the refusal is told
// once, not once a query.
TEST_F(NetTest, AnswersOverTheBudgetAreRefusedAndToldOnce)
{
    ASSERT_TRUE(StartServer());
    server->reportInfo.hostName = String("A host name long enough to make every answer long");
    QueryResponders q(server.get());
    IpAddress from;
    ASSERT_TRUE(ResolveAddress("127.0.0.1:9", &from));
    // Without the proof the sections request would draw only a small challenge, and the size
    // measured below would not be that of a full answer.
    Prove(q, from);
    RefusalLines refusals;
    const uint8_t sections[] = {0xFE, 0xFD, 0x00, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF};
    uint8_t out[1400];
    const int size = q.BuildGamePortAnswer(sections, sizeof(sections), from, out, sizeof(out));
    ASSERT_GT(size, 30);
    // Rounded down, so that every one of these answers fits. With a size of 300 this gives 54
    // queries and 16200 bytes; one more would need 16500.
    const int within = 16384 / size;
    for (int i = 0; i < within; ++i)
        q.HandleGamePortQuery(sections, sizeof(sections), from);
    EXPECT_TRUE(refusals.Get().empty()) << "the burst of 16 KiB is answered";
    // What is left of the budget is smaller than one answer, and the fake clock does not move
    // between the loops, so none of these hundred fits. They must still leave a single line.
    for (int i = 0; i < 100; ++i)
        q.HandleGamePortQuery(sections, sizeof(sections), from);
    ASSERT_EQ(1u, refusals.Get().size());
    EXPECT_TRUE(refusals.Said("WARNING: a listing query from 127.0.0.1:9 was not answered: the answers to its host"));
}

TEST_F(NetTest, ReportedGameStateAndScriptKeys)
{
    ASSERT_TRUE(StartServer());
    server->reportInfo.gamePhase = 1;
    server->UpdateReportedGameState();
    EXPECT_EQ(std::string("openwaiting"), server->reportInfo.reportedGameState.AsChar());
    // With no room for players the state turns from open to closed, while the phase, unchanged,
    // keeps the "waiting" part.
    server->reportInfo.maxPlayers = 0;
    server->UpdateReportedGameState();
    EXPECT_EQ(std::string("closedwaiting"), server->reportInfo.reportedGameState.AsChar());
    EXPECT_FALSE(server->SetupGameSpyVariable(String("has blank"), false, String("1")));
    // The number is read from the leading digits, so "12abc" counts as 12. The single key in the
    // list also shows that the name with a blank was refused and not stored.
    EXPECT_TRUE(server->SetupGameSpyVariable(String("rounds"), false, String("12abc")));
    ASSERT_EQ(1u, server->reportInfo.keys.size());
    EXPECT_EQ(12, server->reportInfo.keys[0].intValue);
    server->SetGameSpyVariable(String("rounds"), String("7"));
    EXPECT_EQ(7, server->reportInfo.keys[0].intValue);
}

// Runs script text and compares its results as strings. A script has to leave its results in
// globals, since its local variables are gone when the run ends.
class NetLibraryTest : public NetTest
{
protected:
    // Any alert fails the test, so a script call whose result is not read is still checked for
    // raising none. The message, with its back() on the list, is evaluated only on failure, when
    // the list is not empty.
    void Run(const char* text)
    {
        GScript.DoBuffer(text, "lib");
        ASSERT_TRUE(Alerts().empty()) << Alerts().back();
    }
    std::string Global(const char* name)
    {
        const ScriptObject v = GScript.Globals()[name];
        // Numbers lose their fraction on the way through int. A false value and an unset one stay
        // apart, as "false" and "nil", and the tests below rely on that.
        return v.IsString() ? v.GetString() : (v.IsNumber() ? std::to_string(int(v.GetFloat())) : (v.IsBool() ? (v.GetBool() ? "true" : "false") : "nil"));
    }
};

TEST_F(NetLibraryTest, ScriptMessagesRoundTrip)
{
    // Values must be read in the order they were written. The 't' value reads as nil, yet 'line'
    // after it still comes out right. The first MsgWriteToFile also frees m, which is why the
    // later call on m gives false.
    Run("local m = NET.MsgCreate()\n"
        "NET.MsgWriteVar(m, 'B', true) NET.MsgWriteVar(m, 'u', 70000) NET.MsgWriteVar(m, 's', 'ab')\n"
        "NET.MsgWriteVar(m, 't', 1) NET.MsgWriteVar(m, 'z', 'line') NET.MsgWriteVar(m, 'i', -5)\n"
        "ok = NET.MsgWriteToFile(m, 'netlib.msg')\n"
        "local r = NET.MsgReadFromFile('netlib.msg')\n"
        "a = NET.MsgReadVar(r, 'B') b = NET.MsgReadVar(r, 'u') c = NET.MsgReadVar(r, 's')\n"
        "d = NET.MsgReadVar(r, 't') e = NET.MsgReadVar(r, 'z') f = NET.MsgReadVar(r, 'i')\n"
        "past = NET.MsgReadVar(r, 'i') unknown = NET.MsgReadVar(r, 'q')\n"
        "bogus = NET.MsgReadVar({}, 's') missing = NET.MsgReadFromFile('no-such.msg')\n"
        "freed = NET.MsgWriteToFile(m) NET.MsgWriteToFile(r, 'netlib.msg')\n");
    EXPECT_EQ("true", Global("ok"));
    EXPECT_EQ("true", Global("a"));
    // The 'u' type keeps 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ("4464", Global("b"));
    EXPECT_EQ("ab", Global("c"));
    EXPECT_EQ("nil", Global("d"));
    EXPECT_EQ("line", Global("e"));
    EXPECT_EQ("-5", Global("f"));
    EXPECT_EQ("nil", Global("past")) << "a read past the end gives nil";
    EXPECT_EQ("nil", Global("unknown"));
    EXPECT_EQ("nil", Global("bogus"));
    EXPECT_EQ("nil", Global("missing"));
    EXPECT_EQ("false", Global("freed")) << "a freed message is no message";
    std::remove("netlib.msg");
}

TEST_F(NetLibraryTest, WithoutADeviceQueriesGiveTheirDefaults)
{
    // No server is started here. The two sends return 0 and then 1, so messages are numbered even
    // without a device. The GAMESPY calls have no result to compare; they are checked by Run,
    // which fails if they raise an alert.
    Run("ping = NET.GetClientPing() id = NET.GetClientID() bw = NET.GetClientBandwidth()\n"
        "cc = NET.ClientConnected() rec = NET.IsPlayingRecording() pred = NET.PredictionOn()\n"
        "local m = NET.MsgCreate() first = NET.MsgSend(m, true, false, 255, true)\n"
        "second = NET.MsgSend(m, true, false, 255, true) NET.MsgWriteToFile(m, 'netlib2.msg')\n"
        "GAMESPY.SetPlayerInfo(16, 'x') GAMESPY.SetGameMode(4)\n");
    EXPECT_EQ("0", Global("ping"));
    EXPECT_EQ("-1", Global("id"));
    EXPECT_EQ("-1", Global("bw"));
    EXPECT_EQ("false", Global("cc"));
    EXPECT_EQ("false", Global("rec"));
    EXPECT_EQ("true", Global("pred"));
    EXPECT_EQ("0", Global("first"));
    EXPECT_EQ("1", Global("second"));
    std::remove("netlib2.msg");
}
