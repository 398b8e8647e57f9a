// The connectionless messages and the connect handshake between a server
// and a client device on loopback, and what hostile datagrams get.

#include "Net/NetFixture.h"

#include "Net/Protocol/HandshakeAuth.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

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

// A GetChallenge as the client sends it: padded with zeros to the size of
// its answer.
std::vector<uint8_t> GetChallengeRequest()
{
    std::vector<uint8_t> b = Connectionless(2);
    b.resize(NetworkDevice2::kChallengeDatagramSize, 0);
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

// What a Challenge datagram offers; false for any other datagram.
bool OfferOf(std::vector<uint8_t> d, ChallengeOffer& offer)
{
    if (d.size() < 6 || d[0] != 0xFF || d[4] != 3)
        return false;
    UdpMessage m(reinterpret_cast<char*>(d.data() + 5), int(d.size() - 5));
    offer.challenge = m.ReadString();
    m.ReadData(reinterpret_cast<char*>(offer.serverKey), kKeyExchangeKeySize);
    m.ReadData(reinterpret_cast<char*>(offer.salt), kPasswordSaltSize);
    offer.limits.ops = m.ReadULong();
    offer.limits.memKiB = m.ReadULong();
    return !m.Failed();
}

// The response a client with that password gives to an offer.
std::string Response(const char* password, const ChallengeOffer& offer, ConnectionKeys* keys = nullptr)
{
    ClientCredentials c;
    c.SetPassword(password);
    String r;
    ConnectionKeys k;
    EXPECT_TRUE(c.Answer(offer, r, k));
    if (keys)
        *keys = k;
    return r.AsChar();
}

// A Disconnect notice tagged under a sender's keys.
std::vector<uint8_t> DisconnectNotice(const ConnectionKeys& keys, uint32_t number)
{
    const uint8_t signed_[6] = {'N', 1, uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                                uint8_t(number >> 24)};
    uint8_t tag[kSessionTagSize];
    SessionTag(keys.send, signed_, 6, tag);
    std::vector<uint8_t> b = {0xFF, 0xFF, 0xFF, 0xFF, 1, signed_[2], signed_[3], signed_[4], signed_[5]};
    b.insert(b.end(), tag, tag + kSessionTagSize);
    return b;
}
} // namespace

TEST_F(NetTest, GetChallengeIsPaddedToItsAnswerAndAClientIsAdmittedAndPlays)
{
    ASSERT_TRUE(StartServer());
    shim = std::make_unique<LoopbackShim>(serverPort, 0, 0, 0, 1);
    ASSERT_TRUE(Connect("", shim->FrontPort()));
    ASSERT_TRUE(RunUntil([&] { return client->ClientPeer() && client->ClientPeer()->state == EStatePlaying; }));
    ASSERT_GE(shim->seen.size(), 2u);
    EXPECT_EQ(GetChallengeRequest(), shim->seen[0]);
    EXPECT_EQ(3, shim->seen[1][4]) << "the server's answer is the Challenge";
    EXPECT_LE(shim->seen[1].size(), shim->seen[0].size()) << "the answer is no longer than the request";
    EXPECT_TRUE(client->IsClient());
    ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStatePlaying; }));
    EXPECT_EQ(0, server->ClientPeer()->clientId);
    EXPECT_EQ(std::string("DM_Test"), GScript.Globals()["Game"]["loaded"].GetString());
    for (const auto& d : shim->seen)
        EXPECT_LE(d.size(), 1400u);
    EXPECT_TRUE(Reports().empty()) << Reports().front().second;
}

