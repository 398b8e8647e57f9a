// The listing master on a run of datagrams from four addresses: heartbeats,
// answers to its queries, list and availability requests, and time passing.
// An input is records of <who:1> <length:1> <bytes>: the low two bits of
// who pick the sender (the next two bits which of its ports), the high
// four advance the clock by that many tenths of a second first. The text
// "CH" in a datagram becomes the sender's right challenge and a datagram
// that starts 09 or 00 (a game port's challenge or keys) gets the id of the
// master's last query, so that the paths behind them are reached. Each
// input starts from a fresh master.
//
// What must hold: no datagram sent is over 1400 bytes; before an address
// has sent its right challenge nothing sent to it is longer than what it
// sent, and the queries of game ports (the query back, the ask for a
// router's server's keys) go only to addresses that did.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "DatagramRun.h"
#include "Net/Listing/ListingMaster.h"

namespace
{
IpAddress Sender(int who)
{
    IpAddress a;
    a.bytes[0] = 10, a.bytes[1] = 0, a.bytes[2] = 0, a.bytes[3] = uint8_t(1 + (who & 3));
    a.port = uint16_t(3455 + ((who >> 2) & 3));
    return a;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint32_t now = 600000;
    std::set<uint32_t> proven; // hosts that sent their right challenge
    size_t lastRequest = 0;
    uint8_t lastQuery[4] = {};
    ListingMaster master(
        ListingMaster::Settings{1000, "grimholdpc", (size & 1) != 0},
        [&](const IpAddress& to, const uint8_t* b, int n) {
            if (n > 1400)
                __builtin_trap();
            const bool query = n >= 7 && b[0] == 0xFE && b[1] == 0xFD;
            if (query)
            {
                std::memcpy(lastQuery, b + 3, 4);
                if (!proven.count(to.Host()))
                    __builtin_trap();
            }
            else if (!proven.count(to.Host()) && size_t(n) > lastRequest)
                __builtin_trap();
        },
        [](const std::string&) {});
    fuzz::ForEachDatagram(data, size, now, [&](int who, std::string& d) {
        const IpAddress from = Sender(who);
        if (fuzz::ReplaceMark(d, "CH", master.ChallengeFor(from, now / 60000)))
            proven.insert(from.Host());
        if (d.size() >= 5 && (uint8_t(d[0]) == 0x09 || uint8_t(d[0]) == 0x00))
            std::memcpy(&d[1], lastQuery, 4);
        lastRequest = d.size();
        master.Receive(reinterpret_cast<const uint8_t*>(d.data()), int(d.size()), from, now);
        master.Tick(now);
    });
    return 0;
}
