// Addresses, the socket layer's edge cases, string numbering, the id
// allocator, the upstream limiter and the ping window.

#include "Net/NetFixture.h"

#include "Net/Protocol/StringHashSystem2.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

TEST(ResolveAddress, Texts)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* address;
        uint16_t port;
    };
    // Quotes of either kind are stripped and a missing port reads as 0. A row that must fail has
    // no address to compare.
    const Case cases[] = {
        {"10.0.0.1:4000", true, "10.0.0.1:4000", 4000},
        {"'10.0.0.1:4000'", true, "10.0.0.1:4000", 4000},
        {"\"10.0.0.1\"", true, "10.0.0.1:0", 0},
        {"10.0.0.1", true, "10.0.0.1:0", 0},
        {"localhost:4000", true, "127.0.0.1:4000", 4000},
        {"", false, nullptr, 0},
        {"1nothost", false, nullptr, 0},
        {"300.1.1.1", false, nullptr, 0},
        {"10.0.0", false, nullptr, 0},
        {"no-such-host.invalid", false, nullptr, 0},
    };
    for (const auto& c : cases)
    {
        IpAddress a;
        // The 99 is a marker: a failed call has to set the port to 0, and an address without a
        // port must not leave the old value standing.
        a.port = 99;
        EXPECT_EQ(c.ok, ResolveAddress(c.text, &a)) << c.text;
        if (c.ok)
            EXPECT_EQ(std::string(c.address), a.ToString().AsChar()) << c.text;
        else
            EXPECT_EQ(0, a.port) << c.text;
    }
    IpAddress a;
    EXPECT_FALSE(ResolveAddress(nullptr, &a));
    EXPECT_FALSE(ResolveAddress(std::string(300, '1').c_str(), &a)) << "over 255 characters";
}

TEST_F(NetTest, SocketLayer)
{
    NetworkDevice2 d;
    EXPECT_FALSE(d.LowLayer_Write(IpAddress(), nullptr));
    d.PreTick(0); // closed: nothing
    // Port 0 lets the system choose a free one; the device then holds the real number, which the
    // clash further down needs.
    ASSERT_TRUE(d.LowLayer_Open(0, false, String("")));
    int port = 0;
    EXPECT_EQ(std::string("127.0.0.1"), d.GetMyIP(&port).AsChar()) << "bound to any address, never used";
    EXPECT_EQ(d.port, port);
    IpAddress from;
    UdpMessage m(2000);
    // An empty socket is the normal case on most ticks, so it returns false without filing a
    // report.
    EXPECT_FALSE(d.LowLayer_Read(from, &m)) << "nothing waiting";
    EXPECT_TRUE(Reports().empty());
    // Disconnecting leaves the device open and its socket bound. That is why the port is still
    // taken when the second device asks for it.
    d.LowLayer_Disconnect();
    EXPECT_EQ(DeviceOpen, d.state);
    // A port that is taken is reported with the port and the error name.
    NetworkDevice2 other;
    EXPECT_FALSE(other.LowLayer_Open(d.port, false, String("")));
    ASSERT_FALSE(Reports().empty());
    // Errors are reported under their Winsock names on this platform too, so the text is the same
    // everywhere.
    EXPECT_EQ(std::string("FailedToBindSocketOnPort ") + std::to_string(d.port) + " WSAEADDRINUSE",
              Reports().back().second);
    // A socket that cannot be created at all (no descriptor left) is
    // reported as such, with its error name, and leaves the device closed.
    {
        // The system hands out the lowest free descriptor, so opening and closing a file reveals
        // it. If that is 7, then 0 to 6 are in use, and a limit of 7 leaves no number for a new
        // socket.
        const int lowest = open("/dev/null", O_RDONLY); // the lowest free descriptor
        ASSERT_GE(lowest, 0);
        close(lowest);
        rlimit before{};
        ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
        rlimit fewer = before;
        // Only the soft limit is lowered, since a process may raise that again up to the hard one
        // without special rights.
        fewer.rlim_cur = rlim_t(lowest);
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &fewer));
        const bool opened = other.LowLayer_Open(0, false, String(""));
        // The limit is restored before anything is checked, because later code, a failure message
        // included, may need a descriptor.
        ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &before));
        EXPECT_FALSE(opened);
        EXPECT_EQ(DeviceClosed, other.state);
        EXPECT_EQ((std::pair<int, std::string>(1, "CouldntOpenListeningSocket WSAEMFILE")), Reports().back());
    }
    EXPECT_EQ(std::string("WSAEWOULDBLOCK"), SocketsErrorName(10035));
    EXPECT_EQ(std::string("WSAHOST_NOT_FOUND"), SocketsErrorName(11001));
    EXPECT_EQ(std::string("UNKNOWN ERROR"), SocketsErrorName(12345));
}