// The server answers a GetChallenge only when the request is at least as
// long as the answer, so that a forged source gains nothing by asking; a
// shorter one gets a warning (rate-limited) and nothing else.
TEST_F(NetTest, AGetChallengeShorterThanItsAnswerIsNotAnswered)
{
    ASSERT_TRUE(StartServer());
    const size_t full = size_t(NetworkDevice2::kChallengeDatagramSize);
    struct Case
    {
        size_t size;
        bool answered;
    } cases[] = {{5, false}, {full - 1, false}, {full, true}, {full + 40, true}};
    for (const Case& c : cases)
    {
        Raw raw, next;
        std::vector<uint8_t> request = GetChallengeRequest();
        request.resize(c.size, 0);
        FakeNow() += 5000;
        testing::internal::CaptureStderr();
        raw.Send(request, serverPort);
        // A full request from another port behind it: once that one is
        // answered, the server has dealt with the first.
        next.Send(GetChallengeRequest(), serverPort);
        std::vector<std::vector<uint8_t>> got;
        ASSERT_TRUE(RunUntil([&] { return !next.Receive().empty(); }, 100)) << c.size;
        for (auto& d : raw.Receive())
            got.push_back(d);
        const std::string said = testing::internal::GetCapturedStderr();
        if (c.answered)
        {
            ASSERT_EQ(1u, got.size()) << c.size;
            EXPECT_EQ(3, got[0][4]) << c.size;
            EXPECT_EQ(full, got[0].size()) << "the Challenge is the size a request is padded to";
            EXPECT_EQ("", said) << c.size;
        }
        else
        {
            EXPECT_TRUE(got.empty()) << c.size;
            EXPECT_NE(std::string::npos,
                      said.find("WARNING: a GetChallenge of " + std::to_string(c.size) + " bytes from 127.0.0.1"))
                << said;
        }
    }
}

TEST_F(NetTest, RefusalsGiveTheirCodesAndKeys)
{
    // Each case answers one crafted Connect; the client side is the raw
    // socket, so the server's Error byte is read as sent.
    ASSERT_TRUE(StartServer("secret"));
    Raw raw;
    auto challenge = [&]() {
        raw.Send(GetChallengeRequest(), serverPort);
        ChallengeOffer offer;
        RunUntil([&] {
            for (const auto& d : raw.Receive())
                OfferOf(d, offer);
            return offer.challenge.Len() > 0;
        }, 50);
        return offer;
    };
    std::string lastError;
    auto answer = [&](const std::vector<uint8_t>& connect) {
        raw.Send(connect, serverPort);
        int code = -1;
        RunUntil([&] {
            for (const auto& d : raw.Receive())
                if (d.size() >= 6 && d[0] == 0xFF && d[4] == 0)
                {
                    code = d[5];
                    lastError.assign(d.begin() + 6, d.end());
                }
            return code >= 0;
        }, 50);
        return code;
    };

    EXPECT_EQ(5, answer(ConnectDatagram("1.4gh2", "AAAAAAAAAA", std::string(192, 'a'))))
        << "connect without a challenge";
    ChallengeOffer offer = challenge();
    std::string c = offer.challenge.AsChar();
    ASSERT_EQ(10u, c.size());
    EXPECT_EQ(3, answer(ConnectDatagram("1.4gh2", c, Response("guess", offer)))) << "wrong password";
    EXPECT_TRUE(Reported("BadPassword"));
    EXPECT_EQ(1, answer(ConnectDatagram("1.4\x01gh2", c, "x"))) << "version with a control character";
    EXPECT_EQ(std::string("1.4gh2\0???\0", 11), lastError) << "the server's version, then ??? for the client's";
    EXPECT_EQ(11, answer(ConnectDatagram("1.4gh2", c, std::string(254, 'a')))) << "254-character response";
    EXPECT_EQ(8, answer(ConnectDatagram("1.4gh2", c, std::string(253, 'a'))))
        << "253 characters pass the length check; the record was refused before";

    FakeNow() += 4000;
    offer = challenge();
    c = offer.challenge.AsChar();
    server->pureScripts = true;
    server->scriptsCrc = 1234;
    EXPECT_EQ(14, answer(ConnectDatagram("1.4gh2", c, Response("secret", offer), 99))) << "checksum mismatch";
    FakeNow() += 4000;
    offer = challenge();
    c = offer.challenge.AsChar();
    server->pureScripts = false;
    const std::vector<uint8_t> right = ConnectDatagram("1.4gh2", c, Response("secret", offer));
    EXPECT_EQ(-1, answer(right)) << "the right password is admitted (no Error)";
    EXPECT_EQ(1u, server->peers.size());
    EXPECT_EQ(8, answer(right)) << "the same Connect again";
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

    // A server that lost the handshake record (code 5): a connecting client
    // starts over with a new GetChallenge; an Error from another address
    // or while playing changes nothing.
    std::vector<uint8_t> lost = {0xFF, 0xFF, 0xFF, 0xFF, 0, 5};
    UdpMessage m(reinterpret_cast<char*>(lost.data()), int(lost.size()));
    client->HandleDatagram(&m, client->serverAddress);
    EXPECT_EQ(DeviceClient, client->state) << "while playing";
    client->LowLayer_Disconnect();
    client->state = DeviceConnecting;
    IpAddress elsewhere = client->serverAddress;
    elsewhere.port = uint16_t(elsewhere.port + 1);
    UdpMessage m2(reinterpret_cast<char*>(lost.data()), int(lost.size()));
    client->HandleDatagram(&m2, elsewhere);
    EXPECT_EQ(DeviceConnecting, client->state) << "from a stranger";
    UdpMessage m3(reinterpret_cast<char*>(lost.data()), int(lost.size()));
    client->HandleDatagram(&m3, client->serverAddress);
    EXPECT_EQ(DeviceChallenging, client->state);
    EXPECT_EQ(0, client->challengeSendCount);
}

