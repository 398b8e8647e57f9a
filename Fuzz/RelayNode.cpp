// A relay node's upstream stream in each state: the bytes arrive over a
// socket pair, cut where the input says, at the node's upstream connection
// in Handshake, AwaitingReply or Open; the node, with one spectator of its
// own, is ticked (its clock moving 10 ms a tick) until it has read it all
// or has given its upstream up (then through the join that follows).
// What it keeps and forwards stays within its bounds: frames in order and
// within the node's count and bytes, no message beyond its kind's limit to
// the spectator.
//   byte 0: state (0 Handshake, 1 AwaitingReply, 2 Open); byte 1: chunk size.

#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "Core/System/Refusals.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTV/IWTVStream.h"
#include "Net/IWTVRelay.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Platform/Clock/PlatformClock.h"
#include "Support/RelayFixtures.h"

namespace
{
using RelayFixtures::gNow;
using RelayFixtures::kClock;

void Drain(int s)
{
    uint8_t sink[4096];
    while (read(s, sink, sizeof(sink)) > 0)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 200000)
        return 0;
    // What no input changes is set once: the refusals' lines (the node
    // names each refusal on standard error) are kept off it.
    static const bool quiet = (SetRefusalsQuiet(true), true);
    (void)quiet;
    GPasswordHashLimits() = PasswordHashLimits{1, 8};
    GPasswordHashCeiling() = GPasswordHashLimits();
    SetClockSource(&kClock);
    int up[2], down[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, up) != 0)
        return 0;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, down) != 0)
    {
        close(up[0]);
        close(up[1]);
        return 0;
    }
    static const int32_t states[] = {IWTVConnection::Handshake, IWTVConnection::AwaitingReply, IWTVConnection::Open};
    const size_t chunk = size_t(data[1]) * 16 + 1;
    {
        RelayFixtures::WorldlessRelay node(200);
        node.SetPassword(String("pw"));
        node.SetUpstream("127.0.0.1:9", "pw");
        auto c = IWTVConnection::OverSocket(up[0], 3, false, states[data[0] % 3], nullptr);
        c->SetPassword("pw");
        node.AdoptUpstream(std::move(c));
        auto spectator = IWTVConnection::OverSocket(down[0], 3, true, IWTVConnection::Open, nullptr);
        spectator->greeted = true;
        node.AdoptClient(std::move(spectator));
        const uint8_t* p = data + 2;
        size_t left = size - 2;
        for (int guard = 0; guard < 4000; ++guard)
        {
            if (left > 0)
            {
                const size_t n = left < chunk ? left : chunk;
                const ssize_t w = send(up[1], p, n, MSG_NOSIGNAL);
                if (w > 0)
                {
                    p += w;
                    left -= size_t(w);
                }
            }
            gNow += 10;
            node.Tick();
            Drain(up[1]);
            Drain(down[1]);
            // Frames are kept in order, each after the one before.
            if (node.FirstFrame() && (node.LastFrame()->number < node.FirstFrame()->number ||
                                      node.LastFrame()->time < node.FirstFrame()->time))
                __builtin_trap();
            // Within the node's bound of frames.
            if (node.FrameCount() > node.frameLimit || node.FrameBytes() > node.frameByteLimit)
                __builtin_trap();
            // Once the node has given its upstream up, the rest of the
            // input reaches nothing of it (the connection's socket only
            // drains into the close list); the node goes on to join again,
            // as it does for any input.
            if (!node.Upstream() || (left == 0 && guard > 60))
                break;
        }
        // A node that gave its upstream up joins again: the query, its
        // resends 10 s apart and the give-up, the clock moving in steps of
        // the resend time (what ticks 10 ms apart would reach, in a few).
        for (int k = 0; k < 6 && !node.Upstream(); ++k)
        {
            gNow += 10001;
            node.Tick();
        }
        // The peers close first: the node's close list then has nothing
        // to wait for.
        close(up[1]);
        close(down[1]);
    }
    SetClockSource(nullptr);
    return 0;
}
