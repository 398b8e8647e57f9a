// The connectionless messages and the connect handshake between a server
// and a client device on loopback, and what hostile datagrams get.

#include "Net/NetFixture.h"

#include "Net/Protocol/HandshakeAuth.h"

#include <algorithm>
#include <cstring>

namespace
{
std::vector<uint8_t> Connectionless(uint8_t command, const std::vector<std::string>& texts = {},
                                    const std::vector<uint8_t>& tail = {})
{
    std::vector<uint8_t> b = {0xFF, 0xFF, 0xFF, 0xFF, command};
    for (const auto& t : texts)
    {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    }
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// The Connect a client would send: version, net version, challenge,
// spectator, response, valid flag, checksum.
std::vector<uint8_t> ConnectDatagram(const std::string& version, const std::string& challenge,
                                     const std::string& response, uint32_t crc = 0)
{
    std::vector<uint8_t> b = {0xFF, 0xFF, 0xFF, 0xFF, 4};
    auto text = [&](const std::string& t) {
        b.insert(b.end(), t.begin(), t.end());
        b.push_back(0);
    };
    text(version);
    text("n1");
    text(challenge);
    b.push_back(0);
    text(response);
    b.push_back(1);
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(crc >> (8 * i)));
    return b;
}

std::string ChallengeOf(const std::vector<uint8_t>& d)
{
    if (d.size() < 6 || d[4] != 3)
        return "";
    return std::string(reinterpret_cast<const char*>(d.data() + 5));
}
} // namespace

TEST_F(NetTest, GetChallengeIsFiveBytesAndAClientIsAdmittedAndPlays)
{
    ASSERT_TRUE(StartServer());
    shim = std::make_unique<LoopbackShim>(serverPort, 0, 0, 0, 1);
    ASSERT_TRUE(Connect("", shim->FrontPort()));
    ASSERT_TRUE(RunUntil([&] { return client->ClientPeer() && client->ClientPeer()->state == EStatePlaying; }));
    ASSERT_FALSE(shim->seen.empty());
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x02}), shim->seen.front());
    EXPECT_TRUE(client->IsClient());
    ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStatePlaying; }));
    EXPECT_EQ(0, server->ClientPeer()->clientId);
    EXPECT_EQ(std::string("DM_Test"), GScript.Globals()["Game"]["loaded"].GetString());
    for (const auto& d : shim->seen)
        EXPECT_LE(d.size(), 1400u);
    EXPECT_TRUE(Reports().empty()) << Reports().front().second;
}

TEST_F(NetTest, RefusalsGiveTheirCodesAndKeys)
{
    // Each case answers one crafted Connect; the client side is the raw
    // socket, so the server's Error byte is read as sent.
    ASSERT_TRUE(StartServer("secret"));
    Raw raw;
    auto challenge = [&]() {
        raw.Send(Connectionless(2), serverPort);
        std::string c;
        RunUntil([&] {
            for (const auto& d : raw.Receive())
                if (!ChallengeOf(d).empty())
                    c = ChallengeOf(d);
            return !c.empty();
        }, 50);
        return c;
    };
    auto answer = [&](const std::vector<uint8_t>& connect) {
        raw.Send(connect, serverPort);
        int code = -1;
        RunUntil([&] {
            for (const auto& d : raw.Receive())
                if (d.size() >= 6 && d[0] == 0xFF && d[4] == 0)
                    code = d[5];
            return code >= 0;
        }, 50);
        return code;
    };
    const PasswordKey right = DerivePasswordKey("secret");
    const PasswordKey wrong = DerivePasswordKey("guess");
    SessionKey session{};

    EXPECT_EQ(5, answer(ConnectDatagram("1.4gh2", "AAAAAAAAAA", std::string(96, 'a'))))
        << "connect without a challenge";
    std::string c = challenge();
    ASSERT_EQ(10u, c.size());
    EXPECT_EQ(3, answer(ConnectDatagram("1.4gh2", c, MakeChallengeResponse(wrong, String(c.c_str()), session).AsChar())))
        << "wrong password";
    EXPECT_TRUE(Reported("BadPassword"));
    EXPECT_EQ(1, answer(ConnectDatagram("1.4\x01gh2", c, "x"))) << "version with a control character";
    EXPECT_EQ(11, answer(ConnectDatagram("1.4gh2", c, std::string(254, 'a')))) << "254-character response";
    EXPECT_EQ(8, answer(ConnectDatagram("1.4gh2", c, std::string(253, 'a'))))
        << "253 characters pass the length check; the record was refused before";

    FakeNow() += 4000;
    c = challenge();
    server->pureScripts = true;
    server->scriptsCrc = 1234;
    EXPECT_EQ(14, answer(ConnectDatagram("1.4gh2", c, MakeChallengeResponse(right, String(c.c_str()), session).AsChar(), 99)))
        << "checksum mismatch";
    FakeNow() += 4000;
    c = challenge();
    server->pureScripts = false;
    EXPECT_EQ(-1, answer(ConnectDatagram("1.4gh2", c, MakeChallengeResponse(right, String(c.c_str()), session).AsChar())))
        << "the right password is admitted (no Error)";
    EXPECT_EQ(1u, server->peers.size());
}

