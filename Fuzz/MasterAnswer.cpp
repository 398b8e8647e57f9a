// A master list's answer to a heartbeat: only a plain challenge is taken,
// and the heartbeat that echoes it stays one line of printable pairs.

#include <cstdint>
#include <string>

#include "Net/Listing/MasterReporter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1400)
        return 0;
    std::string c;
    if (MasterReporter::ParseChallenge(data, int(size), c))
    {
        const std::string hb = MasterReporter::Heartbeat(3455, "openplaying", c);
        int slashes = 0;
        for (char ch : hb)
        {
            if (ch < 0x21 || ch > 0x7E)
                __builtin_trap();
            slashes += ch == '\\';
        }
        if (slashes != 8)
            __builtin_trap();
    }
    return 0;
}
