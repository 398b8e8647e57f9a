// The relay's stream: the challenge handshake, the framing and its limits,
// the send queue's overflow rule, and recording files.

#include <cstdio>
#include <filesystem>
#include <thread>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Net/Relay/RelayFixture.h"

using namespace relaytest;

namespace
{
class RelayStream : public RelayTestBase
{
protected:
    void SetUp() override
    {
        RelayTestBase::SetUp();
        ASSERT_TRUE(auth.SetPassword("open sesame"));
    }

    // An accepted connection for a peer that connects to the listener.
    std::unique_ptr<IWTVConnection> AcceptOne()
    {
        IpAddress from;
        const int s = listener.Accept(&from);
        EXPECT_GE(s, 0);
        return std::make_unique<IWTVConnection>(uint8_t(3), s, from, &auth);
    }

    // A raw peer's handshake on an accepted connection with the password;
    // leaves the challenge it answered in offer.
    void RawHandshake(RawPeer& raw, IWTVConnection& accepted, const char* password, ChallengeOffer& offer,
                      std::vector<uint8_t>* request = nullptr)
    {
        uint8_t kind = 0;
        std::vector<uint8_t> p;
        ASSERT_TRUE(Until([&] { raw.Pump(); }, [&] { return raw.Next(kind, p); }));
        ASSERT_EQ(StreamControl, kind);
        ASSERT_TRUE(ReadChallenge(p, offer));
        ClientCredentials c;
        c.SetPassword(password);
        String response;
        ConnectionKeys keys;
        ASSERT_TRUE(c.Answer(offer, response, keys));
        const std::vector<uint8_t> req = RawPeer::Frame(StreamControl, AuthRequest(response, 3, 7));
        if (request)
            *request = req;
        raw.Send(req);
        Until([&] { accepted.Tick(); }, [&] { return accepted.state != IWTVConnection::Handshake; });
    }