TEST_F(NetTest, ErrorsReachTheClientWithTheirKeys)
{
    ASSERT_TRUE(StartServer("secret"));
    ASSERT_TRUE(Connect("wrong"));
    ASSERT_TRUE(RunUntil([&] { return Reported("EnterPassword"); }));
    EXPECT_EQ(2, Reports().back().first) << "a password request has code 2";
    EXPECT_EQ(DeviceOpen, client->state);
    EXPECT_TRUE(server->peers.empty());

    Reports().clear();
    ASSERT_TRUE(Connect("secret"));
    EXPECT_TRUE(RunUntil([&] { return client->ClientPeer() && client->ClientPeer()->state == EStatePlaying; }));
}

TEST_F(NetTest, ARepeatedGetChallengeWithinThreeSecondsIsDropped)
{
    ASSERT_TRUE(StartServer());
    Raw raw;
    auto ask = [&] {
        raw.Send(Connectionless(2), serverPort);
        std::vector<std::string> got;
        RunUntil([&] {
            for (const auto& d : raw.Receive())
                got.push_back(ChallengeOf(d));
            return !got.empty();
        }, 5, 10);
        return got;
    };
    const auto first = ask();
    ASSERT_EQ(1u, first.size());
    FakeNow() += 1000;
    EXPECT_TRUE(ask().empty());
    FakeNow() += 5000;
    const auto again = ask();
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ(first[0], again[0]) << "the record keeps its challenge";
}

TEST_F(NetTest, CapturedHandshakesDoNotRevealThePassword)
{
    const char* password = "correct-horse";
    ASSERT_TRUE(StartServer(password));
    shim = std::make_unique<LoopbackShim>(serverPort, 0, 0, 0, 2);
    ASSERT_TRUE(Connect(password, shim->FrontPort()));
    ASSERT_TRUE(RunUntil([&] { return client->IsClient(); }));
    std::string all;
    for (const auto& d : shim->seen)
        all.append(d.begin(), d.end());
    EXPECT_EQ(std::string::npos, all.find(password));
    // A captured challenge and response cannot be turned into a password:
    // the response is a MAC under the password's key, and the same
    // password answers the same challenge differently each time.
    SessionKey a{}, b{};
    const PasswordKey key = DerivePasswordKey(password);
    const String r1 = MakeChallengeResponse(key, String("ABCDEFGHIJ"), a);
    const String r2 = MakeChallengeResponse(key, String("ABCDEFGHIJ"), b);
    EXPECT_NE(std::string(r1.AsChar()), std::string(r2.AsChar()));
    EXPECT_TRUE(CheckChallengeResponse(key, String("ABCDEFGHIJ"), r1, b));
    EXPECT_EQ(a, b) << "both ends derive the same connection key";
    EXPECT_FALSE(CheckChallengeResponse(DerivePasswordKey("correct-horsf"), String("ABCDEFGHIJ"), r1, b));
    EXPECT_FALSE(CheckChallengeResponse(key, String("ABCDEFGHIK"), r1, b)) << "bound to its challenge";
    EXPECT_EQ(std::string::npos, std::string(server->GetNetstat().AsChar()).find(password));
}