TEST_F(NetTest, ARepeatedGetChallengeWithinThreeSecondsIsDropped)
{
    ASSERT_TRUE(StartServer());
    Raw raw;
    auto ask = [&] {
        raw.Send(GetChallengeRequest(), serverPort);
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
    EXPECT_EQ(std::string::npos, std::string(server->GetNetstat().AsChar()).find(password));
}

TEST_F(NetTest, TheProofIsBoundToItsExchangeAndTheKeysToTheirDirection)
{
    PasswordVerifier verifier;
    ASSERT_TRUE(MakePasswordVerifier("pw", GPasswordHashLimits(), verifier));
    ExchangeKeyPair pair, other;
    MakeExchangeKeyPair(pair);
    MakeExchangeKeyPair(other);
    ChallengeOffer offer;
    offer.challenge = String("ABCDEFGHIJ");
    std::memcpy(offer.serverKey, pair.publicKey, sizeof(offer.serverKey));
    std::memcpy(offer.salt, verifier.salt, sizeof(offer.salt));
    offer.limits = verifier.limits;

    ConnectionKeys clientKeys, again, serverKeys;
    const String r1(Response("pw", offer, &clientKeys).c_str());
    const String r2(Response("pw", offer, &again).c_str());
    EXPECT_NE(std::string(r1.AsChar()), std::string(r2.AsChar())) << "a fresh client key every answer";
    EXPECT_NE(clientKeys.send, again.send) << "and fresh connection keys";
    ASSERT_TRUE(CheckChallengeResponse(verifier, offer.challenge, pair, r1, serverKeys));
    EXPECT_EQ(clientKeys.send, serverKeys.receive);
    EXPECT_EQ(clientKeys.receive, serverKeys.send);
    EXPECT_NE(clientKeys.send, clientKeys.receive) << "each direction has its own key";

    PasswordVerifier resalted;
    ASSERT_TRUE(MakePasswordVerifier("pw", GPasswordHashLimits(), resalted));
    ConnectionKeys k;
    struct Case
    {
        const char* what;
        bool accepted;
    };
    const Case cases[] = {
        {"wrong password", CheckChallengeResponse(verifier, offer.challenge, pair,
                                                  String(Response("px", offer).c_str()), k)},
        {"other challenge", CheckChallengeResponse(verifier, String("ABCDEFGHIK"), pair, r1, k)},
        {"other server key", CheckChallengeResponse(verifier, offer.challenge, other, r1, k)},
        {"other salt", CheckChallengeResponse(resalted, offer.challenge, pair, r1, k)},
        {"short response", CheckChallengeResponse(verifier, offer.challenge, pair, String("abcd"), k)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(c.accepted) << c.what;

    // A server that asks for more work than a client will do gets no answer.
    ChallengeOffer greedy = offer;
    greedy.limits.memKiB = GPasswordHashCeiling().memKiB + 1;
    ClientCredentials credentials;
    String response;
    EXPECT_FALSE(credentials.Answer(greedy, response, k));
}

TEST_F(NetTest, OnlyThePasswordItselfIsAdmitted)
{
    PasswordVerifier verifier;
    ASSERT_TRUE(MakePasswordVerifier("open-sesame", GPasswordHashLimits(), verifier));
    const String stored = VerifierText(verifier);
    PasswordVerifier parsed;
    ASSERT_TRUE(ParseVerifierText(stored.AsChar(), parsed));
    EXPECT_EQ(0, std::memcmp(parsed.publicKey, verifier.publicKey, sizeof(parsed.publicKey)));

    // The server takes its stored verifier; a client that offers that text
    // (or the key form older versions stored) as its password is refused.
    ASSERT_TRUE(StartServer(stored.AsChar()));
    EXPECT_TRUE(server->reportInfo.passworded);
    const std::string oldKey = "key:" + std::string(64, 'a');
    for (const std::string& offered : {std::string(stored.AsChar()), oldKey})
    {
        SCOPED_TRACE(offered);
        Reports().clear();
        ASSERT_TRUE(Connect(offered.c_str()));
        EXPECT_TRUE(RunUntil([&] { return Reported("EnterPassword"); }));
        EXPECT_TRUE(server->peers.empty());
    }
    ASSERT_TRUE(Connect("open-sesame"));
    EXPECT_TRUE(RunUntil([&] { return client->ClientPeer() && client->ClientPeer()->state == EStatePlaying; }));

    // A server given the old key form, or a damaged verifier, does not start
    // rather than start unguarded.
    client.reset();
    std::string damaged = stored.AsChar();
    damaged.back() = damaged.back() == '0' ? '1' : '0';
    damaged.resize(damaged.size() - 2);
    for (const std::string& text : {oldKey, damaged})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StartServer(text.c_str()));
    }
}

TEST_F(NetTest, AReplayedHandshakeLeavesTheLiveClientAlone)
{
    ASSERT_TRUE(StartServer("secret"));
    shim = std::make_unique<LoopbackShim>(serverPort, 0, 0, 0, 3);
    ASSERT_TRUE(Connect("secret", shim->FrontPort()));
    ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStatePlaying; }));
    std::vector<uint8_t> getChallenge, connect;
    for (const auto& d : shim->seen)
        if (d.size() >= 5 && d[0] == 0xFF && d[1] == 0xFF)
        {
            if (d[4] == 2)
                getChallenge = d;
            if (d[4] == 4)
                connect = d;
        }
    ASSERT_FALSE(connect.empty());
    const PendingConnection* record = &server->pendingConnections.front();
    const std::string firstChallenge = record->challenge.AsChar();
    // The attacker replays the client's own datagrams under its address.
    NetworkPeer2* live = server->ClientPeer();
    const IpAddress clientAddress = live->address;
    auto replay = [&](std::vector<uint8_t> bytes) {
        UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
        server->HandleDatagram(&m, clientAddress);
    };
    FakeNow() += 5000;
    replay(getChallenge);
    replay(connect);
    ASSERT_EQ(1u, server->peers.size());
    EXPECT_EQ(live, server->ClientPeer()) << "the same connection";
    EXPECT_EQ(EStatePlaying, live->state);
    EXPECT_EQ(firstChallenge, std::string(record->challenge.AsChar())) << "a live client's record is left alone";
    EXPECT_TRUE(Reported("ChallengeIDidntIssue"));
    GScript.DoBuffer("Game.calls = {}", "reset");
    client->TransferVariable(255, "still", "here");
    EXPECT_TRUE(RunUntil([&] { return GScript.Globals()["Game"]["calls"][1].IsString(); }));

    // Once the client has left, a replay gets a fresh challenge that the
    // captured Connect does not answer.
    client->NetworkClose();
    ASSERT_TRUE(RunUntil([&] { return server->peers.empty(); }));
    FakeNow() += 5000;
    replay(getChallenge);
    record = &server->pendingConnections.front();
    EXPECT_EQ(1, record->state);
    EXPECT_NE(firstChallenge, std::string(record->challenge.AsChar()));
    Reports().clear();
    replay(connect);
    EXPECT_TRUE(server->peers.empty());
    EXPECT_TRUE(Reported("BadPassword"));
}

