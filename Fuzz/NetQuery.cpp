// The listing responders on arbitrary queries: the game port's binary
// requests (challenge, key values, key lists, sections; the right
// challenge is spliced in when an input's fifth byte after the id is
// odd, so that the answers behind it are reached), its text request, and
// the status port's query. Each input starts from a fresh responder; an
// answer to an address and port that has not passed a challenge (another
// port of a host that did, too) is never more than three times its
// request.

#include <cstdint>
#include <cstring>
#include <vector>

#include "Net/Listing/QueryResponders.h"
#include "NetFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1400)
        return 0;
    fuzz::NetWorld& w = fuzz::Net();
    QueryResponders q(&w.server);
    w.server.reportInfo.players[1].used = size > 3 && data[3] & 1;
    w.server.reportInfo.teams[0].used = size > 3 && data[3] & 2;
    std::vector<uint8_t> in(data, data + size);
    if (in.size() >= 12 && in[0] == 0xFE && in[1] == 0xFD && in[2] == 0 && (in[11] & 1))
    {
        const int32_t c = q.ChallengeFor(w.clientAddress, GNetClockMs() / 60000);
        in[7] = uint8_t(c >> 24);
        in[8] = uint8_t(c >> 16);
        in[9] = uint8_t(c >> 8);
        in[10] = uint8_t(c);
    }
    uint8_t out[1400];
    const int n = q.BuildGamePortAnswer(in.data(), int(in.size()), w.clientAddress, out, sizeof(out));
    if (n < 0 || n > int(sizeof(out)))
        __builtin_trap();
    const bool proven = q.Proven(w.clientAddress);
    if (!proven && n > 3 * int(size))
        __builtin_trap();
    const int s = q.BuildStatusAnswer(in.data(), int(in.size()), w.clientAddress, out, sizeof(out));
    if (s < 0 || s > int(sizeof(out)) || (!proven && s > 3 * int(size)))
        __builtin_trap();
    // Another port of the same host has passed nothing, whatever the first
    // port did: it never gets more than three times its request.
    IpAddress otherPort = w.clientAddress;
    otherPort.port = uint16_t(otherPort.port + 1);
    const int g = q.BuildGamePortAnswer(data, int(size), otherPort, out, sizeof(out));
    const int t = q.BuildStatusAnswer(data, int(size), otherPort, out, sizeof(out));
    if (!q.Proven(otherPort) && (g > 3 * int(size) || t > 3 * int(size)))
        __builtin_trap();
    return 0;
}