TEST_F(NetTest, ConnectingToNobodyGivesUpAfterThreeRequests)
{
    const uint16_t port = FreeUdpPort();
    // The socket is bound, so requests arrive and queue there unanswered. They can be counted at
    // the end, which a closed port would not allow.
    Raw silent; // a socket that never answers
    (void)port;
    Ipv4Bytes a{};
    uint16_t silentPort = 0;
    SocketsBoundAddress(silent.s, a, silentPort);
    ASSERT_TRUE(Connect("", silentPort));
    const uint32_t start = FakeNow();
    // 3000 frames of 50 ms allow 150 seconds, far beyond the 21 or so expected, so the bounds
    // below decide the result and not the ceiling.
    ASSERT_TRUE(RunUntil([&] { return Reported("AddressDoesNotReply"); }, 3000, 50));
    const uint32_t waited = FakeNow() - start;
    EXPECT_GE(waited, 21000u);
    EXPECT_LE(waited, 22100u);
    EXPECT_EQ(3u, silent.Receive().size());
    EXPECT_EQ(DeviceOpen, client->state);
}

TEST(StringHashSystem2, NumbersAndTexts)
{
    StringHashSystem2 send, receive;
    UdpMessage m;
    send.WriteString(&m, "a");
    send.WriteString(&m, "b");
    send.WriteString(&m, "a");
    // Each string goes out as a two-byte number, low byte first, then its characters and a zero.
    // The second "a" reuses number 0 but still carries its text, as the receiver may not have seen
    // the first.
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 'a', 0, 1, 0, 'b', 0, 0, 0, 'a', 0}),
              std::vector<uint8_t>(m.GetBuffer(), m.GetBuffer() + m.GetPos()));
    // Numbers below 2 now count as known to the other side, so "a" (0) shrinks to its two number
    // bytes.
    send.SetFirstUnsureStringNumberToSend(2);
    const int before = m.GetPos();
    send.WriteString(&m, "a");
    EXPECT_EQ(2, m.GetPos() - before) << "a sure number goes alone";
    m.EndWriting(true);
    m.SeekToBegin();
    EXPECT_EQ(std::string("a"), receive.ReadString(&m).AsChar());
    EXPECT_EQ(std::string("b"), receive.ReadString(&m).AsChar());
    EXPECT_EQ(std::string("a"), receive.ReadString(&m).AsChar()) << "known number, characters skipped";
    // The receiver's boundary has to move at the same point in the stream as the sender's.
    // Earlier, it would take the characters of the third string for the next number; later, it
    // would look for characters that were not sent.
    receive.SetFirstUnsureStringNumberToReceive(2);
    EXPECT_EQ(std::string("a"), receive.ReadString(&m).AsChar());
    EXPECT_TRUE(m.ReadFinished());
    EXPECT_FALSE(m.Failed());

    // An unknown number without its characters fails the message.
    std::vector<uint8_t> bad = {9, 0};
    UdpMessage b(reinterpret_cast<char*>(bad.data()), 2);
    EXPECT_EQ(0, receive.ReadString(&b).Len());
    EXPECT_TRUE(b.Failed());

    // Clearing restarts the numbering, so "z" gets 0, the number "a" had.
    send.Clear();
    UdpMessage c;
    send.WriteString(&c, "z");
    EXPECT_EQ(0, uint8_t(c.GetBuffer()[0]));
}

