// Spectators of a relay for the integration tests, many in one process:
//   RelayWatchers HOST[:PORT] COUNT PASSWORD INTERFACE FRAMES
// joins COUNT watchers to the relay's directory at HOST (from INTERFACE)
// and prints, for every frame each one is shown,
//   F <watcher> <frame number> <full 0|1> <frame time> <uptime> <model id>:<x>:<z> ...
// (the uptime in seconds, the clock /proc/uptime shows the other programs),
// and before a frame that shows another map than the one before
//   M <watcher> <map name>
// then "DONE" once every watcher has been shown FRAMES frames; it ends when
// its standard input closes. Watchers that lose their relay print
//   E <watcher> <error text>
//   RelayWatchers --verifier PASSWORD
// prints the verifier of the password with the least hashing cost, for a
// test server's config.ini (so that a hundred spectators prove it quickly).
// With RELAY_FLOOD_MB=N in the environment, watcher 0 (a misbehaving
// spectator), once its connection is open, sends N MB of the smallest text
// messages as fast as its socket takes them and prints
//   FLOOD <bytes sent> <sent|dropped>
// when it has sent them all or its relay has dropped it.
//   RelayWatchers --flood-relay INTERFACE PASSWORD MB
// is a misbehaving relay for the watcher's bounds: it lists itself in a
// directory of its own on the interface (port 3461), takes one spectator
// on port 3459 that proves the password, sends it MB megabytes of the
// smallest text messages as fast as its socket takes them, prints the same
// FLOOD line, and ends when its standard input closes.
//   RelayWatchers --frame-flood-relay INTERFACE PASSWORD KB RATE GOFILE
// is a hostile upstream for a relay node: the same directory and port, a
// connection at a time that proves the password; once the file GOFILE
// exists it sends each open connection full snapshots of about KB
// kilobytes, numbered on, RATE a second (as many as its socket takes).
// It prints
//   FEED <connection> open
//   FEED <connection> closed <frames sent>
// as each connection opens and ends, and ends when its standard input
// closes.

#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Net/IWTV/IWTVDirectory.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTV/IWTVStream.h"
#include "Net/Message/UdpMessage.h"
#include "Net/IWTVRelay.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Sockets/PlatformTcp.h"

namespace
{
class PrintingWatcher : public IWTVRelay
{
public:
    PrintingWatcher(int index) : IWTVRelay(RoleWatcher, 20, 0), index(index) {}
    int index;
    size_t shownCount = 0;
    String reported{""};
    std::string map;

protected:
    void CaptureInto(IWTVFrame&) override {}
    String CurrentMapName() override { return String(""); }
    void ShowFrame(const IWTVFrame& f) override
    {
        ++shownCount;
        if (f.mapName.Len() > 0 && map != f.mapName.AsChar())
        {
            map = f.mapName.AsChar();
            std::printf("M %d %s\n", index, map.c_str());
        }
        const bool full = f.message && f.message->GetSize() > 1 && f.message->GetBuffer()[0] == 0 &&
                          f.message->GetBuffer()[1] == 0;
        std::string line = "F " + std::to_string(index) + " " + std::to_string(f.number) + " " +
                           (full ? "1" : "0") + " " + std::to_string(f.time);
        timespec t{};
        clock_gettime(CLOCK_BOOTTIME, &t);
        char at[32];
        std::snprintf(at, sizeof(at), " %.3f", double(t.tv_sec) + double(t.tv_nsec) / 1e9);
        line += at;
        for (const auto& r : f.records)
            if (r->GetKind() == 4)
            {
                char b[96];
                std::snprintf(b, sizeof(b), " %u:%.3f:%.3f", unsigned(r->Id()), r->position.x, r->position.z);
                line += b;
            }
        std::printf("%s\n", line.c_str());
    }
};
} // namespace

