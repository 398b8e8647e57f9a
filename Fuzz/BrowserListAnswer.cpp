// The server browser's Internet search on answers that claim to come from
// its master: challenges, pages of servers, the keys of servers behind
// routers, and anything else. The input is datagrams of <length:1>
// <bytes>; "NONCE" becomes the search's nonce. Each input starts a fresh
// search, whose requests go to the discard port of the loopback address;
// the servers of a page that the browser would query itself are moved to
// loopback addresses first, so that nothing is sent off this machine.
//
// What must hold: the search asks no more servers than it may hold, and
// every server it lists came from the master: a server a page said sits
// behind a router.

#include <cstdint>
#include <cstring>
#include <set>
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
    std::set<std::string> behind; // the servers the pages said sit behind routers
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
        MasterProtocol::ListAnswer a;
        if (MasterProtocol::ParseList(reinterpret_cast<const uint8_t*>(d.data()), int(d.size()), q.MasterNonce(), a))
        {
            if (a.servers.size() > size_t(MasterProtocol::kMaxPerAnswer) || a.first + int(a.servers.size()) > a.total)
                __builtin_trap();
            const size_t entries = d.size() - a.servers.size() * MasterProtocol::kEntrySize;
            for (size_t i = 0; i < a.servers.size(); ++i)
            {
                if (a.behindRouter[i])
                    behind.insert(MasterProtocol::EndpointText(a.servers[i]));
                else
                    d[entries + i * MasterProtocol::kEntrySize] = char(127);
            }
        }
        q.Receive(reinterpret_cast<const uint8_t*>(d.data()), int(d.size()), from, master.port);
    }
    if (q.Count() > ServerQuery::MaxServers)
        __builtin_trap();
    for (int i = 0; i < q.Count(); ++i)
    {
        const ServerInfo* s = q.Server(i);
        IpAddress e;
        std::memcpy(e.bytes, s->record.address.data(), 4);
        e.port = s->record.port;
        if (!behind.count(MasterProtocol::EndpointText(e)) || !s->record.behindRouter)
            __builtin_trap();
    }
    q.Halt();
    return 0;
}