TEST_F(NetTest, ADatagramFedBackToItsSenderFails)
{
    ASSERT_TRUE(StartServer());
    shim = std::make_unique<LoopbackShim>(serverPort, 0, 0, 0, 4);
    ASSERT_TRUE(Connect("", shim->FrontPort()));
    ASSERT_TRUE(RunUntil([&] { return client->ClientPeer() && client->ClientPeer()->state == EStatePlaying; }));
    NetworkPeer2* mine = client->ClientPeer();
    // The client's latest packet and a Disconnect notice as it would tag
    // one, both sent back to it from the server's address.
    std::vector<uint8_t> packet;
    for (const auto& d : shim->seen)
        if (d.size() > size_t(kPeerOverhead) && d[0] != 0xFF)
            packet = d;
    ASSERT_FALSE(packet.empty());
    // Its sequence is put ahead of what the client received, so that only
    // the tag can refuse it.
    packet[0] = 0x7F;
    FakeNow() += 500;
    const uint32_t heardAt = mine->lastReceiveTick;
    auto reflect = [&](std::vector<uint8_t> bytes) {
        UdpMessage m(reinterpret_cast<char*>(bytes.data()), int(bytes.size()));
        client->HandleDatagram(&m, client->serverAddress);
    };
    reflect(packet);
    EXPECT_EQ(heardAt, mine->lastReceiveTick) << "a reflected packet is not from the server";
    uint8_t tag[kSessionTagSize];
    mine->NoticeTag(NetCmdDisconnect, 900, tag);
    std::vector<uint8_t> notice = {0xFF, 0xFF, 0xFF, 0xFF, NetCmdDisconnect, 0x84, 0x03, 0, 0};
    notice.insert(notice.end(), tag, tag + kSessionTagSize);
    reflect(notice);
    EXPECT_TRUE(client->IsClient());
    EXPECT_FALSE(mine->disconnected);
    // The same notice in its own direction ends the connection.
    UdpMessage m(reinterpret_cast<char*>(notice.data()), int(notice.size()));
    server->HandleDatagram(&m, server->ClientPeer()->address);
    EXPECT_TRUE(server->peers.empty());
}