namespace
{
// Writes as much of the bytes as the socket takes now; the count written.
size_t SendSome(int socket, const std::vector<uint8_t>& bytes, size_t left)
{
    size_t sent = 0;
    while (left > 0)
    {
        const size_t n = left < bytes.size() ? left : bytes.size();
        const ssize_t w = send(socket, bytes.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w <= 0)
            break;
        left -= size_t(w);
        sent += size_t(w);
    }
    return sent;
}

// 8192 text messages of one byte each, framed: kind 1, length 1, the empty
// string.
std::vector<uint8_t> TextBurst()
{
    const uint8_t text[6] = {1, 1, 0, 0, 0, 0};
    std::vector<uint8_t> burst;
    for (int k = 0; k < 8192; ++k)
        burst.insert(burst.end(), text, text + 6);
    return burst;
}

int FloodRelay(const char* iface, const char* password, size_t bytes)
{
    IpAddress a;
    if (!ResolveAddress(iface, &a))
        return 1;
    Ipv4Bytes at{};
    std::memcpy(at.data(), a.bytes, 4);
    const int listening = SocketsTcpOpen(at, 3459);
    if (listening < 0 || !SocketsTcpListen(listening, 4))
        return 1;
    IWTVDirectoryResponder directory(iface, 3461, 3459);
    IWTVServerAuth auth;
    if (!directory.Ok() || !auth.SetPassword(password))
        return 1;
    IWTVCloseList closeList;
    std::unique_ptr<IWTVConnection> c;
    const std::vector<uint8_t> burst = TextBurst();
    size_t sent = 0;
    bool reported = false;
    for (;;)
    {
        directory.Service(ClockMilliseconds());
        if (!c)
        {
            int s = -1;
            Ipv4Bytes from{};
            uint16_t port = 0;
            if (SocketsTcpAccept(listening, s, from, port) == SocketOk)
            {
                IpAddress reportedAt;
                std::memcpy(reportedAt.bytes, from.data(), 4);
                reportedAt.port = port;
                c = std::make_unique<IWTVConnection>(uint8_t(ModeRelay), s, reportedAt, &auth);
                c->closeList = &closeList;
            }
        }
        if (c)
        {
            c->Tick();
            if (c->IsOpen() && sent < bytes)
                sent += SendSome(c->Socket(), burst, bytes - sent);
            if (!reported && sent > 0 && (sent == bytes || !c->IsOpen()))
            {
                std::printf("FLOOD %zu %s\n", sent, sent == bytes ? "sent" : "dropped");
                reported = true;
            }
        }
        closeList.Tick();
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 1) > 0)
        {
            char b[64];
            if (read(0, b, sizeof(b)) <= 0)
                break;
        }
    }
    c.reset();
    SocketsClose(listening);
    return 0;
}
// The bytes of a full snapshot of about `bytes` bytes, without its first
// fields (its step, 0, and its number): records of one kind with ids from 1.
std::vector<uint8_t> SnapshotBody(size_t bytes)
{
    auto build = [](size_t records) {
        IWTVFrame f;
        f.mapName = String("DM_Flood");
        for (uint32_t id = 1; id <= records; ++id)
        {
            auto r = IWTVRecord::ForKind(4);
            r->kind = 4;
            r->identity->id = id;
            f.records.push_back(std::move(r));
        }
        f.Sort();
        return f.BuildMessage(nullptr);
    };
    const auto small = build(100), one = build(101);
    const size_t per = size_t(one->GetSize() - small->GetSize());
    auto m = build(100 + (bytes - size_t(small->GetSize())) / per);
    // Step (2 bytes) and the number 0 (one byte) lead the message.
    return std::vector<uint8_t>(m->GetBuffer() + 3, m->GetBuffer() + m->GetSize());
}

// The framed full snapshot numbered n: its first fields, then the body.
void FramedSnapshot(uint32_t n, const std::vector<uint8_t>& body, std::vector<uint8_t>& out)
{
    UdpMessage head(16);
    head.WriteUShort(0);
    head.WriteULongOptimized(n);
    head.EndWriting(true);
    const uint32_t length = uint32_t(head.GetSize()) + uint32_t(body.size());
    out.push_back(uint8_t(StreamSnapshot));
    for (int k = 0; k < 4; ++k)
        out.push_back(uint8_t(length >> (8 * k)));
    out.insert(out.end(), head.GetBuffer(), head.GetBuffer() + head.GetSize());
    out.insert(out.end(), body.begin(), body.end());
}

