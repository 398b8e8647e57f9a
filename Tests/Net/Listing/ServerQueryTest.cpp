// The browser's own server search: the answers it reads, the answers it
// drops, and a round trip with a real server's query responder.

#include "Net/NetFixture.h"

#include "Net/Listing/ServerQuery.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Builds an answer as a zero byte, the four id bytes, every text with a zero behind it and one
// more zero that closes the key section. Keys and values simply alternate in texts, so
// {"hostname", "Arena"} gives 5 + 9 + 6 + 1 = 21 bytes. With end false the closing zero is left
// out, which makes the unfinished sections.
std::vector<uint8_t> Answer(uint8_t const id[4], std::vector<std::string> const& texts, bool end = true)
{
    std::vector<uint8_t> b = {0x00, id[0], id[1], id[2], id[3]};
    for (std::string const& t : texts)
    {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    }
    if (end)
        b.push_back(0);
    return b;
}

TEST(ServerAnswers, KeySectionsAreReadOrDroppedWhole)
{
    const uint8_t id[4] = {9, 8, 7, 6};
    // Differs from id in the last byte alone, so a comparison of fewer than four bytes would let
    // it through.
    const uint8_t other[4] = {9, 8, 7, 5};
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t keys;
    };
    // 65 pairs are one more than the 64 the section may hold; the section is otherwise well
    // formed, so the count is the one reason to drop it.
    std::vector<std::string> many;
    for (int i = 0; i < 65; ++i)
    {
        many.push_back("k" + std::to_string(i));
        many.push_back("v");
    }
    const std::vector<Case> cases = {
        {"two keys", Answer(id, {"hostname", "Arena", "mapname", "DM_Sacred"}), true, 2},
        {"no keys", Answer(id, {}), true, 0},
        {"another search's id", Answer(other, {"hostname", "Arena"}), false, 0},
        {"no end of the section", Answer(id, {"hostname", "Arena"}, false), false, 0},
        {"a key without its value", Answer(id, {"hostname"}, false), false, 0},
        {"more than 64 keys", Answer(id, many), false, 0},
        {"a value over 255 bytes", Answer(id, {"hostname", std::string(256, 'x')}), false, 0},
        {"a value of 255 bytes", Answer(id, {"hostname", std::string(255, 'x')}), true, 1},
        {"not an answer", {0x09, 9, 8, 7, 6, '1', 0}, false, 0},
        {"too short", {0x00, 9, 8}, false, 0},
    };
    for (Case const& c : cases)
    {
        // The list goes in with a pair already in it. A count of 0 for a dropped answer shows the
        // parser emptied the list, and a count of 1 or 2 for a good one shows it did not append to
        // the old pair.
        std::vector<std::pair<std::string, std::string>> keys = {{"left", "over"}};
        EXPECT_EQ(c.ok, ParseServerAnswer(c.bytes.data(), int(c.bytes.size()), id, keys)) << c.what;
        EXPECT_EQ(c.keys, keys.size()) << c.what;
    }
}

TEST(ServerAnswers, OnlyAnswersFromWhereARequestWentAreListed)
{
    std::vector<ServerQuery::Reason> reasons;
    ServerQuery q([&](ServerQuery::Reason r, ServerInfo const*) { reasons.push_back(r); });
    // Built anew on every call from the search's own id, so the id matches each time and the
    // sender's address and port alone decide whether the answer is taken.
    auto answer = [&] { return Answer(q.InstanceId(), {"hostname", "Arena", "numplayers", "3"}); };
    auto deliver = [&](Ipv4Bytes from, uint16_t port) {
        const std::vector<uint8_t> a = answer();
        q.Receive(a.data(), int(a.size()), from, port);
    };
    deliver({127, 0, 0, 1}, 3455);
    EXPECT_EQ(0, q.Count()) << "nothing was asked yet";

    ASSERT_TRUE(q.QueryServer("127.0.0.1", 3460));
    // First the right port from a wrong address, then the right address from a wrong port: both
    // parts have to match the request.
    deliver({127, 0, 0, 2}, 3460);
    deliver({127, 0, 0, 1}, 3461);
    EXPECT_EQ(0, q.Count()) << "another address or port than the one asked";
    deliver({127, 0, 0, 1}, 3460);
    ASSERT_EQ(1, q.Count());
    EXPECT_EQ("Arena", q.Server(0)->Key("hostname", "?"));
    EXPECT_EQ(3, q.Server(0)->IntKey("numplayers", 0));
    // The answer carries no maxplayers key, so the default handed in comes back.
    EXPECT_EQ(7, q.Server(0)->IntKey("maxplayers", 7));
    EXPECT_TRUE(q.Server(0)->full);
    deliver({127, 0, 0, 1}, 3460);
    EXPECT_EQ(1, q.Count()) << "a second answer updates the server";
    // Comparing the whole list also proves that the three refused answers above raised no
    // callback.
    EXPECT_EQ((std::vector<ServerQuery::Reason>{ServerQuery::ServerAdded, ServerQuery::ServerUpdated}), reasons);

    // The local-network search takes any address on its ports.
    ASSERT_TRUE(q.LanUpdate(3455, 3456));
    // Port 3456 is the last of the range searched and 3457 is one past it, so the count grows from
    // one to two and not to three.
    deliver({192, 168, 4, 7}, 3456);
    deliver({192, 168, 4, 7}, 3457);
    EXPECT_EQ(2, q.Count());

    // Host names, three-part addresses, empty text and a trailing blank are all refused; the text
    // has to be a complete dotted address.
    for (char const* refused : {"arena.example", "1.2.3", "", "1.2.3.4 "})
        EXPECT_FALSE(q.QueryServer(refused, 3455)) << refused;
    // Both sides of the port range 1 to 65535, with 65536 as the first value that no longer fits
    // in 16 bits.
    for (int port : {0, -1, 65536, 70000})
        EXPECT_FALSE(q.QueryServer("127.0.0.1", port)) << port;
}