TEST_F(NetTest, ClientIdsStopShortOf255AndComeBackWhenTheirPeersAreGone)
{
    ClientIdAllocator ids;
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(i, ids.Allocate());
    EXPECT_EQ(-1, ids.Allocate()) << "all held: none, never 255";
    ids.Release(7);
    ids.Release(3);
    ids.Release(7);
    EXPECT_EQ(7, ids.Allocate()) << "the id gone longest first";
    EXPECT_EQ(3, ids.Allocate());
    EXPECT_EQ(-1, ids.Allocate()) << "a second release of one id frees it once";

    // Three hundred clients join and leave in turn, three at a time, over
    // the real handshake.
    ASSERT_TRUE(StartServer());
    struct Joined
    {
        std::unique_ptr<Raw> raw;
        int id = -1;
        ConnectionKeys keys;
    };
    auto join = [&]() {
        Joined j;
        j.raw = std::make_unique<Raw>();
        j.raw->Send(GetChallengeRequest(), serverPort);
        ChallengeOffer offer;
        RunUntil([&] {
            for (const auto& d : j.raw->Receive())
                OfferOf(d, offer);
            return offer.challenge.Len() > 0;
        }, 20);
        if (offer.challenge.Len() == 0)
            return j;
        j.raw->Send(ConnectDatagram("1.4gh2", offer.challenge.AsChar(), Response("", offer, &j.keys)), serverPort);
        RunUntil([&] {
            for (const auto& d : j.raw->Receive())
                if (d.size() >= 6 && d[0] == 0xFF && d[4] == NetCmdClientConnect)
                    j.id = d[5];
            return j.id >= 0;
        }, 20);
        return j;
    };
    std::deque<Joined> in;
    std::vector<int> seen;
    for (int i = 0; i < 300; ++i)
    {
        in.push_back(join());
        ASSERT_GE(in.back().id, 0) << "join " << i;
        ASSERT_LT(in.back().id, 255) << "join " << i;
        seen.push_back(in.back().id);
        if (in.size() == 3)
        {
            Joined& gone = in.front();
            gone.raw->Send(DisconnectNotice(gone.keys, 1), serverPort);
            ASSERT_TRUE(RunUntil([&] { return server->peers.size() == 2; }, 20));
            in.pop_front();
        }
        FakeNow() += 1000;
    }
    std::vector<int> held;
    for (const auto& p : server->peers)
        held.push_back(p->clientId);
    std::sort(held.begin(), held.end());
    EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end()) << "no id is held twice";
    EXPECT_EQ(0, seen[255]) << "the 256th client gets the id gone longest, not 255";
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
    inject(GetChallengeRequest());                                                 // GetChallenge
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
        std::vector<uint8_t> b = GetChallengeRequest();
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