int FrameFloodRelay(const char* iface, const char* password, size_t kb, int rate, const char* go)
{
    IpAddress a;
    if (!ResolveAddress(iface, &a) || rate < 1)
        return 1;
    Ipv4Bytes at{};
    std::memcpy(at.data(), a.bytes, 4);
    const int listening = SocketsTcpOpen(at, 3459);
    if (listening < 0 || !SocketsTcpListen(listening, 4))
        return 1;
    IWTVDirectoryResponder directory(iface, 3461, 3459);
    IWTVServerAuth auth;
    if (!directory.Ok() || !auth.SetPassword(password))
        return 1;
    const std::vector<uint8_t> body = SnapshotBody(kb << 10);
    IWTVCloseList closeList;
    std::unique_ptr<IWTVConnection> c;
    int connections = 0;
    bool opened = false, going = false;
    uint32_t number = 0, sent = 0, since = 0;
    std::vector<uint8_t> out;
    size_t outAt = 0;
    for (;;)
    {
        directory.Service(ClockMilliseconds());
        if (!c)
        {
            int sock = -1;
            Ipv4Bytes from{};
            uint16_t port = 0;
            if (SocketsTcpAccept(listening, sock, from, port) == SocketOk)
            {
                IpAddress reportedAt;
                std::memcpy(reportedAt.bytes, from.data(), 4);
                reportedAt.port = port;
                c = std::make_unique<IWTVConnection>(uint8_t(ModeRelay), sock, reportedAt, &auth);
                c->closeList = &closeList;
                ++connections;
                opened = false;
                sent = 0;
                out.clear();
                outAt = 0;
            }
        }
        if (c)
        {
            c->Tick();
            // What the node sends (its hello) is read and dropped.
            UdpMessage* m = nullptr;
            uint8_t kind = 0;
            while (c->IsOpen() && c->TakeReceived(m, kind))
                delete m;
            if (c->IsOpen() && !opened)
            {
                opened = true;
                std::printf("FEED %d open\n", connections);
            }
            if (!going && access(go, F_OK) == 0)
            {
                going = true;
                since = ClockMilliseconds();
            }
            if (c->IsOpen() && going)
            {
                // The frames due by now at the rate, as the socket takes them.
                const uint32_t due = uint32_t(uint64_t(ClockMilliseconds() - since) * uint32_t(rate) / 1000);
                while (sent < due && out.size() - outAt < (1u << 20))
                {
                    FramedSnapshot(number++, body, out);
                    ++sent;
                }
                while (outAt < out.size())
                {
                    const ssize_t w = send(c->Socket(), out.data() + outAt, out.size() - outAt, MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (w <= 0)
                        break;
                    outAt += size_t(w);
                }
                out.erase(out.begin(), out.begin() + std::ptrdiff_t(outAt));
                outAt = 0;
                // Frames not taken in time are not sent late.
                if (sent < due)
                    since = ClockMilliseconds() - uint32_t(uint64_t(sent) * 1000 / uint32_t(rate));
            }
            if (c->state < IWTVConnection::Handshake)
            {
                if (opened)
                    std::printf("FEED %d closed %u\n", connections, unsigned(sent));
                c.reset();
            }
        }
        closeList.Tick();
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 1) > 0)
        {
            char b[64];
            if (read(0, b, sizeof(b)) <= 0)
                break;
        }
    }
    c.reset();
    SocketsClose(listening);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 7 && std::strcmp(argv[1], "--frame-flood-relay") == 0)
        return FrameFloodRelay(argv[2], argv[3], size_t(std::atol(argv[4])), std::atoi(argv[5]), argv[6]);
    if (argc == 5 && std::strcmp(argv[1], "--flood-relay") == 0)
        return FloodRelay(argv[2], argv[3], size_t(std::atol(argv[4])) << 20);
    if (argc == 3 && std::strcmp(argv[1], "--verifier") == 0)
    {
        PasswordVerifier v;
        if (!MakePasswordVerifier(argv[2], PasswordHashLimits{1, 8}, v))
            return 1;
        std::printf("%s\n", VerifierText(v).AsChar());
        return 0;
    }
    if (argc != 6)
    {
        std::fprintf(stderr, "usage: RelayWatchers HOST[:PORT] COUNT PASSWORD INTERFACE FRAMES\n");
        return 2;
    }
    const int count = std::atoi(argv[2]);
    const size_t frames = size_t(std::atol(argv[5]));
    std::vector<std::unique_ptr<PrintingWatcher>> watchers;
    for (int i = 0; i < count; ++i)
    {
        watchers.push_back(std::make_unique<PrintingWatcher>(i));
        if (!watchers.back()->Join(argv[1], argv[3], argv[4]))
        {
            std::fprintf(stderr, "RelayWatchers: %s does not resolve\n", argv[1]);
            return 1;
        }
    }
    bool done = false;
    const char* flood = std::getenv("RELAY_FLOOD_MB");
    size_t floodLeft = flood ? size_t(std::atol(flood)) << 20 : 0;
    size_t flooded = 0;
    bool floodReported = floodLeft == 0;
    const std::vector<uint8_t> burst = TextBurst();
    for (;;)
    {
        if (!floodReported && !watchers.empty())
        {
            IWTVConnection* c = watchers[0]->Upstream();
            if (c && c->IsOpen() && c->Socket() >= 0)
            {
                const size_t n = SendSome(c->Socket(), burst, floodLeft);
                floodLeft -= n;
                flooded += n;
                if (floodLeft == 0)
                {
                    std::printf("FLOOD %zu sent\n", flooded);
                    floodReported = true;
                }
            }
            else if (flooded > 0)
            {
                std::printf("FLOOD %zu dropped\n", flooded);
                floodReported = true;
            }
        }
        for (auto& w : watchers)
        {
            w->Tick();
            if (w->lastError.Len() > 0 && !(w->lastError == w->reported))
            {
                w->reported = w->lastError;
                std::printf("E %d %s", w->index, w->lastError.AsChar());
            }
        }
        if (!done)
        {
            done = true;
            for (auto& w : watchers)
                done = done && w->shownCount >= frames;
            if (done)
                std::printf("DONE\n");
        }
        // A frame's time of rest, or the end of the input.
        pollfd in{0, POLLIN, 0};
        if (poll(&in, 1, 5) > 0)
        {
            char b[64];
            if (read(0, b, sizeof(b)) <= 0)
                break;
        }
    }
    return 0;
}