TEST_F(NetTest, SpoofedControlDatagramsChangeNothing)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStatePlaying; }));
    // Datagrams from the test's own socket pose as the client only by
    // content; a forged source is simulated by calling the dispatcher with
    // the client's address directly.
    const IpAddress clientAddress = server->ClientPeer()->address;
    auto inject = [&](std::vector<uint8_t> bytes) {
        UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
        if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xFF && bytes[2] == 0xFF && bytes[3] == 0xFF)
            server->LowLayer_HandleNetworkDevicePackage(&m, clientAddress);
        else if (NetworkPeer2* p = server->LowLayer_FindPeerByAddress(clientAddress))
        {
            if (p->ReceivePacketHeader(&m))
                p->DispatchContent(&m);
        }
    };
    const uint32_t inBefore = server->ClientPeer()->inSequence;
    inject(Connectionless(1));                                                 // Disconnect without a tag
    inject(Connectionless(1, {}, {9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));       // with a wrong tag
    inject(Connectionless(2));                                                 // GetChallenge
    inject({0x7F, 0xFF, 0xFF, 0xF0, 0, 0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8});  // sequence near 2^31
    inject(Connectionless(4, {"1.4gh2", "n1", "AAAAAAAAAA"}));                 // Connect without the password
    ASSERT_EQ(1u, server->peers.size());
    EXPECT_EQ(EStatePlaying, server->ClientPeer()->state);
    EXPECT_EQ(inBefore, server->ClientPeer()->inSequence);
    // The connection goes on: reliable traffic still flows both ways.
    client->TransferVariable(255, "after", "spoof");
    EXPECT_TRUE(RunUntil([&] {
        return GScript.Globals()["Game"]["calls"][3].IsString() || GScript.Globals()["Game"]["calls"][4].IsString();
    }));
}

TEST_F(NetTest, AFloodOfHandshakesDoesNotEvictALiveOne)
{
    ASSERT_TRUE(StartServer());
    // The real client has its challenge record.
    IpAddress real;
    ASSERT_TRUE(ResolveAddress("127.0.0.2:40000", &real));
    auto getChallenge = [&](const IpAddress& a) {
        std::vector<uint8_t> b = Connectionless(2);
        UdpMessage m(reinterpret_cast<char*>(b.data()), int(b.size()));
        server->LowLayer_HandleNetworkDevicePackage(&m, a);
    };
    getChallenge(real);
    // Fake connects from a few thousand forged addresses in a second.
    for (int i = 0; i < 3000; ++i)
    {
        IpAddress fake;
        fake.bytes[0] = 10;
        fake.bytes[1] = uint8_t(i >> 8);
        fake.bytes[2] = uint8_t(i);
        fake.bytes[3] = 1;
        fake.port = uint16_t(1000 + i % 7);
        getChallenge(fake);
    }
    EXPECT_LE(server->pendingConnections.size(), size_t(NetworkDevice2::kMaxPendingConnections));
    const auto has = [&](const IpAddress& a) {
        return std::any_of(server->pendingConnections.begin(), server->pendingConnections.end(),
                           [&](const PendingConnection& p) { return p.address == a && p.state == 1; });
    };
    EXPECT_TRUE(has(real));
    // One host cannot hold more than a few records.
    for (int i = 0; i < 50; ++i)
    {
        IpAddress same = real;
        same.port = uint16_t(50000 + i);
        getChallenge(same);
    }
    int ofHost = 0;
    for (const auto& p : server->pendingConnections)
        ofHost += p.address.SameHost(real) ? 1 : 0;
    EXPECT_LE(ofHost, NetworkDevice2::kMaxPendingPerHost);
    // Stalled records give way once they are old: the 1001st address later
    // replaces the oldest.
    FakeNow() += 20000;
    IpAddress late;
    ASSERT_TRUE(ResolveAddress("192.168.7.7:1", &late));
    getChallenge(late);
    EXPECT_TRUE(has(late));
}