// A ban: the client is told why and dropped, its host is refused at the
// first step from then on, Cfg.BannedAddresses (config.ini) keeps it, a
// server started again from that list still refuses it, and another host
// is still answered. Entries that are no address are refused with a
// warning and stay in the list as written.
TEST_F(NetTest, ABannedHostIsDroppedRefusedAtItsFirstStepAndStaysBanned)
{
    // The list as the configuration reader makes it (table.insert, whose
    // size table.getn and table.concat honour).
    GScript.DoString("Cfg.BannedAddresses = {}\n"
                     "for _, v in ipairs({ '10.1.2.3', 'bogus', '256.1.1.1', 7 }) do\n"
                     "  table.insert(Cfg.BannedAddresses, v) end\n"
                     "saves = 0 function Cfg:Save() saves = saves + 1 return true end");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(StartServer());
    const std::string said = testing::internal::GetCapturedStderr();
    for (const char* entry : {"2 (\"bogus\")", "3 (\"256.1.1.1\")", "4 (\"?\")"})
        EXPECT_NE(std::string::npos, said.find(std::string("WARNING: the ban list entry ") + entry)) << said;
    EXPECT_EQ(3, std::count(said.begin(), said.end(), '\n')) << said;
    // The client's own report (code 1; the server's reports have code 0).
    auto clientBanned = [&] {
        for (const auto& r : Reports())
            if (r.first == 1 && r.second.rfind("Banned", 0) == 0 && r.second.rfind("BannedClient", 0) != 0)
                return true;
        return false;
    };
    IpAddress listed;
    listed.bytes[0] = 10, listed.bytes[1] = 1, listed.bytes[2] = 2, listed.bytes[3] = 3;
    EXPECT_TRUE(server->IsBanned(listed));

    ASSERT_TRUE(Connect());
    ASSERT_TRUE(RunUntil([&] { return server->ClientPeer() && server->ClientPeer()->state == EStatePlaying; }));
    Reports().clear();
    server->BanClient(server->ClientPeer()->clientId);
    ASSERT_TRUE(RunUntil(clientBanned));
    EXPECT_TRUE(client->SwitchToDefaultOnTick()) << "the banned client leaves for the menu";
    EXPECT_FALSE(client->IsClient());
    ASSERT_TRUE(RunUntil([&] { return server->peers.empty(); })) << "the server frees the slot";
    EXPECT_TRUE(Reported("BannedClient")) << "the server tells its console";
    EXPECT_EQ(1, int(GScript.Globals()["saves"].GetInt())) << "config.ini is written";
    GScript.DoString("_list = table.concat(Cfg.BannedAddresses, ' ')");
    EXPECT_EQ(std::string("10.1.2.3 bogus 256.1.1.1 7 127.0.0.1"), GScript.Globals()["_list"].GetString())
        << "the entries as written, and the new ban";

    // Its next connect is refused at GetChallenge with code 15; the client
    // never gets a peer.
    Reports().clear();
    Raw banned("127.0.0.1");
    banned.Send(GetChallengeRequest(), serverPort);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& d : banned.Receive())
            answer = d;
        return !answer.empty();
    }, 100));
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 15}), answer);
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(RunUntil(clientBanned));
    EXPECT_FALSE(client->IsClient());
    EXPECT_TRUE(server->peers.empty());
    EXPECT_TRUE(Reported("RefusedBannedClient"));

    // Another host is still answered with a challenge.
    Raw other("127.0.0.2");
    other.Send(GetChallengeRequest(), serverPort);
    std::vector<uint8_t> challenge;
    ASSERT_TRUE(RunUntil([&] {
        for (const auto& d : other.Receive())
            challenge = d;
        return !challenge.empty();
    }, 100));
    EXPECT_EQ(10u, ChallengeOf(challenge).size());

    // A server started again from the kept list refuses the host as well.
    server.reset();
    client.reset();
    ASSERT_TRUE(StartServer());
    Reports().clear();
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(RunUntil(clientBanned));
    EXPECT_TRUE(server->peers.empty());
}

