// The relay stream's parser in each handshake state: the bytes arrive over
// a socket pair, cut where the input says, at an accepted or an outgoing
// connection in Handshake, AwaitingReply or Open; it is ticked and read
// until it has nothing more.
//   byte 0: state (0 accepted Handshake, 1 outgoing Handshake, 2 outgoing
//   AwaitingReply, 3 accepted Open, 4 outgoing Open); byte 1: chunk size.

#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "Net/IWTV/IWTVStream.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Platform/Sockets/PlatformTcp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 200000)
        return 0;
    // The password hash at its least cost, and no client computes more.
    GPasswordHashLimits() = PasswordHashLimits{1, 8};
    GPasswordHashCeiling() = GPasswordHashLimits();
    static IWTVServerAuth auth;
    if (!auth.ready && !auth.SetPassword("pw"))
        __builtin_trap();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair) != 0)
        return 0;
    static const struct
    {
        bool accepted;
        int32_t state;
    } modes[] = {{true, IWTVConnection::Handshake},
                 {false, IWTVConnection::Handshake},
                 {false, IWTVConnection::AwaitingReply},
                 {true, IWTVConnection::Open},
                 {false, IWTVConnection::Open}};
    const auto& m = modes[data[0] % 5];
    const size_t chunk = size_t(data[1]) * 16 + 1;
    {
        auto c = IWTVConnection::OverSocket(pair[0], 3, m.accepted, m.state, &auth);
        c->SetPassword("pw");
        const uint8_t* p = data + 2;
        size_t left = size - 2;
        int guard = 0;
        while (c->state != IWTVConnection::Closed && guard++ < 100000)
        {
            if (left > 0)
            {
                const size_t n = left < chunk ? left : chunk;
                const ssize_t w = write(pair[1], p, n);
                if (w > 0)
                {
                    p += w;
                    left -= size_t(w);
                }
            }
            c->Tick();
            UdpMessage* msg = nullptr;
            uint8_t kind = 0;
            bool any = false;
            while (c->state == IWTVConnection::Open && c->Read(msg, kind))
            {
                any = true;
                if (msg->GetSize() > int(StreamKindLimit(kind)))
                    __builtin_trap();
                delete msg;
            }
            // Drain what it sends back so that it never blocks.
            uint8_t sink[4096];
            while (read(pair[1], sink, sizeof(sink)) > 0)
            {
            }
            if (left == 0 && !any)
                break;
        }
    }
    close(pair[1]);
    return 0;
}
