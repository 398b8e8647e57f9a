// Directory datagrams: parsed as the watcher's join steps read them, and
// answered as a hosted game's directory answers them; a parsed LIST,
// REDIRECT or report is written again and parses the same.

#include <cstdint>

#include "Net/IWTV/IWTVDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1400)
        return 0;
    static IWTVDirectoryResponder responder("127.0.0.1", 0, 3459);
    DirectoryDatagram d;
    if (ParseDirectoryDatagram(data, int(size), d))
    {
        std::unique_ptr<UdpMessage> again;
        if (d.type == DirList)
            again = MakeList(d.list, d.nonce);
        else if (d.type == DirRedirect)
            again = MakeRedirect(d.address, d.nonce);
        else if (d.type == DirStatus)
            again = MakeStatus(d.relayPort, d.proxyPort, d.freeSlots, d.address);
        else if (d.type == DirGone)
            again = MakeGone(d.address);
        else if (d.type == DirLeaving)
            again = MakeLeaving(d.relayPort);
        else if (d.type == DirUnreachable)
            again = MakeUnreachable(d.hosts);
        if (again)
        {
            DirectoryDatagram e;
            if (!ParseDirectoryDatagram(reinterpret_cast<const uint8_t*>(again->GetBuffer()), again->GetSize(), e) ||
                e.list.size() != d.list.size() || e.nonce != d.nonce || !(e.address == d.address) ||
                e.relayPort != d.relayPort || e.proxyPort != d.proxyPort || e.freeSlots != d.freeSlots ||
                e.hosts.size() != d.hosts.size())
                __builtin_trap();
        }
    }
    auto answer = responder.Answer(data, int(size));
    if (answer && answer->GetSize() > 1400)
        __builtin_trap();
    return 0;
}