// A ban is by host: banning one of two clients that play from one address
// drops both, each told "Banned"; a Connect that got its challenge before
// the ban is refused with code 15.
TEST_F(NetTest, ABanDropsEveryClientOfItsHostAndRefusesAChallengeGivenBefore)
{
    GScript.DoString("Cfg.BannedAddresses = {} function Cfg:Save() return true end");
    ASSERT_TRUE(StartServer());
    auto second = std::make_unique<NetworkDevice2>();
    auto frame = [&] {
        second->PreTick(0);
        second->PostTick();
        Frame();
    };
    auto until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); ++i)
            frame();
        return done();
    };
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(second->NetworkClientAndConnect("127.0.0.1", String(""), serverPort, false));
    auto playing = [](NetworkDevice2& d) { return d.ClientPeer() && d.ClientPeer()->state == EStatePlaying; };
    ASSERT_TRUE(until([&] { return playing(*client) && playing(*second) && server->peers.size() == 2; }));

    // A third connection of that host has its challenge and waits.
    Raw late("127.0.0.1");
    late.Send(GetChallengeRequest(), serverPort);
    ChallengeOffer offer;
    bool offered = false;
    ASSERT_TRUE(until([&] {
        for (const auto& d : late.Receive())
            if (OfferOf(d, offer))
                offered = true;
        return offered;
    }));
    const std::string response = Response("", offer);

    Reports().clear();
    server->BanClient(server->peers.front()->clientId);
    auto count = [&](int code, const std::string& key) {
        int n = 0;
        for (const auto& r : Reports())
            n += r.first == code && (r.second == key || r.second.rfind(key + " ", 0) == 0) ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(until([&] { return count(1, "Banned") == 2 && server->peers.empty(); }))
        << count(1, "Banned") << " clients told, " << server->peers.size() << " kept";
    EXPECT_EQ(2, count(0, "BannedClient")) << "the server names each client it drops";
    for (NetworkDevice2* d : {client.get(), second.get()})
    {
        EXPECT_FALSE(d->IsClient());
        EXPECT_TRUE(d->SwitchToDefaultOnTick()) << "each banned client leaves for the menu";
    }

    // The challenge given out before the ban opens nothing.
    late.Send(ConnectDatagram("1.4gh2", offer.challenge.AsChar(), response), serverPort);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(until([&] {
        for (const auto& d : late.Receive())
            answer = d;
        return !answer.empty();
    }));
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 15}), answer);
    EXPECT_TRUE(server->peers.empty());
    EXPECT_EQ(1, count(0, "RefusedBannedClient"));
    second.reset();
}