TEST(IdAllocator, ReleasedIdsWaitFor1023Releases)
{
    IdAllocator ids;
    std::vector<int> got;
    for (int i = 0; i < 1100; ++i)
        got.push_back(ids.Allocate());
    EXPECT_EQ(0, got[0]);
    EXPECT_EQ(1099, got.back());
    // Released ids queue up and come back oldest first. With 5 and the 1022 after it, 1023 are
    // waiting and a new id, 1100, is still handed out; one more release frees 5. The delay keeps a
    // late message about an old object from hitting a new one with the same id.
    ids.Release(5);
    for (int i = 0; i < 1022; ++i)
        ids.Release(10 + i);
    EXPECT_EQ(1100, ids.Allocate()) << "5 is not back after 1022 further releases";
    ids.Release(2000);
    EXPECT_EQ(5, ids.Allocate());
}

TEST_F(NetTest, BandwidthLimiterAndPingWindow)
{
    NetworkDevice2 d;
    d.SetBandwidthControl(1000);
    // No time has passed since the limit was set, so there is no room to send yet. Ten
    // milliseconds open some, booking 1000 bytes closes it again, and -1 switches the limit off.
    EXPECT_FALSE(d.TestBandwidthControl()) << "the window starts at its limit";
    FakeNow() += 10;
    EXPECT_TRUE(d.TestBandwidthControl());
    d.UpdateBandwidthControl(1000);
    EXPECT_FALSE(d.TestBandwidthControl());
    d.SetBandwidthControl(-1);
    EXPECT_TRUE(d.TestBandwidthControl());

    NetworkPeer2 p(&d, IpAddress(), SessionKey{});
    EXPECT_EQ(0u, p.PingAverage(10));
    // Asking for ten samples when only three exist averages those three: (10 + 20 + 30) / 3 = 20.
    // With none at all the result is 0, not a division by zero.
    for (uint32_t s : {10u, 20u, 30u})
        p.AddPingSample(s);
    EXPECT_EQ(20u, p.PingAverage(10));
    for (uint32_t s = 0; s < 8; ++s)
        p.AddPingSample(100);
    EXPECT_EQ(10u, p.pingArrival.size());
    EXPECT_EQ(20u, p.pingArrival.front()) << "the eleventh sample replaced the oldest";
}

TEST_F(NetTest, QueriesOfTheDevice)
{
    ASSERT_TRUE(StartServer());
    EXPECT_EQ(0.0, server->Ping(255));
    EXPECT_EQ(255, server->GetClientID());
    // No peer has the number 7, and 9999 stands for that. The server's own number, 255, gives 0.
    EXPECT_EQ(9999.0, server->Ping(7));
    // A count of 1024 is not accepted as it stands and ends as 1.
    server->SetStatsNumberToAverage(1024);
    EXPECT_EQ(1, server->statsNumberToAverage);
    server->SetStatsUpdateDelay(0);
    const std::string stats = server->GetNetstat().AsChar();
    EXPECT_NE(std::string::npos, stats.find("    Server"));
    EXPECT_EQ(std::string::npos, stats.find("SPEEDS")) << "a delay of 0 ends the text after the role";
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(RunUntil([&] { return client->IsClient(); }));
    EXPECT_EQ(0, client->GetClientID());
    EXPECT_EQ(0.0, client->Ping(255)) << "no samples yet";
    EXPECT_FALSE(client->IsSpectator(255));
    // The one connected client now fills the server: a further one is refused with false as the
    // argument and admitted with true.
    server->reportInfo.maxPlayers = 1;
    EXPECT_FALSE(server->CanConnectNewClient(false));
    EXPECT_TRUE(server->CanConnectNewClient(true));
}
