// The server browser's Internet search on answers that claim to come from
// its master: challenges, pages of servers, and anything else. The input is
// datagrams of <length:1> <bytes>; "NONCE" becomes the search's nonce. Each
// input starts a fresh search (whose one request goes to the discard port
// of the loopback address).
//
// What must hold: the search asks no more servers than it may hold, and
// every server it lists came from a page the master sent.

#include <cstdint>
#include <cstring>
#include <string>

#include "Net/Listing/MasterProtocol.h"
#include "Net/Listing/ServerQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384)
        return 0;
    ServerQuery q(nullptr);
    IpAddress master;
    master.bytes[0] = 127, master.bytes[3] = 1;
    master.port = 9;
    if (!q.InternetUpdate(master, "grimholdpc", "1.4"))
        return 0;
    Ipv4Bytes from{127, 0, 0, 1};
    size_t at = 0;
    while (at < size)
    {
        const size_t n = data[at++];
        if (at + n > size)
            break;
        std::string d(reinterpret_cast<const char*>(data + at), n);
        at += n;
        for (size_t p = d.find("NONCE"); p != std::string::npos; p = d.find("NONCE", p + 8))
            d.replace(p, 5, q.MasterNonce());
        q.Receive(reinterpret_cast<const uint8_t*>(d.data()), int(d.size()), from, master.port);
        MasterProtocol::ListAnswer a;
        if (MasterProtocol::ParseList(reinterpret_cast<const uint8_t*>(d.data()), int(d.size()), q.MasterNonce(), a) &&
            (a.servers.size() > size_t(MasterProtocol::kMaxPerAnswer) || a.first + int(a.servers.size()) > a.total))
            __builtin_trap();
    }
    if (q.Count() > ServerQuery::MaxServers)
        __builtin_trap();
    q.Halt();
    return 0;
}