// A client admitted before its host was banned (its acceptance on the way)
// is refused at its client-open message and told it is banned.
TEST_F(NetTest, AClientOpenOfABannedHostIsRefused)
{
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(RunUntil([&] { return client->IsClient(); }));
    ASSERT_EQ(1u, server->peers.size());
    // The ban lands between the acceptance and the client-open message.
    IpAddress host = server->ClientPeer()->address;
    server->bannedHosts.Add(host.Host());
    Reports().clear();
    auto told = [] {
        for (const auto& r : Reports())
            if (r.first == 1 && (r.second == "Banned" || r.second.rfind("Banned ", 0) == 0))
                return true;
        return false;
    };
    ASSERT_TRUE(RunUntil([&] { return told() && server->peers.empty(); }));
    EXPECT_TRUE(Reported("RefusedBannedClient"));
    EXPECT_FALSE(client->IsClient());
    EXPECT_TRUE(client->SwitchToDefaultOnTick());
}

// The ban list is loaded and searched in a few steps an entry, however long
// it is: a long list neither slows the start nor each GetChallenge.
TEST_F(NetTest, TheBanListCostsAFewComparisonsAnEntryAndALookup)
{
    const int n = 100000;
    // Cfg.BannedAddresses as the configuration reader leaves it: a list of
    // texts, n distinct hosts and one repeat.
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "Cfg");
    lua_newtable(L);
    for (int i = 0; i <= n; ++i)
    {
        const int k = i < n ? i : 7;
        const std::string text = "10." + std::to_string(k >> 16) + "." + std::to_string((k >> 8) & 255) + "." +
                                 std::to_string(k & 255);
        lua_pushstring(L, text.c_str());
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "BannedAddresses");
    lua_pop(L, 1);
    ASSERT_TRUE(StartServer());
    ASSERT_EQ(size_t(n), server->bannedHosts.Size());
    const uint64_t loading = server->bannedHosts.Comparisons();
    EXPECT_LE(loading, uint64_t(4) * n) << "comparisons to load " << n << " bans";
    // A flood of GetChallenge from banned and other hosts.
    const int lookups = 20000;
    int banned = 0;
    for (int i = 0; i < lookups; ++i)
    {
        IpAddress from;
        from.bytes[0] = uint8_t(i % 2 ? 10 : 11);
        from.bytes[1] = uint8_t(i >> 16);
        from.bytes[2] = uint8_t(i >> 8);
        from.bytes[3] = uint8_t(i);
        from.port = 5000;
        banned += server->IsBanned(from) ? 1 : 0;
    }
    EXPECT_EQ(lookups / 2, banned);
    const uint64_t searching = server->bannedHosts.Comparisons() - loading;
    EXPECT_LE(searching, uint64_t(4) * lookups) << "comparisons to look up " << lookups << " senders";
}