    IWTVServerAuth auth;
    Listener listener;
};

TEST_F(RelayStream, HandshakeOpensBothSidesOnlyWithTheRightPassword)
{
    struct Case
    {
        const char* password;
        int32_t outgoing;
        const char* error;
    } const cases[] = {
        {"open sesame", IWTVConnection::Open, ""},
        {"open sesamE", IWTVConnection::Closed, "Wrong password!!!\n"},
        {"", IWTVConnection::Closed, "Wrong password!!!\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.password);
        auth.guard.Clear();
        IWTVConnection out(3, "127.0.0.1");
        ASSERT_EQ(IWTVConnection::Idle, out.state) << out.errorText.AsChar();
        out.SetPassword(c.password);
        out.startFrame = 42;
        out.Connect(Loopback(listener.port));
        auto in = AcceptOne();
        ASSERT_EQ(IWTVConnection::Handshake, in->state);
        Until([&] { out.Tick(); in->Tick(); },
              [&] { return out.state != IWTVConnection::Connecting && out.state != IWTVConnection::Handshake &&
                           out.state != IWTVConnection::AwaitingReply; });
        EXPECT_EQ(c.outgoing, out.state);
        EXPECT_STREQ(c.error, out.errorText.AsChar());
        EXPECT_EQ(c.outgoing, in->state);
        if (c.outgoing == IWTVConnection::Open)
        {
            EXPECT_EQ(42u, in->startFrame);
            EXPECT_EQ(3, in->peerMode);
            EXPECT_EQ(3, out.peerMode);
        }
    }
}

TEST_F(RelayStream, ACapturedRequestHoldsNoSecretAndFailsOnTheNextConnection)
{
    std::vector<uint8_t> request;
    {
        RawPeer raw(listener.port);
        auto in = AcceptOne();
        ChallengeOffer offer;
        RawHandshake(raw, *in, "open sesame", offer, &request);
        ASSERT_EQ(IWTVConnection::Open, in->state);
    }
    const std::string bytes(request.begin(), request.end());
    EXPECT_EQ(std::string::npos, bytes.find("open sesame"));
    EXPECT_EQ(std::string::npos, bytes.find(std::string(reinterpret_cast<const char*>(auth.verifier.publicKey), 32)));

    // The same request, replayed on a fresh connection: its challenge differs.
    RawPeer raw(listener.port);
    auto in = AcceptOne();
    uint8_t kind = 0;
    std::vector<uint8_t> p;
    ASSERT_TRUE(Until([&] { raw.Pump(); }, [&] { return raw.Next(kind, p); }));
    raw.Send(request);
    Until([&] { in->Tick(); }, [&] { return in->state != IWTVConnection::Handshake; });
    EXPECT_EQ(IWTVConnection::Closed, in->state);
    Until([&] { raw.Pump(); }, [&] { return raw.Next(kind, p); });
    EXPECT_EQ((std::vector<uint8_t>{ControlNotice, NoticeWrongPassword, 0}), p);
}

TEST_F(RelayStream, FiveWrongProofsInAMinuteGetTheAddressRefusedUnchecked)
{
    auto attempt = [&](const char* password) {
        RawPeer raw(listener.port);
        auto in = AcceptOne();
        ChallengeOffer offer;
        RawHandshake(raw, *in, password, offer);
        return in->state;
    };
    for (int i = 0; i < IWTVAuthGuard::kMaxFailures; ++i)
    {
        Now() += 1000;
        EXPECT_EQ(IWTVConnection::Closed, attempt("guess"));
    }
    // The right password now is refused without a check, for a minute.
    EXPECT_EQ(IWTVConnection::Closed, attempt("open sesame"));
    Now() += IWTVAuthGuard::kWindowMs;
    EXPECT_EQ(IWTVConnection::Open, attempt("open sesame"));
}

TEST(RelayAuthGuard, CountsFailuresInTheirWindowAndForgetsOldOnes)
{
    IWTVAuthGuard g;
    const uint32_t host = 0x7F000001;
    for (int i = 0; i < 4; ++i)
        g.Failed(host, 1000 + uint32_t(i));
    EXPECT_FALSE(g.Blocked(host, 2000));
    // A minute after the first, the count starts again.
    for (int i = 0; i < 4; ++i)
        g.Failed(host, 100000 + uint32_t(i));
    EXPECT_FALSE(g.Blocked(host, 100004));
    g.Failed(host, 100005);
    EXPECT_TRUE(g.Blocked(host, 100006));
    EXPECT_FALSE(g.Blocked(0x7F000002, 100006));
    EXPECT_TRUE(g.Blocked(host, 100005 + IWTVAuthGuard::kWindowMs - 1));
    EXPECT_FALSE(g.Blocked(host, 100005 + IWTVAuthGuard::kWindowMs));
}

class RelayOpenStream : public RelayStream
{
protected:
    void SetUp() override
    {
        RelayStream::SetUp();
        raw = std::make_unique<RawPeer>(listener.port);
        in = AcceptOne();
        ChallengeOffer offer;
        RawHandshake(*raw, *in, "open sesame", offer);
        ASSERT_EQ(IWTVConnection::Open, in->state);
        // The grant, with the accepted side's mode.
        uint8_t kind = 0;
        std::vector<uint8_t> p;
        ASSERT_TRUE(Until([&] { raw->Pump(); }, [&] { return raw->Next(kind, p); }));
        EXPECT_EQ((std::vector<uint8_t>{ControlAuthReply, 1, 3}), p);
    }
    std::unique_ptr<RawPeer> raw;
    std::unique_ptr<IWTVConnection> in;
};

TEST_F(RelayOpenStream, AHeaderSplitOverTwoReceivesIsJoined)
{
    const std::vector<uint8_t> frame = RawPeer::Frame(StreamSnapshot, {9, 8, 7, 6, 5, 4});
    raw->Send(std::vector<uint8_t>(frame.begin(), frame.begin() + 3));
    UdpMessage* m = nullptr;
    uint8_t kind = 9;
    EXPECT_FALSE(in->Read(m, kind));
    raw->Send(std::vector<uint8_t>(frame.begin() + 3, frame.end()));
    ASSERT_TRUE(Until([] {}, [&] { return in->Read(m, kind); }, 1000)) << in->state << in->errorText.AsChar();
    std::unique_ptr<UdpMessage> owned(m);
    EXPECT_EQ(StreamSnapshot, kind);
    ASSERT_EQ(6, m->GetSize());
    EXPECT_EQ(0, std::memcmp(m->GetBuffer(), "\x09\x08\x07\x06\x05\x04", 6));
}

TEST_F(RelayOpenStream, MessagesBeyondTheirKindsLimitCloseTheConnection)
{
    struct Case
    {
        uint8_t kind;
        uint32_t length;
        bool closes;
    } const cases[] = {
        {StreamSnapshot, 65536, false}, {StreamSnapshot, 65537, true}, {StreamText, 512, false},
        {StreamText, 513, true},        {StreamControl, 257, true},    {StreamHello, 2801, true},
        {7, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << int(c.kind) << " " << c.length);
        TearDown();
        SetUp();
        UdpMessage* m = nullptr;
        uint8_t kind = 0;
        if (c.closes)
        {
            // Only the header: a refused size closes before any payload comes.
            raw->Send({c.kind, uint8_t(c.length), uint8_t(c.length >> 8), uint8_t(c.length >> 16),
                       uint8_t(c.length >> 24)});
            Until([&] { in->Tick(); }, [&] { return in->state != IWTVConnection::Open; });
            EXPECT_EQ(IWTVConnection::Closed, in->state);
            EXPECT_FALSE(in->Read(m, kind));
        }
        else
        {
            raw->Send(RawPeer::Frame(c.kind, std::vector<uint8_t>(c.length, 1)));
            ASSERT_TRUE(Until([] {}, [&] { return in->Read(m, kind); }));
            EXPECT_EQ(int(c.length), m->GetSize());
            delete m;
        }
    }
}

TEST_F(RelayOpenStream, TextMessagesFasterThanFourASecondCloseTheConnection)
{
    const std::vector<uint8_t> text = RawPeer::Frame(StreamText, {'h', 'i', 0});
    for (int i = 0; i < kTextMessagesPerSecond; ++i)
        raw->Send(text);
    UdpMessage* m = nullptr;
    uint8_t kind = 0;
    int got = 0;
    Until([&] { if (in->Read(m, kind)) { delete m; ++got; } }, [&] { return got == kTextMessagesPerSecond; }, 2000);
    EXPECT_EQ(kTextMessagesPerSecond, got);
    Now() += 250; // one more a quarter second later is within the rate
    raw->Send(text);
    Until([&] { if (in->Read(m, kind)) { delete m; ++got; } }, [&] { return got == kTextMessagesPerSecond + 1; }, 2000);
    EXPECT_EQ(IWTVConnection::Open, in->state);
    raw->Send(text);
    Until([&] { in->Tick(); }, [&] { return in->state != IWTVConnection::Open; }, 2000);
    EXPECT_EQ(IWTVConnection::Closed, in->state);
}

TEST_F(RelayOpenStream, NoticesEndTheOutgoingSideWithTheirTexts)
{
    // Code 2 from the peer is an overflow notice: the receiver closes.
    raw->Send(RawPeer::Frame(StreamControl, {ControlNotice, NoticeOverflow, 0}));
    Until([&] { in->Tick(); }, [&] { return in->state != IWTVConnection::Open; }, 2000);
    EXPECT_EQ(IWTVConnection::Closed, in->state);
    EXPECT_STREQ("Transport overflow on client connection!!!\n", in->errorText.AsChar());

    struct Case
    {
        uint8_t code;
        const char* error;
    } const cases[] = {{NoticeWrongPassword, "Wrong password!!!\n"}, {NoticeTooManyClients, "Too many clients!!!\n"}};
    for (const Case& c : cases)
    {
        IWTVConnection out(3, "127.0.0.1");
        out.Connect(Loopback(listener.port));
        IpAddress from;
        RawPeer peer(listener.Accept(&from));
        peer.Send(RawPeer::Frame(StreamControl, {ControlNotice, c.code, 0}));
        Until([&] { out.Tick(); }, [&] { return out.state == IWTVConnection::Closed; }, 2000);
        EXPECT_EQ(IWTVConnection::Closed, out.state);
        EXPECT_STREQ(c.error, out.errorText.AsChar());
    }
}

TEST_F(RelayStream, AnAcceptedConnectionWhoseFirstMessageIsNoRequestIsRefused)
{
    RawPeer raw(listener.port);
    auto in = AcceptOne();
    raw.Send(RawPeer::Frame(StreamControl, {ControlAuthReply, 1, 3}));
    Until([&] { in->Tick(); }, [&] { return in->state != IWTVConnection::Handshake; }, 2000);
    EXPECT_EQ(IWTVConnection::Closed, in->state);
    // Before the handshake only control messages are taken.
    RawPeer raw2(listener.port);
    auto in2 = AcceptOne();
    raw2.Send({StreamSnapshot, 1, 0, 0, 0});
    Until([&] { in2->Tick(); }, [&] { return in2->state != IWTVConnection::Handshake; }, 2000);
    EXPECT_EQ(IWTVConnection::Closed, in2->state);
}

TEST_F(RelayStream, AConnectionNotOpenInTenSecondsIsClosed)
{
    RawPeer raw(listener.port);
    auto in = AcceptOne();
    in->Tick();
    Now() += kHandshakeTimeoutMs;
    in->Tick();
    EXPECT_EQ(IWTVConnection::Handshake, in->state);
    Now() += 1;
    in->Tick();
    EXPECT_EQ(IWTVConnection::Closed, in->state);
}

TEST_F(RelayStream, TheQueueBehindAPartlySentFrameDropsFromTheFirstQueuedFrameOn)
{
    // Small socket buffers on both sides (the kernel grows neither then).
    auto raw = std::make_unique<RawPeer>(listener.port, true);
    auto in = AcceptOne();
    const int size = 4096;
    setsockopt(in->Socket(), SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    ChallengeOffer offer;
    RawHandshake(*raw, *in, "open sesame", offer);
    ASSERT_EQ(IWTVConnection::Open, in->state);
    // The peer reads nothing: big frames fill the socket until one is
    // partly sent and the rest wait.
    UdpMessage big(60000);
    big.FillWith(0xAB, 60000);
    FinishStreamMessage(&big);
    while (in->QueuedMessages() < 2)
        ASSERT_TRUE(in->Write(StreamSnapshot, &big));
    // A text message, then frames up to the limit behind it.
    UdpMessage text(3);
    text.WriteString("hi");
    FinishStreamMessage(&text);
    in->Write(StreamText, &text);
    UdpMessage small(4);
    small.WriteULong(0x01020304);
    FinishStreamMessage(&small);
    const size_t before = in->QueuedMessages(); // the partly sent one, one big frame, the text
    while (in->QueuedMessages() - before + 1 < in->overflowLimit)
        in->Write(StreamSnapshot, &small);
    ASSERT_EQ(before - 1 + in->overflowLimit, in->QueuedMessages()); // 6000 frames behind the oldest
    in->Write(StreamSnapshot, &small);
    // The oldest stays; from the first queued frame on everything went; the
    // notice is queued once.
    EXPECT_EQ(2u, in->QueuedMessages());
    in->Write(StreamText, &text);
    EXPECT_EQ(3u, in->QueuedMessages());

    // What reaches the peer: the partly sent frame whole, then the notice.
    std::vector<uint8_t> payload;
    uint8_t kind = 0;
    std::vector<std::pair<uint8_t, size_t>> got;
    Until([&] { in->Tick(); raw->Pump(); while (raw->Next(kind, payload)) got.emplace_back(kind, payload.size()); },
          [&] { return got.size() >= 4 && in->QueuedMessages() == 0; }, 200000);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(std::make_pair(uint8_t(StreamControl), size_t(3)), got[0]) << "the grant";
    got.erase(got.begin());
    const size_t n = got.size();
    EXPECT_EQ(std::make_pair(uint8_t(StreamControl), size_t(3)), got[n - 2]);
    EXPECT_EQ(std::make_pair(uint8_t(StreamText), size_t(3)), got[n - 1]);
    for (size_t i = 0; i + 2 < n; ++i)
        EXPECT_EQ(std::make_pair(uint8_t(StreamSnapshot), size_t(60000)), got[i]);
}

TEST_F(RelayOpenStream, AnEmptyMessageSendsNothing)
{
    UdpMessage empty(4);
    FinishStreamMessage(&empty);
    EXPECT_FALSE(in->Write(StreamText, &empty));
    EXPECT_EQ(0u, in->QueuedMessages());
}

TEST_F(RelayStream, RecordingFilesReadBackAndRefuseOversizeRecords)
{
    const std::string path = (std::filesystem::temp_directory_path() / "relay-stream-test.iwtv").string();
    {
        IWTVFileStream w(path.c_str(), false);
        ASSERT_TRUE(w.Good());
        for (uint8_t k : {uint8_t(StreamHello), uint8_t(StreamSnapshot)})
        {
            UdpMessage m(8);
            m.WriteULong(0xA0B0C0D0u + k);
            FinishStreamMessage(&m);
            EXPECT_TRUE(w.Write(k, &m));
        }
    }
    // Records of too long a length end reading, whatever follows.
    {
        FILE* f = std::fopen(path.c_str(), "ab");
        const uint8_t bad[] = {0, 0x81, 0x96, 0x98, 0x00, 1, 2, 3}; // 10,000,001
        std::fwrite(bad, 1, sizeof(bad), f);
        std::fclose(f);
    }
    IWTVFileStream r(path.c_str(), true);
    std::vector<std::pair<uint8_t, uint32_t>> got;
    UdpMessage* m = nullptr;
    uint8_t kind = 0;
    while (r.Read(m, kind))
    {
        got.emplace_back(kind, m->ReadULong());
        delete m;
    }
    EXPECT_EQ((std::vector<std::pair<uint8_t, uint32_t>>{{StreamHello, 0xA0B0C0D3u}, {StreamSnapshot, 0xA0B0C0D0u}}),
              got);
    std::filesystem::remove(path);
}
} // namespace

namespace
{
// Reads what the accepted side holds, ticking it as its owner does.
int ReadAll(IWTVConnection& c)
{
    int got = 0;
    UdpMessage* m = nullptr;
    uint8_t kind = 0;
    while (c.Read(m, kind))
    {
        delete m;
        ++got;
    }
    return got;
}
} // namespace

TEST_F(RelayOpenStream, AFloodOfSmallMessagesIsReadInBoundedTicksAndDropsTheSpectator)
{
    // 24 MB of 6-byte messages: the first tick reads a bounded share of it,
    // holds few messages, and finds more than a spectator may send.
    const std::vector<uint8_t> one = RawPeer::Frame(StreamSnapshot, {1});
    std::vector<uint8_t> burst;
    for (int i = 0; i < 20000; ++i)
        burst.insert(burst.end(), one.begin(), one.end());
    const int fd = raw->socket;
    std::thread sender([&burst, fd] {
        for (int k = 0; k < 200; ++k)
        {
            size_t at = 0;
            while (at < burst.size())
            {
                int sent = 0;
                const SocketResult r = SocketsTcpSend(fd, burst.data() + at, int(burst.size() - at), sent);
                if (r == SocketOk)
                    at += size_t(sent);
                else if (r != SocketWouldBlock)
                    return;
            }
        }
    });
    int read = 0;
    ASSERT_TRUE(Until(
        [&] {
            in->Tick();
            read += ReadAll(*in);
            EXPECT_LE(read, int(kAcceptedMessagesPerTick)) << "read in one tick at most";
        },
        [&] { return in->state == IWTVConnection::Closed; }));
    EXPECT_STREQ("IWTV Transport Error: the peer sent more messages in a tick than it may\n", in->errorText.AsChar());
    shutdown(fd, SHUT_RDWR);
    sender.join();
}

TEST_F(RelayStream, AnUpstreamReadsABoundedShareATickAndItsUnreadQueueIsBounded)
{
    // The outgoing side over a socket pair: the peer sends 6 MB of small
    // messages that its owner never takes.
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
    auto out = IWTVConnection::OverSocket(pair[0], uint8_t(3), false, IWTVConnection::Open, nullptr);
    const std::vector<uint8_t> one = RawPeer::Frame(StreamSnapshot, {1});
    std::vector<uint8_t> burst;
    for (int i = 0; i < 4000; ++i)
        burst.insert(burst.end(), one.begin(), one.end());
    RawPeer peer(pair[1]);
    std::thread sender([&] {
        for (int k = 0; k < 250; ++k)
        {
            size_t at = 0;
            while (at < burst.size())
            {
                int sent = 0;
                const SocketResult r = SocketsTcpSend(pair[1], burst.data() + at, int(burst.size() - at), sent);
                if (r == SocketOk)
                    at += size_t(sent);
                else if (r != SocketWouldBlock)
                    return;
            }
        }
    });
    // Its owner ticks it and peeks at one message a tick: the rest pile up
    // to the bound, and the connection is dropped there.
    int ticks = 0;
    ASSERT_TRUE(Until(
        [&] {
            out->Tick();
            UdpMessage* m = nullptr;
            uint8_t kind = 0;
            if (out->Read(m, kind))
                delete m;
            ++ticks;
        },
        [&] { return out->state == IWTVConnection::Closed; }));
    EXPECT_STREQ("IWTV Transport Error: the peer sends faster than its messages are read\n", out->errorText.AsChar());
    EXPECT_GE(ticks, 2) << "a tick reads no more than its share";
    shutdown(pair[1], SHUT_RDWR);
    sender.join();
}

TEST_F(RelayStream, TheCloseListClosesEverySocketAtItsDeadlineAndHoldsABoundedNumber)
{
    // Peers that never close their side, more than the list holds.
    std::vector<int> peers;
    {
        IWTVCloseList list;
        for (size_t i = 0; i < IWTVCloseList::kMaxSockets + 44; ++i)
        {
            int pair[2];
            ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
            list.Add(pair[0]);
            peers.push_back(pair[1]);
            Now() += 1;
        }
        EXPECT_EQ(IWTVCloseList::kMaxSockets, list.Count()) << "the oldest went at once";
        // The oldest 44 were closed: their peers cannot send any more.
        for (size_t i = 0; i < peers.size(); ++i)
            EXPECT_EQ(i < 44 ? -1 : 1, int(send(peers[i], "x", 1, MSG_NOSIGNAL))) << i;
        // Every one whose peer closed is reclaimed in one tick, past the
        // first 64 too.
        for (size_t i = 100; i < peers.size(); i += 2)
        {
            close(peers[i]);
            peers[i] = -1;
        }
        list.Tick();
        EXPECT_EQ(IWTVCloseList::kMaxSockets - (peers.size() - 100) / 2, list.Count());
        // The rest at their deadline, though the peers keep their side open.
        Now() += IWTVCloseList::kDeadlineMs;
        list.Tick();
        EXPECT_EQ(0u, list.Count());
    }
    for (int p : peers)
        if (p >= 0)
        {
            EXPECT_EQ(-1, int(send(p, "x", 1, MSG_NOSIGNAL)));
            close(p);
        }
}

// Empty messages ("02 00 00 00 00" over and over) cost a tick as much as
// any: each one counts. Before the proof the first one is judged and the
// connection refused; an open spectator that sends more than its share in
// a tick is dropped; an upstream's flood is read a bounded share a tick.
TEST_F(RelayStream, EmptyMessagesCountAgainstATicksShareAndBeforeTheProofOneAtATime)
{
    std::vector<uint8_t> flood;
    for (int i = 0; i < 20000; ++i)
        flood.insert(flood.end(), {StreamControl, 0, 0, 0, 0});
    const auto sendWhatFits = [&](int fd) {
        size_t at = 0;
        int sent = 0;
        while (at < flood.size() && SocketsTcpSend(fd, flood.data() + at, int(flood.size() - at), sent) == SocketOk)
            at += size_t(sent);
        return at;
    };
    struct Case
    {
        const char* name;
        bool accepted;
        bool proven;
        const char* error; // the error it is dropped with ("" = it stays open)
    };
    const Case cases[] = {
        {"unproven", true, false, "IWTV Transport Error: the peer's first message is no authentication request\n"},
        {"spectator", true, true, "IWTV Transport Error: the peer sent more messages in a tick than it may\n"},
        {"upstream", false, true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RawPeer> raw;
        std::unique_ptr<IWTVConnection> conn;
        int pair[2] = {-1, -1};
        if (c.accepted)
        {
            raw = std::make_unique<RawPeer>(listener.port);
            conn = AcceptOne();
            if (c.proven)
            {
                ChallengeOffer offer;
                RawHandshake(*raw, *conn, "open sesame", offer);
                ASSERT_EQ(IWTVConnection::Open, conn->state);
            }
            ASSERT_GT(sendWhatFits(raw->socket), 0u);
            // One tick, or two at most (the grant may go out first).
            for (int k = 0; k < 2 && conn->state != IWTVConnection::Closed; ++k)
            {
                conn->Tick();
                UdpMessage* m = nullptr;
                uint8_t kind = 0;
                while (conn->Read(m, kind))
                    delete m;
            }
            EXPECT_EQ(IWTVConnection::Closed, conn->state);
            EXPECT_STREQ(c.error, conn->errorText.AsChar());
            continue;
        }
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair));
        conn = IWTVConnection::OverSocket(pair[0], uint8_t(3), false, IWTVConnection::Open, nullptr);
        RawPeer peer(pair[1]);
        const size_t queued = sendWhatFits(pair[1]);
        ASSERT_GT(queued, size_t(64) << 10);
        int before = 0, after = 0;
        ASSERT_EQ(0, ioctl(pair[0], FIONREAD, &before));
        conn->Tick();
        UdpMessage* m = nullptr;
        uint8_t kind = 0;
        while (conn->Read(m, kind))
            delete m;
        ASSERT_EQ(0, ioctl(pair[0], FIONREAD, &after));
        // Its share of messages, and what one receive past it holds.
        EXPECT_LE(before - after, int(kOutgoingMessagesPerTick * 5 + kReceiveChunk)) << "bytes read in one tick";
        EXPECT_EQ(IWTVConnection::Open, conn->state);
    }
}