TEST(ServerAnswers, SortingKeepsTheOrderOfEqualServers)
{
    // This search has no callback at all; taking answers and sorting must work without one.
    ServerQuery q(nullptr);
    ASSERT_TRUE(q.LanUpdate(3455, 3455));
    struct Row
    {
        uint8_t host;
        char const* name;
        char const* players;
    } const rows[] = {{1, "beta", "4"}, {2, "Alpha", "10"}, {3, "gamma", "4"}, {4, "alpha", "2"}};
    for (Row const& r : rows)
    {
        const std::vector<uint8_t> a = Answer(q.InstanceId(), {"hostname", r.name, "numplayers", r.players});
        q.Receive(a.data(), int(a.size()), Ipv4Bytes{10, 0, 0, r.host}, 3455);
    }
    auto order = [&] {
        std::string s;
        for (int i = 0; i < q.Count(); ++i)
            s += std::to_string(q.Server(i)->record.address[3]);
        return s;
    };
    // The player counts are 2, 4, 4 and 10. Compared as text, "10" would come before "2"; servers
    // 1 and 3 tie and stay in the order they were added.
    q.Sort(true, "numplayers", 0);
    EXPECT_EQ("4132", order()) << "numbers compare as numbers";
    // Descending is not the ascending list turned round: that would give 2314, while the tied
    // servers 1 and 3 have to keep their order.
    q.Sort(false, "numplayers", 0);
    EXPECT_EQ("2134", order());
    // Server 2 stands before 4 in the previous order, so "Alpha" and "alpha", equal without case,
    // must come out as 2 then 4.
    q.Sort(true, "hostname", 3);
    EXPECT_EQ("2413", order()) << "texts ignore case, equal ones keep their order";
    q.Sort(true, "hostaddr", 3);
    EXPECT_EQ("1234", order());
    q.Sort(false, "hostname", 3);
    ASSERT_EQ("3124", order());
    // An answer after a sort updates its own server, wherever it now is.
    const std::vector<uint8_t> again = Answer(q.InstanceId(), {"hostname", "delta", "numplayers", "9"});
    q.Receive(again.data(), int(again.size()), Ipv4Bytes{10, 0, 0, 1}, 3455);
    ASSERT_EQ(4, q.Count());
    EXPECT_EQ("delta", q.Server(1)->Key("hostname", ""));
    // A lookup goes by address and port, and a record not marked valid finds nothing even when
    // both match.
    ServerRecord r;
    r.address = Ipv4Bytes{10, 0, 0, 1};
    r.port = 3455;
    r.valid = true;
    ASSERT_NE(nullptr, q.Find(r));
    EXPECT_EQ(q.Server(1), q.Find(r));
    r.valid = false;
    EXPECT_EQ(nullptr, q.Find(r));
    // Server 1 now has 9 players, so it moves behind server 3 with 4: the sort uses the updated
    // keys.
    q.Sort(true, "numplayers", 0);
    EXPECT_EQ("4312", order());
}

TEST(ServerAnswers, TheAddressTextIsDottedDecimal)
{
    struct Case
    {
        Ipv4Bytes address;
        char const* text;
    } const cases[] = {
        {{0, 0, 0, 0}, "0.0.0.0"},
        {{9, 10, 99, 100}, "9.10.99.100"},
        {{255, 254, 200, 1}, "255.254.200.1"},
        {{127, 0, 0, 1}, "127.0.0.1"},
    };
    for (Case const& c : cases)
    {
        ServerInfo s;
        s.record.address = c.address;
        // Sixteen bytes hold the longest dotted address, four times three digits and three dots,
        // plus the terminating zero. The returned length leaves that zero out.
        char text[16];
        EXPECT_EQ(int(std::strlen(c.text)), s.AddressText(text)) << c.text;
        EXPECT_STREQ(c.text, text);
        EXPECT_EQ(c.text, s.AddressText());
    }
}
} // namespace

// A real server's responder answers the search on loopback.
TEST_F(NetTest, TheSearchListsAServerThatAnswers)
{
    ASSERT_TRUE(StartServer());
    server->reportInfo.hostName = String("Sample arena");
    server->reportInfo.maxPlayers = 8;
    std::vector<ServerQuery::Reason> reasons;
    ServerQuery q([&](ServerQuery::Reason r, ServerInfo const*) { reasons.push_back(r); });
    ASSERT_TRUE(q.QueryServer("127.0.0.1", serverPort));
    // RunUntil asks the condition before every frame, so Think runs first and the frame after it
    // lets the server work on the request.
    ASSERT_TRUE(RunUntil([&] {
        q.Think();
        return !q.Busy();
    }));
    ASSERT_EQ(1, q.Count());
    ServerInfo const& s = *q.Server(0);
    EXPECT_EQ("Sample arena", s.Key("hostname", ""));
    EXPECT_EQ("DM_Test", s.Key("mapname", ""));
    EXPECT_EQ(8, s.IntKey("maxplayers", 0));
    EXPECT_EQ("127.0.0.1", s.AddressText());
    EXPECT_EQ(serverPort, s.record.port);
    EXPECT_LT(s.ping, 9999);
    EXPECT_EQ((std::vector<ServerQuery::Reason>{ServerQuery::ServerAdded, ServerQuery::UpdateComplete}), reasons)
        << "complete once the one server asked has answered";
}
