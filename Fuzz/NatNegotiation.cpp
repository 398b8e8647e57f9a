// A game socket's negotiation across routers on a run of datagrams: one
// side that asked to join a server and takes a server's cookies too. An
// input is records of <who:1> <length:1> <bytes>: the low two bits of who
// pick the sender (the master, the named server, a stranger, the
// stranger's other port), the high four advance the clock by that many
// tenths of a second first. "NN" in a datagram becomes the client's nonce
// and "CK" its cookie, so that the paths behind the master's answers are
// reached.
//
// What must hold: nothing is sent but to the master or to a peer the
// master named; no datagram sent is over 128 bytes (the longest, a request with its challenge, is 97); each negotiation ends
// once, within its life.

#include <cstdint>
#include <cstring>
#include <string>

#include "DatagramRun.h"
#include "Net/Listing/MasterProtocol.h"
#include "Net/Listing/NatNegotiation.h"

namespace
{
IpAddress Sender(int who)
{
    IpAddress a;
    static const uint8_t hosts[4][4] = {{203, 0, 113, 1}, {198, 51, 100, 2}, {192, 0, 2, 7}, {192, 0, 2, 7}};
    std::memcpy(a.bytes, hosts[who & 3], 4);
    static const uint16_t ports[4] = {3470, 40002, 3455, 3456};
    a.port = ports[who & 3];
    return a;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t now = 600000;
    const IpAddress master = Sender(0), server = Sender(1);
    bool running = true;
    const uint32_t started = now;
    std::string named; // the peers the master named
    NatNegotiation nat(
        [&](const IpAddress& to, const uint8_t*, int n) {
            if (n > 128)
                __builtin_trap();
            if (to != master && named.find(MasterProtocol::EndpointText(to) + " ") == std::string::npos)
                __builtin_trap();
        },
        [](int state) {
            if (state != 1 && state != 2)
                __builtin_trap();
        },
        [](int result, const IpAddress&) {
            if (result < 0 || result > 3)
                __builtin_trap();
        });
    nat.SetMaster(master);
    nat.StartClient(server, 0x0badf00d, now);
    const std::string nonce = nat.ClientNonce();
    fuzz::ForEachDatagram(data, size, now, [&](int who, std::string& d) {
        fuzz::ReplaceMark(d, "NN", nonce);
        fuzz::ReplaceMark(d, "CK", "0badf00d");
        // A peer the master names may be sent punches; one from the
        // server's host answers from where it came.
        if ((who & 3) == 0 && d.rfind("\\natpeer\\", 0) == 0)
            named += d.substr(d.rfind('\\') + 1) + " ";
        if ((who & 3) != 0 && d.rfind("\\natpunch\\", 0) == 0)
            named += MasterProtocol::EndpointText(Sender(who)) + " ";
        nat.Receive(reinterpret_cast<const uint8_t*>(d.data()), int(d.size()), Sender(who), now);
        nat.Tick(now);
        if (running && !nat.ClientActive())
        {
            running = false;
            if (now - started > NatNegotiation::kLifeMs + 2000)
                __builtin_trap(); // lived past its bound
        }
    });
    now += NatNegotiation::kLifeMs + 100;
    nat.Tick(now);
    if (nat.ClientActive())
        __builtin_trap();
    return 0;
}
